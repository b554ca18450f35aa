/*
 * Runs the platform layer against the real file system, environment, name resolution and registry:
 * protecting passwords, finding folders and names, and starting with the system. Tests on the
 * shared fixture keep their files in a new folder, which they hand to the code as a path or
 * through XDG_CONFIG_HOME, HOME or TORVIK_MACHINE_FOLDER. Those variables belong to the whole
 * process, so tests that set them must not run side by side in one process. The key-file and
 * desktop-entry tests are built outside Windows only, the Windows folder and Run value tests only
 * on Windows.
 */
#include "platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scoped_env.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#endif

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

#ifdef _WIN32
constexpr std::string_view kPrefix = "dpapi:v1:";
#else
constexpr std::string_view kPrefix = "enc:v1:";
#endif
// The tests expect this one text for a damaged value and for a wrong key alike, so the message
// gives away neither the secret nor the cause.
constexpr const char* kUnreadable = "cannot read the protected password";

using testkit::ScopedEnv;

// Used only by the tests that run outside Windows.
[[maybe_unused]] std::string ReadText(const fs::path& file) {
  // Binary mode keeps the bytes as they are, which the comparisons of raw keys need. A file that
  // cannot be opened reads as an empty string.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[maybe_unused]] void WriteText(const fs::path& file, const std::string& text) {
  // Replaces what the file held. The folder must exist already, since a stream does not create one
  // and the failure would go unnoticed here.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every test gets a fresh folder of its own under the system's temporary folder.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      std::ostringstream name;
      name << "torvik-platform-" << std::hex << random() << random();
      fs::path candidate = fs::temp_directory_path() / name.str();
      // create_directory returns false when the name is taken, so dir_ stays empty and the loop
      // draws another name; other errors throw.
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    // A fatal failure in SetUp keeps the test body from running, but TearDown still runs and may
    // then find dir_ empty.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing and failing a test that has
    // passed.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path dir_;
};

// --- SecretBox ----------------------------------------------------------------------------------

class SecretBoxTest : public PlatformTest {
 protected:
  // SetUp does not create the two folders above the key, so the first Protect that needs a key
  // file has to make them.
  fs::path KeyFile() const { return dir_ / "config" / "torvik" / "secret.key"; }
};

TEST_F(SecretBoxTest, RoundTripsSecrets) {
  // The explicit length 9 (4 + 1 + 4) keeps the zero byte and what follows; built from the bare
  // literal, the string would end after "with".
  const std::vector<std::string> secrets = {
      "", "hunter2", "密码123", std::string(1000, 'x'), std::string("with\0zero", 9),
  };
  SecretBox writer(KeyFile());
  for (const std::string& secret : secrets) {
    SCOPED_TRACE("secret of " + std::to_string(secret.size()) + " bytes");
    std::string stored = writer.Protect(secret);
    EXPECT_TRUE(stored.starts_with(kPrefix)) << stored;
    EXPECT_TRUE(SecretBox::IsProtected(stored));
    // Every text contains the empty string, so the search would fail for the empty secret.
    if (!secret.empty()) {
      EXPECT_THAT(stored, Not(HasSubstr(secret)));
    }
    // A second box on the same key file stands for the next start of the program.
    EXPECT_EQ(SecretBox(KeyFile()).Reveal(stored), secret);
  }
}

// Equal secrets must not give equal stored texts, or a reader of the settings could tell which
// passwords are the same.
TEST_F(SecretBoxTest, ProtectingTwiceGivesDifferentTexts) {
  SecretBox box(KeyFile());
  std::string first = box.Protect("same secret");
  std::string second = box.Protect("same secret");
  EXPECT_NE(first, second);
  EXPECT_EQ(box.Reveal(first), "same secret");
  EXPECT_EQ(box.Reveal(second), "same secret");
}

TEST_F(SecretBoxTest, PlainTextIsNotProtectedAndRevealsAsItIs) {
  SecretBox box(KeyFile());
  // The prefix must match whole, in lower case and at the very start: "enc:" is too short,
  // "ENC:V1:abcd" differs in case, and the last text begins with a blank.
  for (std::string plain : {"", "password", "enc:", "ENC:V1:abcd", "dpapi", " enc:v1:x"}) {
    SCOPED_TRACE(plain);
    EXPECT_FALSE(SecretBox::IsProtected(plain));
    EXPECT_EQ(box.Reveal(plain), plain);
  }
  // Revealing plain text needs no key, so none is made.
  EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(SecretBoxTest, DamagedTextsThrowWithoutTellingTheSecret) {
  const std::string secret = "a long enough secret to give several base64 blocks";
  SecretBox box(KeyFile());
  std::string stored = box.Protect(secret);
  std::string body = stored.substr(kPrefix.size());
  // The cases below cut and change the body at several places, so it must be long enough for them.
  // The 50 bytes of the secret alone would fill 68 base64 characters.
  ASSERT_GT(body.size(), 40u);

  std::string flipped = stored;
  char& middle = flipped[kPrefix.size() + body.size() / 2];
  // Always a real change, and always to a valid base64 character. The text still decodes, so it
  // has to be the integrity check that refuses it.
  middle = middle == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string text;
  };
  // The damage is meant to reach different checks. Cutting four characters keeps the length a
  // multiple of 4, cutting one does not; "AAAAAAAA" is valid base64 but decodes to only 6 bytes;
  // the "*" replaces a character, so the length stays right and only the alphabet is wrong.
  const std::vector<Case> cases = {
      {"one character changed", flipped},
      {"last block cut off", stored.substr(0, stored.size() - 4)},
      {"cut to a length that is no base64", stored.substr(0, stored.size() - 1)},
      {"only the prefix", std::string(kPrefix)},
      {"too short for nonce and tag", std::string(kPrefix) + "AAAAAAAA"},
      {"character outside base64", std::string(kPrefix) + "*" + body.substr(1)},
      {"line break inside", std::string(kPrefix) + body.substr(0, 8) + "\n" + body.substr(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      box.Reveal(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // The whole message is compared, not searched, so nothing can be added to it, such as a
      // piece of the secret.
      EXPECT_EQ(std::string(e.what()), kUnreadable);
    }
  }
}

#ifndef _WIN32

TEST_F(SecretBoxTest, KeyFileIsOwnerOnlyAndKeptAcrossBoxes) {
  SecretBox box(KeyFile());
  std::string stored = box.Protect("secret");
  struct stat info {};
  ASSERT_EQ(stat(KeyFile().c_str(), &info), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::file_size(KeyFile()), 32u);

  std::string key = ReadText(KeyFile());
  // A new box has no key in memory and must take the existing one from the file.
  SecretBox(KeyFile()).Protect("another");
  EXPECT_EQ(ReadText(KeyFile()), key) << "an existing key must never be replaced";
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SecretBoxTest, KeyFilesOthersCouldReadOrPlantAreRefused) {
  const std::string stored = SecretBox(KeyFile()).Protect("secret");
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    const char* refusal;
  } cases[] = {
      {"readable by the group", 0640, ::geteuid(), "may be read by others (mode 0640)"},
      {"readable by all", 0604, ::geteuid(), "may be read by others (mode 0604)"},
      {"another user's", 0600, ::geteuid() + 1, "belongs to another user"},
  };
  for (const auto& c : cases) {
    // The row with a foreign owner needs chown to another user, so it is skipped unless the test
    // runs as root.
    if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // only root can give a file away
    ASSERT_EQ(::chmod(KeyFile().c_str(), c.mode), 0);
    // A group of -1 leaves the group unchanged.
    ASSERT_EQ(::chown(KeyFile().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    // Both directions must refuse the key: Reveal, which only reads it, and Protect, which must
    // neither use it nor quietly make a new one.
    for (const auto& use : {std::function<void()>([&] { SecretBox(KeyFile()).Reveal(stored); }),
                            std::function<void()>([&] { SecretBox(KeyFile()).Protect("new"); })}) {
      try {
        use();
        ADD_FAILURE() << c.what << ": used";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.what << ": " << e.what();
      }
    }
    // Owner and mode are put back so that the next row starts from a usable key and fails for its
    // own reason only.
    ASSERT_EQ(::chown(KeyFile().c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(KeyFile().c_str(), 0600), 0);
    EXPECT_EQ(SecretBox(KeyFile()).Reveal(stored), "secret") << c.what << ": usable again once mended";
  }
}

TEST_F(SecretBoxTest, AnotherKeyCannotReveal) {
  std::string stored = SecretBox(KeyFile()).Protect("secret");

  SecretBox missingKey(dir_ / "elsewhere" / "secret.key");
  EXPECT_THROW(missingKey.Reveal(stored), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "secret.key")) << "Reveal must not make a key";

  SecretBox otherKey(dir_ / "other.key");
  // Makes other.key exist with a key of its own; without this, Reveal would fail for a missing key
  // and not for a wrong one.
  otherKey.Protect("something");
  try {
    otherKey.Reveal(stored);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), kUnreadable);
  }
}

TEST_F(SecretBoxTest, DamagedKeyFileThrows) {
  // WriteText does not create folders, and no box has made this one yet.
  fs::create_directories(KeyFile().parent_path());
  // Lengths of 5 and 33 bytes lie on both sides of the 32 that a key file holds; 33 shows that a
  // longer file is not simply cut.
  for (std::string content : {std::string("short"), std::string(33, 'k')}) {
    SCOPED_TRACE(content.size());
    WriteText(KeyFile(), content);
    EXPECT_THROW(SecretBox(KeyFile()).Protect("secret"), std::runtime_error);
    EXPECT_EQ(ReadText(KeyFile()), content) << "a damaged key must be left for the user to see";
  }
}

TEST_F(SecretBoxTest, RacingFirstUsesAgreeOnOneKey) {
  constexpr int kBoxes = 8;
  // Sized before the threads start, so each thread writes an element of its own and no lock is
  // needed.
  std::vector<std::string> stored(kBoxes);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kBoxes; ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      SecretBox box(KeyFile());
      // Each thread counts itself in and waits for all eight, so the calls to Protect start nearly
      // together while no key file exists yet.
      ++ready;
      while (ready.load() < kBoxes) std::this_thread::yield();
      stored[static_cast<std::size_t>(i)] = box.Protect("secret " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();

  // Reads with the key that ended up in the file. A thread that had sealed its text with a key
  // that lost the race would show up here.
  SecretBox reader(KeyFile());
  for (int i = 0; i < kBoxes; ++i) {
    EXPECT_EQ(reader.Reveal(stored[static_cast<std::size_t>(i)]), "secret " + std::to_string(i));
  }
}

TEST_F(PlatformTest, DefaultKeyFileFollowsXdgConfigHome) {
  struct Case {
    std::optional<std::string> xdg;
    fs::path expected;
  };
  const fs::path home = dir_ / "home";
  // The XDG rules want an absolute path, so an empty or relative value counts like an unset one
  // and the folder falls back to .config under HOME.
  const std::vector<Case> cases = {
      {(dir_ / "xdg").string(), dir_ / "xdg" / "torvik" / "secret.key"},
      {std::nullopt, home / ".config" / "torvik" / "secret.key"},
      {"", home / ".config" / "torvik" / "secret.key"},
      {"relative/config", home / ".config" / "torvik" / "secret.key"},
  };
  ScopedEnv homeEnv("HOME", home.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(SecretBox::DefaultKeyFile(), c.expected);
  }
}

#endif  // !_WIN32

// --- Names and addresses ------------------------------------------------------------------------

TEST(ResolveIPv4Test, ResolvesLocalNamesAndLiterals) {
  for (const char* name : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(name);
    // Contains and not an exact list, since a machine may give localhost further addresses.
    EXPECT_THAT(ResolveIPv4(name), Contains("127.0.0.1"));
  }
}

TEST(ResolveIPv4Test, UnresolvableNamesGiveNothing) {
  // The .invalid ending is reserved and never resolves; "::1" is a valid address, but IPv6. Each
  // gives an empty list, not an exception.
  for (const char* name : {"no-such-host.invalid", "", "::1", "bad name with spaces.invalid"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(ResolveIPv4(name), IsEmpty());
  }
}

TEST(ComputerNameTest, IsTheHostName) {
  std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
#ifndef _WIN32
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  EXPECT_EQ(name, system.nodename);
#endif
}

TEST(ExecutablePathTest, IsThisProgram) {
  fs::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
#ifndef _WIN32
  // The name the kernel started this process by, found without /proc.
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  // getauxval returns 0 when the entry is absent.
  ASSERT_NE(started, nullptr);
  // The kernel's name may be relative or go through a link, so the files are compared and not the
  // texts. A relative name holds only while the working folder is unchanged.
  EXPECT_TRUE(fs::equivalent(path, started)) << path << " vs " << started;
#endif
}

// --- Machine folder -----------------------------------------------------------------------------

TEST_F(PlatformTest, MachineFolderHonoursOverride) {
  WriteText(dir_ / "plain-file", "x");
  struct Case {
    const char* name;
    fs::path folder;
    bool usable;
  };
  // A folder that is missing gets created with its parents. A plain file in the way makes that
  // impossible, and MachineFolder reports it by an empty path, not by throwing.
  const std::vector<Case> cases = {
      {"existing folder", dir_, true},
      {"folder to be created", dir_ / "a" / "b" / "machine", true},
      {"below a plain file", dir_ / "plain-file" / "machine", false},
      {"a plain file", dir_ / "plain-file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("TORVIK_MACHINE_FOLDER", c.folder.string());
    fs::path got = MachineFolder();
    if (c.usable) {
      EXPECT_EQ(got, c.folder);
      EXPECT_TRUE(fs::is_directory(c.folder));
    } else {
      EXPECT_TRUE(got.empty()) << got;
    }
  }
}

#ifndef _WIN32

// --- Start with the system ----------------------------------------------------------------------

class AutoRunTest : public PlatformTest {
 protected:
  // Matches the XDG_CONFIG_HOME value that the test writing this entry sets.
  fs::path Entry() const { return dir_ / "xdg" / "autostart" / "torvik-server.desktop"; }
};

TEST_F(AutoRunTest, WritesAndRemovesTheDesktopEntry) {
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir_ / "xdg").string());
  // The Exec value as a desktop-entry reader must see it: quoted, then string-escaped.
  struct Case {
    std::string executable;
    std::string execLine;
  };
  // Quoting puts a backslash before a dollar sign, quote, backtick or backslash, then string
  // escaping doubles each backslash: a$b becomes a\$b, then a\\$b, and one backslash ends as four.
  // A percent sign is doubled because a single one starts a field code. Raw strings show the text
  // as it stands in the file.
  const std::vector<Case> cases = {
      {"/opt/torvik/torvik-server", R"(Exec="/opt/torvik/torvik-server")"},
      {"/opt/my apps/torvik-server", R"(Exec="/opt/my apps/torvik-server")"},
      {"/opt/a$b/torvik-server", R"(Exec="/opt/a\\$b/torvik-server")"},
      {"/opt/say \"hi\"/x", R"(Exec="/opt/say \\"hi\\"/x")"},
      {"/opt/back\\slash/x", R"(Exec="/opt/back\\\\slash/x")"},
      {"/opt/tick`/x", R"(Exec="/opt/tick\\`/x")"},
      {"/opt/100%/x", R"(Exec="/opt/100%%/x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    SetAutoRun(true, c.executable);
    ASSERT_TRUE(fs::exists(Entry()));
    std::string text = ReadText(Entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    for (const std::string& line : {std::string("Type=Application"), std::string("Name=Torvik server"),
                                    c.execLine, std::string("X-GNOME-Autostart-enabled=true")}) {
      // The line breaks on both sides make this match a whole line, so a longer key or a trailing
      // rest does not pass.
      EXPECT_THAT(text, HasSubstr("\n" + line + "\n"));
    }
    // Only the entry is left in the folder, no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Entry().parent_path()), fs::directory_iterator()), 1);

    SetAutoRun(false, c.executable);
    EXPECT_FALSE(fs::exists(Entry()));
    // The entry is already gone, and removing it again must not be an error.
    EXPECT_NO_THROW(SetAutoRun(false, c.executable));
  }
}

TEST_F(AutoRunTest, FallsBackToHomeConfig) {
  ScopedEnv home("HOME", (dir_ / "home").string());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  SetAutoRun(true, "/usr/bin/torvik-server");
  fs::path entry = dir_ / "home" / ".config" / "autostart" / "torvik-server.desktop";
  // Neither home nor .config exists beforehand, so SetAutoRun has to create them; if it wrote
  // nothing, ReadText would return an empty text and the check would fail.
  EXPECT_THAT(ReadText(entry), HasSubstr("\nExec=\"/usr/bin/torvik-server\"\n"));
  SetAutoRun(false, "/usr/bin/torvik-server");
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AutoRunTest, UnwritableFolderThrows) {
  WriteText(dir_ / "plain-file", "x");
  // A plain file as the parent stops the folder from being created even for root, whom missing
  // permissions would not stop.
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir_ / "plain-file").string());
  EXPECT_THROW(SetAutoRun(true, "/usr/bin/torvik-server"), std::runtime_error);
  // Nothing to remove there, which is not an error.
  EXPECT_NO_THROW(SetAutoRun(false, "/usr/bin/torvik-server"));
}

#else  // _WIN32

// --- Windows: the Windows folder, start with the system -------------------------------------------

TEST(WindowsTest, MachineFolderIsTheWindowsFolder) {
  // With the override unset, MachineFolder has to ask Windows itself.
  ScopedEnv env("TORVIK_MACHINE_FOLDER", std::nullopt);
  std::wstring windows(MAX_PATH, L'\0');
  // The call returns the length without the terminating zero, or 0 on failure, which leaves the
  // string empty for the check below.
  windows.resize(GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size())));
  ASSERT_FALSE(windows.empty());
  EXPECT_TRUE(fs::equivalent(MachineFolder(), fs::path(windows))) << MachineFolder();
}

// The machine-wide Run value "Transfer": written quoted, removed, and removing it again is no
// error. A value there before the test is put back.
TEST(WindowsTest, AutoRunWritesAndRemovesTheRunValue) {
  constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Asks for the size first, then for the data. The size is in bytes and includes the terminating
  // zero: "ab" gives 6 bytes, a buffer of 3 characters, and 2 after the last resize. A missing
  // value gives nullopt.
  const auto read = []() -> std::optional<std::wstring> {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Transfer", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
      return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Transfer", RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    value.resize(bytes / sizeof(wchar_t) - 1);  // without the terminating zero
    return value;
  };
  // Must be read before the first SetAutoRun, which overwrites the value.
  const auto before = read();

  // The blank shows that the path gets quoted, the Chinese characters that it is stored without
  // loss.
  const fs::path executable = L"C:\\Program Files\\Torvik 服务\\torvik-server.exe";
  SetAutoRun(true, executable);
  EXPECT_EQ(read(), L"\"" + executable.wstring() + L"\"");
  SetAutoRun(false, executable);
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_NO_THROW(SetAutoRun(false, executable));

  // The checks above are EXPECTs, which do not end the test, so a failed one still gets here. The
  // size passed counts the terminating zero, as REG_SZ requires.
  if (before)
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Transfer", REG_SZ, before->c_str(),
                    static_cast<DWORD>((before->size() + 1) * sizeof(wchar_t)));
}

#endif  // _WIN32

}  // namespace
}  // namespace torvik::platform
