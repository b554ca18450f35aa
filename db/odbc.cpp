/*
 * Runs SQL through the wide-character ODBC API and turns the results into typed cells. Text is
 * UTF-8 on the caller's side and UTF-16 at the driver. OdbcExecute takes a statement from start to
 * end: it binds the parameters, executes, then walks the results, collecting rows in OdbcRows or
 * handing them to a stream. Failures pass through Check, which reads the driver's records from the
 * handle and throws OdbcError. Destructors free the handles, and the tallies of statements and
 * time are kept per thread, with one count for the whole process.
 */
#include "db/odbc.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/text.h"

namespace torvik::db {

// W passes char16_t storage off as SQLWCHAR; with a 4-byte SQLWCHAR the driver would read past the
// text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the W API must use 16-bit characters");

namespace {

SQLWCHAR* W(std::u16string& s) {
  return reinterpret_cast<SQLWCHAR*>(s.data());
}

// Decodes one UTF-8 sequence; malformed input yields U+FFFD for the offending byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The bounds test comes first, so a sequence cut off by the end of the text counts as malformed.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  // These defaults are the malformed case. As len is at least 1, the loop in ToUtf16 moves on
  // whatever the input.
  char32_t cp = 0xFFFD;
  std::size_t len = 1;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(1)) {
    cp = ((b0 & 0x1Fu) << 6) | bits(1), len = 2;
  } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    // The bytes E8 B4 A6 give (8 << 12) | (34 << 6) | 26 with hex values, which is U+8D26.
    cp = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2), len = 3;
    // Overlong forms and encoded surrogates are refused; the whole three bytes are consumed and
    // yield one U+FFFD.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    cp = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3), len = 4;
    if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
  }
  i += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::vector<OdbcDiag> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<OdbcDiag> out;
  // ODBC numbers the records from 1. The bound stops after 19 in case a driver keeps answering.
  for (SQLSMALLINT rec = 1; rec < 20; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::u16string msg(1024, u'\0');
    SQLSMALLINT len = 0;
    const SQLRETURN rc =
        SQLGetDiagRecW(type, handle, rec, state, &native, W(msg), static_cast<SQLSMALLINT>(msg.size()), &len);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    // The text was cut, but len still holds its full length without the terminator, so reading the
    // same record again with len + 1 characters gets it whole.
    if (len >= static_cast<SQLSMALLINT>(msg.size())) {
      msg.resize(static_cast<std::size_t>(len) + 1);
      SQLGetDiagRecW(type, handle, rec, state, &native, W(msg), static_cast<SQLSMALLINT>(msg.size()), &len);
    }
    msg.resize(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)));
    std::u16string st(reinterpret_cast<const char16_t*>(state), 5);
    out.push_back({ToUtf8(st), static_cast<int>(native), ToUtf8(msg)});
  }
  return out;
}

// Call this before another ODBC call on the same handle, since that would discard the records. The
// exception text joins the messages, one per line; `what` serves when the driver gave none.
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
  auto records = Diagnostics(type, handle);
  std::string message;
  for (const auto& r : records) {
    if (!message.empty()) message += '\n';
    message += r.message;
  }
  if (message.empty()) message = std::string(what) + " failed";
  throw OdbcError(std::move(message), std::move(records));
}

// SQL_SUCCESS_WITH_INFO passes as success. SQL_NO_DATA does not, so callers for whom it is a
// normal end test for it first.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
  if (!SQL_SUCCEEDED(rc)) Fail(type, handle, what);
}

// A statement handle that frees itself.
class Statement {
 public:
  explicit Statement(OdbcConnection& c) {
    Check(SQLAllocHandle(SQL_HANDLE_STMT, c.Handle(), &stmt_), SQL_HANDLE_DBC, c.Handle(), "SQLAllocHandle");
  }
  ~Statement() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT Handle() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Bound parameter buffers: must stay put until the statement has run.
struct BoundParam {
  std::u16string text;
  std::string bytes;
  std::int64_t integer = 0;
  std::int32_t int32 = 0;
  double number = 0;
  // Length in bytes, or SQL_NULL_DATA. The driver reads it when the statement runs, not when it is
  // bound.
  SQLLEN indicator = 0;
};

void BindParams(SQLHSTMT stmt, const std::vector<SqlValue>& params, std::vector<BoundParam>& buffers) {
  // Sized once up front: the driver keeps the addresses it is given, and growing the vector later
  // would move the buffers, including short strings stored inside their objects.
  buffers.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto& b = buffers[i];
    const auto n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (const auto* v = std::get_if<std::int64_t>(&params[i])) {
      // Whole numbers that fit go as int, the type of nearly every integer column and procedure
      // argument of the inventory database.
      b.integer = *v;
      // 2147483647 still goes as int, 2147483648 as bigint.
      if (*v >= INT32_MIN && *v <= INT32_MAX) {
        b.int32 = static_cast<std::int32_t>(*v);
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b.int32, 0, nullptr);
      } else {
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0,
                              nullptr);
      }
    } else if (const auto* d = std::get_if<double>(&params[i])) {
      b.number = *d;
      rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.number, 0, nullptr);
    } else if (const auto* s = std::get_if<std::string>(&params[i])) {
      b.text = ToUtf16(*s);
      // The length is in bytes while the column size below counts UTF-16 units: three units give 6
      // and 3.
      b.indicator = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
      // Long texts go as long data so that no driver truncates them to its varchar limit.
      const SQLSMALLINT type = b.text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // An empty text declares size 1, as there is no varchar of length 0; the indicator of 0
      // keeps the value itself empty.
      const SQLULEN size = std::max<SQLULEN>(b.text.size(), 1);
      rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, type, size, 0, W(b.text), b.indicator,
                            &b.indicator);
    } else if (const auto* blob = std::get_if<Blob>(&params[i])) {
      b.bytes = blob->bytes;
      b.indicator = static_cast<SQLLEN>(b.bytes.size());
      const SQLSMALLINT type = b.bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
      rc =
          SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, type, std::max<SQLULEN>(b.bytes.size(), 1),
                           0, b.bytes.data(), b.indicator, &b.indicator);
    } else {
      // A NULL has no type to go by, so it is declared as a one-character text without a buffer.
      b.indicator = SQL_NULL_DATA;
      rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0,
                            &b.indicator);
    }
    Check(rc, SQL_HANDLE_STMT, stmt, "SQLBindParameter");
  }
}

// The kind decides how FetchRow reads a column. An identity column declared as numeric is a
// Number, because the flag counts for the integer types alone. Types not listed, such as character
// and binary ones, become Text.
FieldKind KindOf(SQLSMALLINT type, bool autoIncrement) {
  switch (type) {
    case SQL_BIT:
      return FieldKind::Boolean;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return autoIncrement ? FieldKind::AutoIncrement : FieldKind::Integer;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return FieldKind::Number;
    case SQL_TYPE_DATE:
      return FieldKind::Date;
    case SQL_TYPE_TIME:
    case -154:  // SQL Server's time(n)
      return FieldKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
      return FieldKind::DateTime;
    default:
      return FieldKind::Text;
  }
}

// Binary columns have the kind Text, so FetchRow needs this test to read them as raw bytes instead
// of characters.
bool IsBinary(SQLSMALLINT type) {
  return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Reads a long value in pieces with SQLGetData. Returns false for NULL.
template <class Char>
bool GetLong(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, std::basic_string<Char>& out) {
  out.clear();
  Char buf[4096];
  // SQLGetData continues where its last call on the column stopped. A text of 5000 UTF-16 units
  // reports 10000 bytes against a buffer of 8192, so 4095 units are taken; the next call reports
  // the remaining 1810 bytes, takes 905 units and ends with SQL_SUCCESS.
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(stmt, col, cType, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) return true;
    Check(rc, SQL_HANDLE_STMT, stmt, "SQLGetData");
    if (ind == SQL_NULL_DATA) return false;
    // Character pieces end in a terminator, which costs one place of a full buffer; binary pieces
    // have none.
    const std::size_t terminator = std::is_same_v<Char, char> && cType == SQL_C_BINARY ? 0 : 1;
    std::size_t got;
    // The indicator tells how much was left before this call, not how much was delivered, and it
    // may be unknown. In both cases handled here the buffer came back full.
    if (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) >= sizeof buf) {
      got = sizeof buf / sizeof(Char) - terminator;
    } else {
      got = static_cast<std::size_t>(ind) / sizeof(Char);
    }
    out.append(buf, got);
    if (rc == SQL_SUCCESS) return true;  // SQL_SUCCESS_WITH_INFO: more to come
  }
}

DateTimeValue ParseTimeText(std::string_view t) {
  DateTimeValue v;
  int h = 0, m = 0, s = 0;
  char frac[16] = {};
  // The fraction is optional, so three matched numbers are enough. Text that does not match gives
  // the default value.
  if (std::sscanf(std::string(t).c_str(), "%d:%d:%d.%9s", &h, &m, &s, frac) >= 3) {
    v.hour = h, v.minute = m, v.second = s;
    std::string f(frac);
    // Pads or cuts the fraction to milliseconds: 5 becomes 500, 1234567 becomes 123, and a missing
    // one becomes 000.
    f.resize(3, '0');
    v.millisecond = std::atoi(f.c_str());
  }
  return v;
}

// The columns of the current result: names and kinds, and the driver's SQL types.
struct Columns {
  std::vector<FieldInfo> fields;
  std::vector<SQLSMALLINT> types;
};

Columns DescribeColumns(SQLHSTMT stmt, SQLSMALLINT columns) {
  Columns out;
  out.fields.resize(static_cast<std::size_t>(columns));
  out.types.resize(out.fields.size());
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    std::u16string name(256, u'\0');
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), W(name), static_cast<SQLSMALLINT>(name.size()),
                          &nameLen, &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, stmt, "SQLDescribeColW");
    // For a name that was cut, nameLen may give the full length, so it is capped at what the
    // buffer holds beside the terminator.
    name.resize(static_cast<std::size_t>(std::min<SQLSMALLINT>(nameLen, 255)));
    SQLLEN autoUnique = SQL_FALSE;
    // Left unchecked on purpose of the default above: if the driver lacks this attribute,
    // autoUnique stays SQL_FALSE and the column counts as a plain integer.
    SQLColAttributeW(stmt, static_cast<SQLUSMALLINT>(c), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr,
                     &autoUnique);
    auto& f = out.fields[static_cast<std::size_t>(c - 1)];
    f.name = ToUtf8(name);
    f.kind = KindOf(type, autoUnique == SQL_TRUE);
    out.types[static_cast<std::size_t>(c - 1)] = type;
  }
  return out;
}

// Fetches the next row into `row` (one cell per column); false past the last row.
bool FetchRow(SQLHSTMT stmt, const Columns& columns, std::vector<OdbcRows::Cell>& row) {
  const SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
  const auto& fields = columns.fields;
  // Clears what the last row or a move left behind. A NULL column is not assigned below and keeps
  // this default cell.
  row.assign(fields.size(), OdbcRows::Cell());
  // Columns are read from left to right, as SQLGetData demands of drivers that do not offer
  // reading in another order.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto col = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN ind = 0;
    auto& cell = row[i];
    switch (fields[i].kind) {
      case FieldKind::Integer:
      case FieldKind::AutoIncrement: {
        SQLBIGINT v = 0;
        Check(SQLGetData(stmt, col, SQL_C_SBIGINT, &v, 0, &ind), SQL_HANDLE_STMT, stmt, "SQLGetData");
        if (ind != SQL_NULL_DATA) cell = static_cast<std::int64_t>(v);
        break;
      }
      case FieldKind::Boolean: {
        unsigned char v = 0;
        Check(SQLGetData(stmt, col, SQL_C_BIT, &v, 0, &ind), SQL_HANDLE_STMT, stmt, "SQLGetData");
        if (ind != SQL_NULL_DATA) cell = v != 0;
        break;
      }
      case FieldKind::Date:
      case FieldKind::DateTime: {
        // A plain date read as a timestamp comes back with a zero time. The fraction counts
        // nanoseconds, so 123456700 / 1000000 gives 123 milliseconds.
        SQL_TIMESTAMP_STRUCT ts{};
        Check(SQLGetData(stmt, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_HANDLE_STMT, stmt,
              "SQLGetData");
        if (ind != SQL_NULL_DATA)
          cell = DateTimeValue{ts.year,
                               ts.month,
                               ts.day,
                               ts.hour,
                               ts.minute,
                               ts.second,
                               static_cast<int>(ts.fraction / 1000000)};
        break;
      }
      case FieldKind::Time:
      case FieldKind::Number:
      case FieldKind::Text: {
        if (IsBinary(columns.types[i])) {
          std::string bytes;
          if (GetLong<char>(stmt, col, SQL_C_BINARY, bytes)) cell = std::move(bytes);
          break;
        }
        // Numbers also arrive as text, so a decimal keeps its exact digits until a reader such as
        // AsDouble converts it.
        std::u16string text;
        if (!GetLong<char16_t>(stmt, col, SQL_C_WCHAR, text)) break;
        if (fields[i].kind == FieldKind::Time)
          cell = ParseTimeText(ToUtf8(text));
        else
          cell = ToUtf8(text);
        break;
      }
    }
  }
  return true;
}

OdbcRows ReadRows(SQLHSTMT stmt, Columns columns) {
  std::vector<std::vector<OdbcRows::Cell>> rows;
  // The row is moved out on each pass and FetchRow builds it anew. The fields may be moved out
  // just after the loop, because FetchRow reads them until the end.
  for (std::vector<OdbcRows::Cell> row; FetchRow(stmt, columns, row);) rows.push_back(std::move(row));
  return OdbcRows(std::move(columns.fields), std::move(rows));
}

// Hands the rows to `stream` one at a time, each read into the same row; answers how many there were.
long long StreamRows(SQLHSTMT stmt, const Columns& columns, const RowStream& stream) {
  // The cursor has one row, overwritten by the next fetch, so a callback must copy what it wants
  // to keep. An exception from the callback ends the reading, and the statement handle is freed on
  // the way out.
  OdbcRows cursor(columns.fields, {});
  long long count = 0;
  while (FetchRow(stmt, columns, cursor.OnlyRow())) {
    stream.row(cursor);
    ++count;
  }
  return count;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves F600 here; its upper ten bits give the unit D83D and its lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // The reverse of ToUtf16: D83D DE00 gives 10000 + F400 + 200 in hex, U+1F600. The low half
      // is then skipped, as it is already used.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

OdbcError::OdbcError(std::string what, std::vector<OdbcDiag> records)
    : std::runtime_error(std::move(what)), records_(std::move(records)) {}

OdbcEnvironment::OdbcEnvironment() {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
    throw OdbcError("cannot allocate the ODBC environment", {});
  const SQLRETURN rc = SQLSetEnvAttr(
      env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0);
  if (!SQL_SUCCEEDED(rc)) {
    // No destructor runs for an object whose constructor throws, so the handle has to be freed
    // here.
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw OdbcError("cannot select ODBC 3", {});
  }
}

OdbcEnvironment::~OdbcEnvironment() {
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// Made on the first call, which C++ guards against racing threads. Whoever holds the pointer keeps
// the environment alive, even past the destruction of the static at exit.
std::shared_ptr<OdbcEnvironment> OdbcEnvironment::Shared() {
  static const auto env = std::make_shared<OdbcEnvironment>();
  return env;
}

OdbcConnection::OdbcConnection(std::shared_ptr<OdbcEnvironment> env, const std::string& connectionString,
                               int loginTimeoutSeconds)
    : env_(std::move(env)) {
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env_->Handle(), &dbc_), SQL_HANDLE_ENV, env_->Handle(),
        "SQLAllocHandle");
  // Check copies the diagnostics from dbc_ before the handler below frees it. The handler is
  // needed because the destructor does not run after a throw here.
  try {
    const auto timeout = reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(loginTimeoutSeconds));
    Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, timeout, 0), SQL_HANDLE_DBC, dbc_,
          "login timeout");
    SQLSetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, timeout, 0);  // not every driver has it
    auto cs = ToUtf16(connectionString);
    SQLSMALLINT outLen = 0;
    Check(SQLDriverConnectW(dbc_, nullptr, W(cs), static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, &outLen,
                            SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_, "SQLDriverConnectW");
    connected_ = true;
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    throw;
  }
}

OdbcConnection::~OdbcConnection() {
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

// A driver that cannot answer counts as alive, so false means no more than not known to be dead.
bool OdbcConnection::IsDead() const {
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

void OdbcConnection::BeginTransaction() {
  Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr(AUTOCOMMIT OFF)");
  inTransaction_ = true;
}

void OdbcConnection::EndTransaction(bool commit) {
  // The order matters: switching autocommit on commits open work, so a rollback must be finished
  // first. If either call fails, inTransaction_ stays true.
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_,
        commit ? "SQLEndTran(COMMIT)" : "SQLEndTran(ROLLBACK)");
  Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
        SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr(AUTOCOMMIT ON)");
  inTransaction_ = false;
}

const FieldInfo& OdbcRows::Field(int index) const {
  return fields_.at(static_cast<std::size_t>(index));
}

const OdbcRows::Cell& OdbcRows::At(int index) const {
  if (Eof()) throw std::out_of_range("no current row");
  return rows_[row_].at(static_cast<std::size_t>(index));
}

bool OdbcRows::IsNull(int index) const {
  return std::holds_alternative<std::monostate>(At(index));
}

std::int64_t OdbcRows::AsInt64(int index) const {
  const auto& c = At(index);
  if (const auto* v = std::get_if<std::int64_t>(&c)) return *v;
  if (const auto* b = std::get_if<bool>(&c)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&c)) {
    const auto t = TrimAscii(*s);
    std::int64_t v = 0;
    // Parsing stops at the first character that does not fit, so "12.50" gives 12. Text such as
    // ".75" fails here, goes through AsDouble and is cut to 0; text that is no number throws
    // there.
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec == std::errc()) return v;
    return static_cast<std::int64_t>(AsDouble(index));
  }
  return 0;
}

bool OdbcRows::AsBoolean(int index) const {
  const auto& c = At(index);
  if (const auto* b = std::get_if<bool>(&c)) return *b;
  if (const auto* v = std::get_if<std::int64_t>(&c)) return *v != 0;
  if (const auto* s = std::get_if<std::string>(&c)) return ParseIniBool(*s, false);
  return false;
}

double OdbcRows::AsDouble(int index) const {
  const auto& c = At(index);
  if (const auto* v = std::get_if<std::int64_t>(&c)) return static_cast<double>(*v);
  if (const auto* b = std::get_if<bool>(&c)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&c)) {
    const auto t = TrimAscii(*s);
    double v = 0;
    // from_chars ignores the locale, so the decimal sign is a point whatever the process has set.
    // Empty text throws, whereas NULL gives 0.
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc())
      throw std::runtime_error("'" + *s + "' is not a valid floating point value");
    return v;
  }
  return 0;
}

DateTimeValue OdbcRows::AsDateTime(int index) const {
  const auto& c = At(index);
  if (const auto* d = std::get_if<DateTimeValue>(&c)) return *d;
  // NULL gives the default value, while a cell of another type throws instead of being converted.
  if (std::holds_alternative<std::monostate>(c)) return {};
  throw std::runtime_error("column " + Field(index).name + " is not a date");
}

std::string OdbcRows::AsText(int index) const {
  const auto& c = At(index);
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  if (const auto* v = std::get_if<std::int64_t>(&c)) return std::to_string(*v);
  if (const auto* b = std::get_if<bool>(&c)) return *b ? "True" : "False";
  if (const auto* d = std::get_if<DateTimeValue>(&c)) {
    // Date, time and timestamp cells share one type, so a plain date is printed with its zero time
    // as well.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d->year, d->month, d->day, d->hour,
                  d->minute, d->second, d->millisecond);
    return buf;
  }
  return {};
}

int OdbcRows::FindField(std::string_view name) const {
  // The first match wins when a result has two columns of the same name.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (EqualsIgnoreCase(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::string OdbcRows::TextOf(std::string_view name) const {
  const int i = FindField(name);
  if (i < 0) throw std::runtime_error("Field '" + std::string(name) + "' not found");
  return AsText(i);
}

std::vector<OdbcRows::Cell>& OdbcRows::OnlyRow() {
  // Reuses the single row between fetches; setting row_ back to 0 puts the cursor on it again if a
  // callback has moved on.
  rows_.resize(1);
  row_ = 0;
  return rows_.front();
}

namespace {
std::atomic<std::uint64_t> statementsSent{0};
thread_local std::uint64_t statementsSentByThisThread = 0;
thread_local std::chrono::nanoseconds statementTimeOfThisThread{0};

// Adds the time from its making to its end to the thread's statement time, whatever the way out.
class StatementTimer {
 public:
  // If a stream callback runs another statement on this thread, the time of that one is counted by
  // both timers.
  ~StatementTimer() { statementTimeOfThisThread += std::chrono::steady_clock::now() - started_; }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
}  // namespace

std::uint64_t StatementsSent() {
  return statementsSent.load(std::memory_order_relaxed);
}

std::uint64_t StatementsSentByThisThread() {
  return statementsSentByThisThread;
}

std::chrono::nanoseconds StatementTimeOfThisThread() {
  return statementTimeOfThisThread;
}

OdbcOutcome OdbcExecute(OdbcConnection& connection, const std::string& sql,
                        const std::vector<SqlValue>& params, int timeoutSeconds, const RowStream* stream) {
  // Counted before the work starts, so statements that fail are included.
  statementsSent.fetch_add(1, std::memory_order_relaxed);
  ++statementsSentByThisThread;
  // Made before stmt and so destroyed after it: binding, fetching, stream callbacks and freeing
  // the handle all fall within the measured time.
  const StatementTimer timer;
  Statement stmt(connection);
  if (timeoutSeconds > 0)
    Check(SQLSetStmtAttrW(stmt.Handle(), SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeoutSeconds)), 0),
          SQL_HANDLE_STMT, stmt.Handle(), "query timeout");
  std::vector<BoundParam> buffers;
  BindParams(stmt.Handle(), params, buffers);
  auto text = ToUtf16(sql);
  SQLRETURN rc = SQLExecDirectW(stmt.Handle(), W(text), static_cast<SQLINTEGER>(text.size()));
  OdbcOutcome outcome;
  if (rc == SQL_NO_DATA) return outcome;  // a searched UPDATE or DELETE that touched nothing
  Check(rc, SQL_HANDLE_STMT, stmt.Handle(), "SQLExecDirectW");
  // A batch yields a sequence of row sets and row counts. The SELECT that closes the SQL Server
  // text of SqlDialect::ProcCall comes last, so the loop must run to the end. An error in a later
  // statement of the batch can surface in SQLMoreResults instead of the execution.
  for (;;) {
    SQLSMALLINT columns = 0;
    Check(SQLNumResultCols(stmt.Handle(), &columns), SQL_HANDLE_STMT, stmt.Handle(), "SQLNumResultCols");
    if (columns > 0) {
      auto described = DescribeColumns(stmt.Handle(), columns);
      // Without an accepts function the first row set is streamed. A set that it refuses is
      // buffered, and the next one is offered.
      if (stream && (!stream->accepts || stream->accepts(described.fields))) {
        outcome.rowsStreamed = StreamRows(stmt.Handle(), described, *stream);
        // An entry with fields but no rows keeps the streamed result's place among the others.
        outcome.results.emplace_back(std::move(described.fields), std::vector<std::vector<OdbcRows::Cell>>());
        stream = nullptr;  // one result only
      } else {
        outcome.results.push_back(ReadRows(stmt.Handle(), std::move(described)));
      }
    } else {
      // A negative count means the driver knows none. When several statements report one, the last
      // stands.
      SQLLEN count = -1;
      if (SQL_SUCCEEDED(SQLRowCount(stmt.Handle(), &count)) && count >= 0) outcome.rowsAffected = count;
    }
    rc = SQLMoreResults(stmt.Handle());
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt.Handle(), "SQLMoreResults");
  }
  return outcome;
}

}  // namespace torvik::db
