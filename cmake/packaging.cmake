# The Debian package torvik-server (CPack, DEB generator): the headless server, its systemd unit,
# an example Main.dat and the maintainer scripts of packaging/. Build it in a built folder with
#   cmake --build build --target package        -> build/torvik-server_<version>_<arch>.deb
# It holds the install component "server" only (app/CMakeLists.txt): no tests, benchmarks, stand-ins
# or the desktop window, which stays a build option.

set(_packaging ${CMAKE_SOURCE_DIR}/packaging)

if(WIN32)
  # The Windows zip (scripts/build-windows.sh): the program, stripped, its README and example
  # settings, in a folder of its own:
  #   cmake --build build-windows --target windows-zip   -> torvik-server-<version>-win64.zip
  set(_name torvik-server-${PROJECT_VERSION}-win64)
  set(_zip ${CMAKE_BINARY_DIR}/${_name}.zip)
  set(_stage ${CMAKE_BINARY_DIR}/zip)
  add_custom_command(OUTPUT ${_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/${_name}
    COMMAND ${CMAKE_STRIP} -o ${_stage}/${_name}/torvik-server.exe $<TARGET_FILE:torvik-server>
    COMMAND ${CMAKE_COMMAND} -E copy ${_packaging}/windows/README.txt ${_packaging}/windows/Main.dat.example
            ${_stage}/${_name}
    COMMAND ${CMAKE_COMMAND} -E chdir ${_stage} ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip ${_name}
    DEPENDS torvik-server ${_packaging}/windows/README.txt ${_packaging}/windows/Main.dat.example
    VERBATIM)
  add_custom_target(windows-zip DEPENDS ${_zip})
  return()
endif()

install(FILES ${_packaging}/torvik-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${_packaging}/Main.dat.example DESTINATION share/torvik-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvik-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Torvik")
set(CPACK_PACKAGE_CONTACT "Torvik developers <dev@torvik.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Torvik mobile application server")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the server's component, whatever else the build folder holds.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};server;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME torvik-server)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Serves the phones of a desktop inventory, sales and accounting system from its SQL Server\n"
    "database: phones reach it directly over HTTP or through the cloud's relay. Runs as the\n"
    "systemd service torvik-server with its settings in /var/lib/torvik/Main.dat.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
# The libraries come from dpkg-shlibdeps where it (and file, which CPack needs for it) is there;
# elsewhere they are named as Debian 12 calls them. Added: unixodbc (odbcinst and its driver list),
# tdsodbc (the FreeTDS driver, loaded by name at run time) and adduser (the maintainer scripts).
find_program(TORVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TORVIK_FILE_PROGRAM file)
set(_depends "adduser, unixodbc, tdsodbc")
if(TORVIK_DPKG_SHLIBDEPS AND TORVIK_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND _depends "libc6 (>= 2.34), libcurl4 (>= 7.63.0), libgcc-s1 (>= 3.0), "
         "libjpeg62-turbo (>= 1.3.1), libodbc2 (>= 2.3.1), libpng16-16 (>= 1.6.2-1), "
         "libssl3 (>= 3.0.0), libstdc++6 (>= 12), zlib1g (>= 1:1.2.0), ")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_depends}")
# https cloud addresses and wss relays need the system's certificates; tsql (freetds-bin) tries a
# database login by hand; Microsoft's driver is the other choice (from Microsoft's repository).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "freetds-bin, msodbcsql18")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_packaging}/postinst ${_packaging}/prerm ${_packaging}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
