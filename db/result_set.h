#pragma once
// A query's rows as the reply conversions read them. The database layer implements it over ODBC;
// tests implement it in memory.

#include <cstdint>
#include <string>

namespace torvik::db {

// How a column's values are converted to JSON.
enum class FieldKind {
  Integer,        // 16-, 32-, 64-bit and unsigned 16-bit integers
  Boolean,        // bit
  Number,         // floating point, currency, decimal and numeric
  Date,           // date only
  Time,           // time only
  DateTime,       // date and time
  AutoIncrement,  // identity columns: written as text
  Text,           // everything else: strings of any width, memos, GUIDs, binary
};

struct FieldInfo {
  std::string name;  // as the query names the column
  FieldKind kind = FieldKind::Text;
};

struct DateTimeValue {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// A cursor over rows. Not thread-safe: one request uses it at a time. Value accessors read the
// current row and may throw when the value cannot be read; a null reads as 0, false, day zero
// (1899-12-30 00:00:00.000) or the empty text.
class IResultSet {
 public:
  virtual ~IResultSet() = default;

  virtual int FieldCount() const = 0;
  virtual const FieldInfo& Field(int index) const = 0;

  // Moves to the first row (Eof() when there is none).
  virtual void First() = 0;
  // True when the cursor is past the last row.
  virtual bool Eof() const = 0;
  virtual void Next() = 0;

  virtual bool IsNull(int index) const = 0;
  virtual std::int64_t AsInt64(int index) const = 0;
  virtual bool AsBoolean(int index) const = 0;
  virtual double AsDouble(int index) const = 0;
  // For Time columns only the time of day is meaningful; the date is day zero.
  virtual DateTimeValue AsDateTime(int index) const = 0;
  virtual std::string AsText(int index) const = 0;
};

}  // namespace torvik::db
