/*
 * Serves fixed rows through the result-set interface, so code that reads query results can run on
 * values a test wrote down. The object owns its columns and rows, and one row index, moved by
 * First and Next and checked by Eof, decides which row the cell readers see. Reads are strict: a
 * cell answers only as the type it holds, except that an integer can also be read as text.
 */
#pragma once
// An in-memory result set: columns and rows given by the test.

#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "db/result_set.h"

namespace torvik::testkit {

// One cell: null, an integer, a boolean, a number, a date-time or a text.
using Cell = std::variant<std::monostate, std::int64_t, bool, double, db::DateTimeValue, std::string>;

class MemoryResultSet final : public db::IResultSet {
 public:
  MemoryResultSet(std::vector<db::FieldInfo> fields, std::vector<std::vector<Cell>> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  const db::FieldInfo& Field(int index) const override { return fields_.at(static_cast<size_t>(index)); }
  void First() override { row_ = 0; }
  // With no rows this is true from the start, and At then throws instead of reading.
  bool Eof() const override { return row_ >= rows_.size(); }
  void Next() override { ++row_; }

  bool IsNull(int index) const override { return std::holds_alternative<std::monostate>(At(index)); }
  std::int64_t AsInt64(int index) const override { return Get<std::int64_t>(index); }
  bool AsBoolean(int index) const override { return Get<bool>(index); }
  double AsDouble(int index) const override { return Get<double>(index); }
  db::DateTimeValue AsDateTime(int index) const override { return Get<db::DateTimeValue>(index); }
  std::string AsText(int index) const override {
    // An integer cell 7 answers "7"; a null, boolean, number or date-time cell throws in Get.
    if (const auto* n = std::get_if<std::int64_t>(&At(index))) return std::to_string(*n);
    return Get<std::string>(index);
  }

 private:
  const Cell& At(int index) const {
    if (Eof()) throw std::out_of_range("no current row");
    return rows_.at(row_).at(static_cast<size_t>(index));
  }
  template <class T>
  T Get(int index) const {
    // Nothing is converted: AsDouble on an integer cell throws, and so does any typed read of a
    // null, so check IsNull first.
    const auto* v = std::get_if<T>(&At(index));
    if (!v)
      throw std::runtime_error("column " + fields_.at(static_cast<size_t>(index)).name + " has another type");
    return *v;
  }

  std::vector<db::FieldInfo> fields_;
  std::vector<std::vector<Cell>> rows_;
  size_t row_ = 0;
};

}  // namespace torvik::testkit
