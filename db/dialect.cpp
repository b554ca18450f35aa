/*
 * Builds the SQL fragments on which SQL Server and PostgreSQL disagree, choosing by the kind a
 * SqlDialect was made with. The methods return text and change no state, so sending it is the
 * caller's task. Procedure calls come in two forms: ProcRows for a call that yields rows, and
 * ProcCall for one whose result code and returned parameters arrive as columns, with an index list
 * that says which parameter fills which question mark. On PostgreSQL ProcCall reuses ProcRows, so
 * the two must skip the same parameters.
 */
#include "db/dialect.h"

#include <stdexcept>

#include "core/text.h"

namespace torvik::db {

namespace {

// Strips one leading @, so that names given with or without it build the same SQL; SQL Server's
// text gets the @ back where it is needed.
std::string BareName(std::string_view name) {
  if (name.starts_with('@')) name.remove_prefix(1);
  return std::string(name);
}

bool Returns(const ProcParam& p) {
  return p.dir != ProcParam::Dir::In;
}

}  // namespace

SqlDialect SqlDialect::FromName(std::string_view name) {
  if (EqualsIgnoreCase(name, "sqlserver")) return SqlDialect(DialectKind::SqlServer);
  if (EqualsIgnoreCase(name, "postgresql")) return SqlDialect(DialectKind::PostgreSql);
  throw std::invalid_argument("unknown database dialect: " + std::string(name) +
                              " (sqlserver or postgresql)");
}

std::string SqlDialect::SelectTop(long long count, std::string_view rest, std::string_view orderBy) const {
  std::string sql;
  if (IsPostgreSql()) {
    sql = "SELECT " + std::string(rest);
    if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
    // PostgreSQL wants the limit after ORDER BY, while TOP stands before the select list.
    sql += " LIMIT " + std::to_string(count);
  } else {
    sql = "SELECT TOP " + std::to_string(count) + " " + std::string(rest);
    if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
  }
  return sql;
}

std::string SqlDialect::IsNull(std::string_view expr, std::string_view alt) const {
  return (IsPostgreSql() ? "COALESCE(" : "ISNULL(") + std::string(expr) + "," + std::string(alt) + ")";
}

std::string SqlDialect::Quote(std::string_view name) const {
  // PostgreSQL folds unquoted names to lower case but takes quoted ones literally. Lowering first
  // lets Order match a column that was created unquoted.
  return IsPostgreSql() ? "\"" + ToLowerAscii(name) + "\"" : "[" + std::string(name) + "]";
}

std::string SqlDialect::WorkTableName(std::string_view token) const {
  // The # makes the table temporary on SQL Server; on PostgreSQL the word TEMPORARY in
  // CreateWorkTable does that.
  return (IsPostgreSql() ? "T_" : "#T_") + std::string(token);
}

std::string SqlDialect::CreateWorkTable(std::string_view table, std::string_view columns) const {
  const std::string id = IsPostgreSql()
                             ? "ID int GENERATED ALWAYS AS IDENTITY (START WITH 1 INCREMENT BY 1) NOT NULL"
                             : "ID int IDENTITY(1,1) NOT NULL";
  return (IsPostgreSql() ? "CREATE TEMPORARY TABLE " : "CREATE TABLE ") + std::string(table) + " (" + id +
         ", " + std::string(columns) + ")";
}

std::string SqlDialect::RenumberWorkTable(std::string_view table) const {
  // A column added later goes to the end of the table, so after this ID is no longer the first
  // column by position.
  const std::string t(table);
  if (IsPostgreSql())
    return "ALTER TABLE " + t + " DROP COLUMN ID; ALTER TABLE " + t +
           " ADD COLUMN ID int GENERATED ALWAYS AS IDENTITY (START WITH 1 INCREMENT BY 1) NOT NULL";
  return "ALTER TABLE " + t + " DROP COLUMN ID; ALTER TABLE " + t + " ADD ID int IDENTITY(1,1) NOT NULL";
}

std::string SqlDialect::DropWorkTable(std::string_view table) const {
  return "DROP TABLE " + std::string(table);
}

std::string SqlDialect::ProcRows(std::string_view name, const std::vector<ProcParam>& params) const {
  std::string sql;
  if (IsPostgreSql()) {
    // A PostgreSQL function's OUT parameters are result columns, not arguments.
    sql = "SELECT * FROM " + std::string(name) + "(";
    bool first = true;
    for (const auto& p : params) {
      // This skip must match the order list in ProcCall, or values would bind to the wrong
      // question marks.
      if (p.dir == ProcParam::Dir::Out) continue;
      sql += (first ? "" : ", ") + ToLowerAscii(BareName(p.name)) + " => ?";
      first = false;
    }
    return sql + ")";
  }
  sql = "EXEC " + std::string(name);
  for (std::size_t i = 0; i < params.size(); ++i)
    sql += (i ? ", @" : " @") + BareName(params[i].name) + " = ?";
  return sql;
}

SqlDialect::Call SqlDialect::ProcCall(std::string_view name, const std::vector<ProcParam>& params) const {
  Call call;
  if (IsPostgreSql()) {
    call.sql = ProcRows(name, params);
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params[i].dir != ProcParam::Dir::Out) call.order.push_back(i);
    return call;
  }
  // Out values come back through variables and one closing SELECT, which every driver reads the same
  // way (FreeTDS has no reliable named output binding).
  std::string declare = "DECLARE @RETURN_VALUE int";
  std::string exec = "EXEC @RETURN_VALUE = " + std::string(name);
  std::string select = "SELECT @RETURN_VALUE AS RETURN_VALUE";
  // Placeholders are filled by their position in the text, and DECLARE precedes EXEC. In-out
  // indexes therefore go straight into call.order, while In indexes wait here. Parameters In,
  // InOut, Out, In give the order 1, 0, 3.
  std::vector<std::size_t> execOrder;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto& p = params[i];
    const auto bare = BareName(p.name);
    exec += (i ? ", @" : " @") + bare + " = ";
    if (Returns(p)) {
      // Variables are numbered by parameter index, so gaps are normal: if parameter 0 is In, the
      // first variable is @p1.
      const auto var = "@p" + std::to_string(i);
      declare += ", " + var + " " + p.sqlType;
      if (p.dir == ProcParam::Dir::InOut) {
        declare += " = ?";
        call.order.push_back(i);
      }
      exec += var + " OUTPUT";
      select += ", " + var + " AS [" + bare + "]";
    } else {
      exec += "?";
      execOrder.push_back(i);
    }
  }
  call.order.insert(call.order.end(), execOrder.begin(), execOrder.end());
  call.sql = declare + "; " + exec + "; " + select;
  return call;
}

std::vector<std::string> ColumnNamesOf(std::string_view definitions) {
  std::vector<std::string> names;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= definitions.size(); ++i) {
    // An imagined comma past the end closes the last definition in the same way as the others.
    const char c = i < definitions.size() ? definitions[i] : ',';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // The depth test keeps the comma of numeric(18,4) from splitting that definition in two.
    if (c == ',' && depth == 0) {
      const auto def = TrimAscii(definitions.substr(start, i - start));
      // Blank pieces, as after a trailing comma, are dropped. A piece without whitespace is taken
      // whole, because find_first_of then gives npos.
      if (!def.empty()) names.emplace_back(def.substr(0, def.find_first_of(" \t\r\n")));
      start = i + 1;
    }
  }
  return names;
}

}  // namespace torvik::db
