/*
 * Tests INI reading and writing on real files, each test in its own temporary folder. Results are
 * checked by reading values back and, for one update, by comparing the file's whole text.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
  TempDir dir;
  const auto file = dir / "Main.dat";
  EXPECT_EQ(ReadIniValue(file, "Client", "UserName", "dflt"), "dflt");
  // UserName stands only under [Other], so finding it for Client would mean that section limits
  // were ignored.
  WriteFile(file, "[Other]\r\nUserName=x\r\n[Client]\r\nPassword=p\r\n");
  EXPECT_EQ(ReadIniValue(file, "Client", "UserName", "dflt"), "dflt");
  EXPECT_EQ(ReadIniValue(file, "client", "PASSWORD", ""), "p");
}

TEST(IniFile, WriteCreatesThenUpdatesInPlaceKeepingTheRest) {
  TempDir dir;
  const auto file = dir / "Main.dat";
  WriteIniValue(file, "Client", "UserName", "企业号1");
  EXPECT_EQ(ReadIniValue(file, "Client", "UserName", ""), "企业号1");

  // Plain LF breaks and blanks around '=' go in; CRLF throughout and a tidied entry only for the
  // rewritten key come out.
  WriteFile(file, "; kept comment\n[Client]\nUserName = old \nAutoStart=-1\n\n[Server]\nCloudUrl=http://x\n");
  WriteIniValue(file, "client", "username", "new");
  WriteIniValue(file, "Client", "Password", "p");
  WriteIniValue(file, "Extra", "Key", "v");
  EXPECT_EQ(ReadFile(file),
            "; kept comment\r\n[Client]\r\nUserName=new\r\nAutoStart=-1\r\nPassword=p\r\n\r\n[Server]\r\n"
            "CloudUrl=http://x\r\n\r\n[Extra]\r\nKey=v\r\n");
}

TEST(IniFile, ValueMayContainEqualsSigns) {
  TempDir dir;
  const auto file = dir / "Main.dat";
  WriteIniValue(file, "Client", "Password", "enc:v1:abc==");
  EXPECT_EQ(ReadIniValue(file, "Client", "Password", ""), "enc:v1:abc==");
}

}  // namespace
}  // namespace torvik
