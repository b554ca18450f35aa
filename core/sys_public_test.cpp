/*
 * Checks TSysPublic from outside: what it takes from its options, what it keeps in Main.dat, which
 * codes it posts to an observer, and its path, token, machine number and address helpers. The
 * fixture gives every test a fresh temporary data folder, so no test sees the settings of another.
 * Values go in through the setters or a file written by hand and are compared both on the object
 * and in the stored file. Where a value must survive a restart, a second object is built over the
 * same folder.
 */
#include "core/sys_public.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "core/ini_file.h"
#include "testkit/recording_observer.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::ElementsAre;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// How this system's SecretBox marks a protected password.
#ifdef _WIN32
constexpr const char* kProtectedPrefix = "dpapi:v1:";
#else
constexpr const char* kProtectedPrefix = "enc:v1:";
#endif

class SysPublicTest : public ::testing::Test {
 protected:
  // The key file is placed inside the temporary folder too. A second call within one test gets the
  // same data path and key path, so it behaves like a restart of the same installation.
  std::unique_ptr<TSysPublic> Make() {
    TSysPublicOptions options;
    options.dataPath = dir_.Path();
    options.settings.Set("SecretKeyFile", (dir_ / "keys/secret.key").string());
    return std::make_unique<TSysPublic>(std::move(options));
  }
  // Reads the stored file and not the object, so a value held only in memory does not pass for a
  // saved one.
  std::string Ini(const char* key) { return ReadIniValue(dir_ / "Main.dat", "Client", key, "<absent>"); }

  TempDir dir_;
};

TEST_F(SysPublicTest, FirstStartWithoutSettingsFile) {
  auto sys = Make();
  EXPECT_EQ(sys->UserName(), "");
  EXPECT_EQ(sys->Password(), "");
  EXPECT_FALSE(sys->GetAutoStart());
  EXPECT_EQ(sys->ServerID(), 0);
  EXPECT_EQ(sys->DirectPort(), 8891);
  EXPECT_FALSE(sys->DirectServiceOpen());
  EXPECT_EQ(sys->ApiUrlPattern(), "http://127.0.0.1:8890/App/%s");
}

// The accepted rows also pin the normalising: "No" is answered as "no" and "YES" counts as true.
// The trust setting takes words only, so "1" is refused here although AutoStart accepts it.
TEST_F(SysPublicTest, DatabaseSettings) {
  // In rows with `accepted` false the last three fields are fillers; the loop moves on before
  // comparing them.
  struct Case {
    std::vector<std::pair<const char*, const char*>> settings;
    bool accepted;
    int queryTimeout;
    const char* encrypt;
    bool trust;
  } cases[] = {
      {{}, true, 60, "yes", false},
      {{{"DBQueryTimeout", "0"}, {"DBEncrypt", "No"}, {"DBTrustServerCertificate", "YES"}},
       true,
       0,
       "no",
       true},
      {{{"DBEncrypt", "strict"}}, true, 60, "strict", false},
      {{{"DBQueryTimeout", "-1"}}, false, 0, "", false},
      {{{"DBQueryTimeout", "soon"}}, false, 0, "", false},
      {{{"DBEncrypt", "maybe"}}, false, 0, "", false},
      {{{"DBTrustServerCertificate", "1"}}, false, 0, "", false},
      {{{"DBDialect", "mysql"}}, false, 0, "", false},
  };
  for (const auto& c : cases) {
    // Built anew for each row, since the constructor call moves the options away and a setting of
    // one row must not reach the next.
    TSysPublicOptions options;
    options.dataPath = dir_.Path();
    options.settings.Set("SecretKeyFile", (dir_ / "keys/secret.key").string());
    for (const auto& [name, value] : c.settings) options.settings.Set(name, value);
    // Labels a failure with the row's first value. The first row has no settings, so there is no
    // element 0 to read and it gets a name of its own.
    const auto what = c.settings.empty() ? std::string("defaults") : std::string(c.settings[0].second);
    if (!c.accepted) {
      // Bad settings must be refused by the constructor itself, before there is an object to use.
      EXPECT_THROW(TSysPublic{std::move(options)}, std::invalid_argument) << what;
      continue;
    }
    TSysPublic sys(std::move(options));
    const auto& config = sys.SqlPool().Config();
    EXPECT_EQ(config.queryTimeoutSeconds, c.queryTimeout) << what;
    EXPECT_EQ(config.encrypt, c.encrypt) << what;
    EXPECT_EQ(config.trustServerCertificate, c.trust) << what;
  }
}

TEST_F(SysPublicTest, AutoStartReadRules) {
  struct Case {
    const char* stored;
    bool expected;
  } cases[] = {{"True", true}, {"-1", true}, {"1", true}, {"0", false}, {"False", false}};
  // One object serves all rows, so GetAutoStart has to follow each new stored text instead of
  // keeping an answer from the start.
  auto sys = Make();
  for (const auto& c : cases) {
    sys->SetIniConfig("AutoStart", c.stored);
    EXPECT_EQ(sys->GetAutoStart(), c.expected) << c.stored;
  }
}

// The inner block destroys the first object before the file is examined, so the second one can
// know the account only from what was stored.
TEST_F(SysPublicTest, AccountIsReadAtStartAndPasswordStoredProtected) {
  {
    auto sys = Make();
    sys->SetUserName("80001");
    sys->SetPassword("秘密pw");
  }
  EXPECT_EQ(Ini("UserName"), "80001");
  EXPECT_THAT(Ini("Password"), ::testing::StartsWith(kProtectedPrefix));
  // Searches the whole file and not just the Password key, so a plain copy under another key or
  // section would fail as well.
  EXPECT_EQ(ReadFile(dir_ / "Main.dat").find("秘密pw"), std::string::npos);
  auto again = Make();
  EXPECT_EQ(again->UserName(), "80001");
  EXPECT_EQ(again->Password(), "秘密pw");
}

// Covers a settings file with an unprotected password: it must be readable as it is, and reading
// alone must not change the file.
TEST_F(SysPublicTest, PlainPasswordIsReadAndProtectedAtTheNextSave) {
  WriteFile(dir_ / "Main.dat", "[Client]\r\nUserName=80001\r\nPassword=plain123\r\n");
  auto sys = Make();
  EXPECT_EQ(sys->Password(), "plain123");
  EXPECT_EQ(Ini("Password"), "plain123") << "nothing is written before a save";
  // Sets the value already held. The save must happen all the same, or the plain text would stay
  // in the file.
  sys->SetPassword(sys->Password());
  EXPECT_THAT(Ini("Password"), ::testing::StartsWith(kProtectedPrefix));
  EXPECT_EQ(Make()->Password(), "plain123");
}

// The 24 calls must give exactly these 20 codes in this order, so a setter that posts nothing is
// pinned as much as one that posts. Port 8891 is already the default, so both SetDirectPort calls
// leave the value unchanged and code 20 must still come twice.
TEST_F(SysPublicTest, SettersPostTheirCodesEvenWithoutChange) {
  auto sys = Make();
  testkit::RecordingObserver observer;
  sys->SetObserver(&observer);
  sys->SetServerID(5);
  sys->SetTenantAppID(6);
  sys->SetVersion("VK");
  sys->SetDBUrl("db,1500");
  sys->SetDBUserName("sa");
  sys->SetDBPwd("pw");
  sys->SetDirectAutoOpen(true);
  sys->SetTransferAutoOpen(true);
  sys->SetDirectUrl("1.2.3.4");
  sys->SetDirectPort(8891);
  sys->SetDirectPort(8891);
  sys->SetTenantNo("n");
  sys->SetTenantName("name");
  sys->SetAppNo("a");
  sys->SetAppVer("1.0.2");
  sys->SetAppUrl("http://x");
  sys->SetMode(1);
  sys->SetTransferUrl("relay");
  sys->SetTransferPort(9000);
  sys->SetAutoDirectUrl(true);
  sys->SetToken("T");
  sys->SetDBList("a,b");
  sys->SetUserName("u");
  sys->SetPassword("p");
  EXPECT_THAT(observer.Codes(),
              ElementsAre(10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30));
  const auto state = sys->State();
  EXPECT_EQ(state.DBUrl, "db,1500");
  EXPECT_EQ(state.Token, "T");
  EXPECT_EQ(state.DBList, "a,b");
  EXPECT_EQ(state.TransferPort, 9000);
  // The observer is declared after the service and is therefore destroyed first; detaching it
  // keeps the service from holding a pointer to a dead object.
  sys->SetObserver(nullptr);
}

// The list is split at commas, each name is trimmed and a blank one is skipped: " image , ,cache"
// gives image and, inside it, cache. The answer ends in a separator, so a file name can be
// appended directly.
TEST_F(SysPublicTest, GetDataPathCreatesSubFolders) {
  auto sys = Make();
  // The preferred separator is a wide character on Windows, hence the cast before it goes into a
  // narrow string.
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  const std::string base = dir_.Path().string() + separator;
  EXPECT_EQ(sys->GetDataPath(), base);
  EXPECT_EQ(sys->GetDataPath(" image , ,cache"), base + "image" + separator + "cache" + separator);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "image/cache"));
}

// The fixed 4 and the [89AB] are the version and variant digits of a random GUID. A single value
// could have a fitting variant digit by chance, one time in four, so the check is repeated fifty
// times.
TEST_F(SysPublicTest, TokensAndGuids) {
  const std::regex token("[0-9A-F]{32}");
  const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(std::regex_match(TSysPublic::CreateToken(), token));
    EXPECT_TRUE(std::regex_match(TSysPublic::NewGuidString(), guid));
  }
  EXPECT_NE(TSysPublic::CreateToken(), TSysPublic::CreateToken());
}

// The environment variable moves the machine folder into a temporary one, so the test neither
// reads nor changes the number of the computer it runs on.
TEST_F(SysPublicTest, MachineNumberIsKeptAndRenewedWhenMissingOrEmpty) {
  TempDir machine;
  testkit::ScopedEnv folder("TORVIK_MACHINE_FOLDER", machine.Path().string());
  auto sys = Make();
  const auto first = sys->GetMachineNo();
  EXPECT_EQ(sys->GetMachineNo(), first);
  EXPECT_EQ(ReadFile(machine / "mlba.bin"), first + "\r\n");

  std::filesystem::remove(machine / "mlba.bin");
  const auto second = sys->GetMachineNo();
  EXPECT_NE(second, first);

  // Only the first line counts: it is empty, so the number is missing despite the text below. The
  // new number must replace the whole file, leaving no leftover line.
  WriteFile(machine / "mlba.bin", "\r\nleftover\r\n");
  const auto third = sys->GetMachineNo();
  EXPECT_NE(third, second);
  EXPECT_EQ(ReadFile(machine / "mlba.bin"), third + "\r\n");
}

// A machine folder whose file cannot be written (the Windows folder without administrator rights)
// leaves the number to the data path, where it is kept as well.
TEST_F(SysPublicTest, MachineNumberGoesToTheDataPathWhenTheMachineFolderRefusesIt) {
  TempDir machine;
  std::filesystem::create_directory(machine / "mlba.bin");  // neither readable nor writable as a file
  testkit::ScopedEnv folder("TORVIK_MACHINE_FOLDER", machine.Path().string());
  auto sys = Make();
  const auto first = sys->GetMachineNo();
  EXPECT_EQ(ReadFile(dir_ / "mlba.bin"), first + "\r\n");
  EXPECT_EQ(sys->GetMachineNo(), first);
  // A new object has no number in memory, so an equal answer shows that the copy in the data path
  // is read back.
  EXPECT_EQ(Make()->GetMachineNo(), first);
}

// The stale entry shows that the list is replaced: a function that appended and counted only its
// own finds would return one less than the size.
TEST_F(SysPublicTest, LocalAddressesOrComputerName) {
  std::vector<std::string> list{"stale"};
  const int n = TSysPublic::GetLocalIpList(list);
  EXPECT_EQ(n, static_cast<int>(list.size()));
  const auto ip = TSysPublic::GetLocalIp();
  // The computer running the test may have no address to list, so both outcomes are accepted, each
  // with its own expected answer.
  if (n > 0)
    EXPECT_EQ(ip, list.front());
  else
    EXPECT_EQ(ip, TSysPublic::MYComputerName());
}

}  // namespace
}  // namespace torvik
