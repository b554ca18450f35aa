/*
 * Checks the conversion from database cells to JSON on in-memory results, first for single values,
 * then for one record and last for whole results. The faster paths, DataSetToQJson and
 * RowsTextOfResult, are held against a plain row-by-row RecordToQJson, which serves as the
 * reference. Most comparisons use the dumped text, because that pins member order and number
 * format as well as the values.
 */
#include "direct/record_convert.h"

#include <gtest/gtest.h>

#include "testkit/memory_result_set.h"

namespace torvik {
namespace {

using db::DateTimeValue;
using db::FieldKind;
using testkit::Cell;
using testkit::MemoryResultSet;

// One cell of a given kind and the JSON it must become; std::monostate as the value stands for a
// database null.
struct Case {
  const char* name;
  FieldKind kind;
  Cell value;
  Json expected;
};

TEST(FieldToJson, ValueRulesPerKind) {
  const Case cases[] = {
      {"int", FieldKind::Integer, std::int64_t{42}, 42},
      {"int64 wraps to 32 bits", FieldKind::Integer, std::int64_t{4294967297}, 1},
      {"negative", FieldKind::Integer, std::int64_t{-5}, -5},
      {"null int", FieldKind::Integer, std::monostate{}, 0},
      {"bit", FieldKind::Boolean, true, true},
      {"null bit", FieldKind::Boolean, std::monostate{}, false},
      {"money", FieldKind::Number, 12.5, 12.5},
      {"null number", FieldKind::Number, std::monostate{}, 0.0},
      {"datetime", FieldKind::DateTime, DateTimeValue{2017, 3, 5, 14, 7, 9, 42}, "2017-03-05 14:07.09.042"},
      {"date", FieldKind::Date, DateTimeValue{2017, 3, 5, 0, 0, 0, 0}, "2017-03-05 00:00.00.000"},
      {"time on day zero", FieldKind::Time, DateTimeValue{2000, 1, 1, 8, 30, 0, 5},
       "1899-12-30 08:30.00.005"},
      {"null datetime", FieldKind::DateTime, std::monostate{}, "1899-12-30 00:00.00.000"},
      {"identity as text", FieldKind::AutoIncrement, std::int64_t{12}, "12"},
      {"text", FieldKind::Text, std::string("李四"), "李四"},
      {"null text", FieldKind::Text, std::monostate{}, ""},
  };
  for (const auto& c : cases) {
    MemoryResultSet rs({{"c", c.kind}}, {{c.value}});
    // FieldToJson reads the current row, so the cursor is put on the single row first.
    rs.First();
    const Json got = FieldToJson(rs, 0);
    EXPECT_EQ(got, c.expected) << c.name;
    // The JSON library finds 0 and 0.0 equal, so the value check alone would let an integer pass
    // for a floating-point number. The type check tells them apart.
    EXPECT_EQ(got.type(), c.expected.type()) << c.name;
  }
}

// Only ASCII letters are lower-cased: 名称 passes through unchanged, and id stays last, where its
// column stands.
TEST(RecordToQJson, LowerCasedNamesInColumnOrder) {
  MemoryResultSet rs({{"LongName", FieldKind::Text}, {"名称", FieldKind::Text}, {"ID", FieldKind::Integer}},
                     {{std::string("a"), std::string("b"), std::int64_t{3}}});
  rs.First();
  Json row = Json::object();
  RecordToQJson(rs, row);
  EXPECT_EQ(row.dump(), R"({"longname":"a","名称":"b","id":3})");
}

TEST(EmptyRecordToQJson, EveryColumnWithTheEmptyValueOfItsKind) {
  // The result has columns but no rows: the empty record is built from the column descriptions
  // alone and needs no current row.
  MemoryResultSet none({{"Qty", FieldKind::Number},
                        {"N", FieldKind::Integer},
                        {"Ok", FieldKind::Boolean},
                        {"At", FieldKind::DateTime},
                        {"Name", FieldKind::Text}},
                       {});
  Json row = Json::object();
  EmptyRecordToQJson(none, row);
  EXPECT_EQ(row.dump(), R"({"qty":0.0,"n":0,"ok":false,"at":"1899-12-30 00:00.00.000","name":""})");
}

TEST(DataSetToQJson, RowsBecomeAnArrayAndNoRowsLeaveTheTargetUntouched) {
  MemoryResultSet rows({{"id", FieldKind::Integer}}, {{std::int64_t{1}}, {std::int64_t{2}}});
  rows.Next();  // starts from the first row whatever the cursor
  Json target;
  DataSetToQJson(rows, target);
  EXPECT_EQ(target.dump(), R"([{"id":1},{"id":2}])");
  EXPECT_TRUE(rows.Eof());

  MemoryResultSet empty({{"id", FieldKind::Integer}}, {});
  // A null target stays null and an empty array stays an array, so a caller decides beforehand how
  // "no rows" looks in its reply.
  Json untouched;
  DataSetToQJson(empty, untouched);
  EXPECT_TRUE(untouched.is_null());
  Json marked = Json::array();
  DataSetToQJson(empty, marked);
  EXPECT_EQ(marked.dump(), "[]");
}

// Rows are the same as row-by-row RecordToQJson gives, also when two columns share a name once
// lower-cased (the later value takes the first one's place, as for any member set twice).
TEST(DataSetToQJson, RowsAsRecordToQJsonMakesThem) {
  // In the second case ID and id both become "id". The text "a" is written first, then the integer
  // 1 replaces it in the same place, which gives {"id":1,"name":"n"} with id still ahead of name.
  const struct {
    const char* name;
    std::vector<db::FieldInfo> fields;
    std::vector<std::vector<Cell>> rows;
    const char* expected;
  } cases[] = {
      {"distinct names",
       {{"LongName", FieldKind::Text}, {"ID", FieldKind::Integer}, {"Price", FieldKind::Number}},
       {{std::string("a"), std::int64_t{1}, 2.5}, {std::string("b"), std::int64_t{2}, std::monostate{}}},
       R"([{"longname":"a","id":1,"price":2.5},{"longname":"b","id":2,"price":0.0}])"},
      {"a name twice",
       {{"ID", FieldKind::Text}, {"Name", FieldKind::Text}, {"id", FieldKind::Integer}},
       {{std::string("a"), std::string("n"), std::int64_t{1}},
        {std::string("b"), std::string("m"), std::int64_t{2}}},
       R"([{"id":1,"name":"n"},{"id":2,"name":"m"}])"},
  };
  for (const auto& c : cases) {
    MemoryResultSet rs(c.fields, c.rows);
    Json page;
    DataSetToQJson(rs, page);
    Json byRow = Json::array();
    // The reference: each row is built by RecordToQJson, which looks up every name and so takes no
    // shortcut for distinct ones.
    for (rs.First(); !rs.Eof(); rs.Next()) RecordToQJson(rs, byRow.emplace_back(Json::object()));
    EXPECT_EQ(page.dump(), byRow.dump()) << c.name;
    EXPECT_EQ(page.dump(), c.expected) << c.name;
    // Streamed as text, and onto a row that has members already (those stay first).
    RowsText text("detail");
    RowsTextOfResult toText(text);
    // The row function only reads the current row; rewinding and stepping are left to this loop.
    for (rs.First(); !rs.Eof(); rs.Next()) toText(rs);
    EXPECT_EQ(MakeDirectResult(0, "ok", Json(), std::move(text)),
              MakeDirectResult(0, "ok", Json{{"detail", byRow}}))
        << c.name;
    // The cursor is past the last row here, which does no harm: the constructor reads column names
    // and no values.
    const RowObjectMaker maker(rs);
    rs.First();
    // A row with members must take the searching path even when the column names are distinct. In
    // the first case longname is appended, id replaces "kept" in place and price is appended,
    // giving {"id":1,"extra":1,"longname":"a","price":2.5}. Plain appending would leave two id
    // members.
    Json held = Json{{"id", "kept"}, {"extra", 1}}, byRecord = held;
    maker.Add(rs, held);
    RecordToQJson(rs, byRecord);
    EXPECT_EQ(held.dump(), byRecord.dump()) << c.name;
  }
}

TEST(DataSetToQJson, UnreadableValueRaises) {
  // A text that spells no number sits in an integer column. The reader's exception must pass
  // through the conversion and not turn into an empty value.
  MemoryResultSet rs({{"n", FieldKind::Integer}}, {{std::string("not a number")}});
  Json target;
  EXPECT_THROW(DataSetToQJson(rs, target), std::runtime_error);
}

}  // namespace
}  // namespace torvik
