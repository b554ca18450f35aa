/*
 * Tests the regional part of the settings: the defaults without a file, a file that overrides some
 * of them, and one that is refused.
 */
#include "core/local_settings.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace torvik {
namespace {

TEST(RegionalSettings, ChineseUnlessMainDatSaysOtherwise) {
  testkit::TempDir dir;
  LocalSettings defaults;
  defaults.LoadIni(dir / "missing.dat");
  EXPECT_EQ(defaults.Regional().shortDateFormat, "yyyy/m/d");
  EXPECT_EQ(defaults.Regional().longMonthNames[11], "十二月");

  testkit::WriteFile(dir / "Main.dat",
                     "[Regional]\nShortDateFormat=dd.mm.yyyy\nDateSeparator=.\n"
                     "ShortDayNames=Su,Mo,Tu,We,Th,Fr,Sa\n");
  LocalSettings german;
  german.LoadIni(dir / "Main.dat");
  EXPECT_EQ(german.Regional().shortDateFormat, "dd.mm.yyyy");
  // 5 March 2024 is a Tuesday, and the list starts with Sunday, so "Tu" comes from index 2; ddddd
  // follows the new short date form.
  EXPECT_EQ(FormatDateTime("ddd ddddd", {2024, 3, 5}, german.Regional()), "Tu 05.03.2024");
  EXPECT_EQ(german.Regional().longDayNames[0], "星期日") << "what the file leaves out stays Chinese";

  // Two names where twelve are needed.
  testkit::WriteFile(dir / "Main.dat", "[Regional]\nShortMonthNames=Jan,Feb\n");
  LocalSettings broken;
  EXPECT_THROW(broken.LoadIni(dir / "Main.dat"), std::invalid_argument);
}

}  // namespace
}  // namespace torvik
