// The fixed knowledge of colour-size groups: the tables of each kind and the insert procedures'
// result messages.

#include "wares/colour_size.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

// Checks every member of the chosen row, so a swapped table name in kCSKinds shows up here and not
// first in a statement. The cstypes 2 and -1 hold CSKindOf to its rule that any value but 0 means
// sizes.
TEST(ColourSizeKinds, CSTypeChoosesTablesAndProcedure) {
  struct Case {
    int cstype;
    const char* word;
    const char* records;
    const char* groups;
    const char* members;
    const char* idColumn;
    const char* proc;
    bool colorValue;
  };
  const Case cases[] = {
      {0, "Color", "ColorInfo", "ColorGroupInfo", "ColorGroupDetail", "ColorID", "P_InsertColorInfo", true},
      {1, "Size", "SizeInfo", "SizeGroupInfo", "SizeGroupDetail", "SizeID", "P_InsertSizeInfo", false},
      {2, "Size", "SizeInfo", "SizeGroupInfo", "SizeGroupDetail", "SizeID", "P_InsertSizeInfo", false},
      {-1, "Size", "SizeInfo", "SizeGroupInfo", "SizeGroupDetail", "SizeID", "P_InsertSizeInfo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstype);
    const auto& kind = CSKindOf(c.cstype);
    EXPECT_EQ(kind.word, c.word);
    EXPECT_EQ(kind.recordTable, c.records);
    EXPECT_EQ(kind.groupTable, c.groups);
    EXPECT_EQ(kind.detailTable, c.members);
    EXPECT_EQ(kind.idColumn, c.idColumn);
    EXPECT_EQ(kind.insertProc, c.proc);
    EXPECT_EQ(kind.hasColorValue, c.colorValue);
  }
}

// Covers both ways through CSProcResultMessage. The code -5 is caught by its own check and must
// not get the barcode text, while -9 and -102001 go through SaveResultMessage and come back as the
// general text with the number in it.
TEST(ColourSizeKinds, ProcedureResultMessages) {
  struct Case {
    int result;
    const char* message;
  };
  const Case cases[] = {
      {-8, "此记录已经过帐，不能再分类！"},
      {-4, "数据库中已经有相同的记录！"},
      {-3, "父亲ID号不存在！"},
      {-2, "此记录还有库存数量或草稿中有数据，不能再分类！"},
      {-1, "数据库操作失败！"},
      {-9, "操作数据库错误，错误代码：-9"},
      {-5, "操作数据库错误，错误代码：-5"},
      {-102001, "操作数据库错误，错误代码：-102001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(CSProcResultMessage(c.result), c.message);
  }
}

}  // namespace
}  // namespace torvik
