#pragma once
// Reading and writing single values of an INI file, the way the settings file "Main.dat" is kept.

#include <filesystem>
#include <string>
#include <string_view>

namespace torvik {

// Returns the value of `key` in `section` of the INI file at `path`, or `fallback` when the file, the
// section or the key is missing. Section and key names are compared without regard to ASCII case;
// surrounding blanks of names and values are ignored. Never throws for a missing or unreadable file.
std::string ReadIniValue(const std::filesystem::path& path, std::string_view section, std::string_view key,
                         std::string_view fallback);

// Writes `value` under `key` in `section` at once, creating the file or the section when missing and
// keeping every other line of the file as it was. Throws std::runtime_error when the file cannot be
// written. The new content replaces the old one atomically (written beside it, then renamed).
void WriteIniValue(const std::filesystem::path& path, std::string_view section, std::string_view key,
                   std::string_view value);

}  // namespace torvik
