#pragma once
// The few places where the SQL of SQL Server and of the PostgreSQL stand-in differ. Everything else
// is written once in SQL both accept.

#include <string>
#include <string_view>
#include <vector>

namespace torvik::db {

enum class DialectKind { SqlServer, PostgreSql };

// A stored-procedure parameter as a call is written: name (with or without "@"), direction, and for
// out and in-out parameters the SQL Server type of the variable that receives the value.
struct ProcParam {
  enum class Dir { In, Out, InOut };
  std::string name;
  Dir dir = Dir::In;
  std::string sqlType = "nvarchar(max)";
};

class SqlDialect {
 public:
  explicit SqlDialect(DialectKind kind) : kind_(kind) {}
  // "sqlserver" or "postgresql" (case ignored); throws std::invalid_argument otherwise.
  static SqlDialect FromName(std::string_view name);

  DialectKind Kind() const { return kind_; }
  bool IsPostgreSql() const { return kind_ == DialectKind::PostgreSql; }

  // SELECT with at most `count` rows: "SELECT TOP n <rest> ORDER BY <order>" on SQL Server,
  // "SELECT <rest> ORDER BY <order> LIMIT n" on PostgreSQL. `rest` is the select list and
  // everything up to the ORDER BY; `orderBy` may be empty.
  std::string SelectTop(long long count, std::string_view rest, std::string_view orderBy) const;

  // "ISNULL(expr,alt)" / "COALESCE(expr,alt)".
  std::string IsNull(std::string_view expr, std::string_view alt) const;

  // A name that may be a reserved word: "[order]" / "\"order\"".
  std::string Quote(std::string_view name) const;

  // The connection-local work table made from a token: "#T_<token>" / "T_<token>".
  std::string WorkTableName(std::string_view token) const;
  // The statement creating the work table: its first column ID, an integer identity from 1 step 1, not
  // null, then `columns` (column definitions separated by commas).
  std::string CreateWorkTable(std::string_view table, std::string_view columns) const;
  // Statements that drop the work table's ID column and add it again as a new identity, so that the
  // rows left are numbered 1 to n.
  std::string RenumberWorkTable(std::string_view table) const;
  std::string DropWorkTable(std::string_view table) const;

  // The call of a stored procedure by name with named parameters, answering its result code as
  // column RETURN_VALUE and every out or in-out parameter as a column named like it (without "@"):
  //   SQL Server: DECLARE @RETURN_VALUE int, @p1 type = ?; EXEC @RETURN_VALUE = name
  //               @A = ?, @B = @p1 OUTPUT; SELECT @RETURN_VALUE AS RETURN_VALUE, @p1 AS [B]
  //   PostgreSQL: SELECT * FROM name(a => ?, b => ?)  (the function returns those columns itself)
  // `order` gives, for each "?" of the text, the index of the parameter whose value it takes. Pure
  // out parameters take no value on SQL Server.
  struct Call {
    std::string sql;
    std::vector<std::size_t> order;
  };
  Call ProcCall(std::string_view name, const std::vector<ProcParam>& params) const;

  // The row-producing form of a procedure call for INSERT ... <call>: "EXEC name @A = ?" /
  // "SELECT * FROM name(a => ?)".
  std::string ProcRows(std::string_view name, const std::vector<ProcParam>& params) const;

  // Whether the text needs "[name]" turned into quoted names before it is sent.
  bool TranslatesBrackets() const { return IsPostgreSql(); }

 private:
  DialectKind kind_;
};

// Splits column definitions ("A int, B numeric(18,4)") at top-level commas and answers the column
// names ("A", "B").
std::vector<std::string> ColumnNamesOf(std::string_view definitions);

}  // namespace torvik::db
