// The T-SQL the product writes, in PostgreSQL for the stand-in.
//
// What the translation knows:
//   SELECT (TOP n and TOP (:n) become LIMIT at the end of their own SELECT, in sub-queries too),
//   INSERT ... SELECT | VALUES | EXEC, UPDATE without FROM, DELETE FROM, CREATE TABLE #t, ALTER TABLE #t
//   ADD | DROP COLUMN, DROP TABLE #t, EXEC of a procedure that produces rows, SET NOCOUNT, WAITFOR
//   DELAY, and the procedure-call batch that TStoredProc writes (DECLARE; EXEC @RETURN_VALUE = ...;
//   SELECT the result code and out values).
// Names: [name] becomes "name" in lower case (the stand-in's names are unquoted, so lower case), #t a
// temporary table "#t". LIKE becomes ILIKE: account databases use case-insensitive collations.
// Functions: a fixed list of T-SQL functions that PostgreSQL has, or that the stand-in defines under
// the T-SQL name (ISNULL, LEN, GETDATE, round of a float), and the database's own F_... and P_...
// routines. Everything else is refused with its name.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "db/tsql_steps.h"

namespace torvik::db::tsql {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

template <std::size_t N>
bool In(const std::array<std::string_view, N>& list, std::string_view upper) {
  for (const auto w : list)
    if (w == upper) return true;
  return false;
}

// Words of PostgreSQL (or of SQL that T-SQL lacks) that product text must not hold.
constexpr std::array<std::string_view, 17> kPostgresOnly{
    "LIMIT", "ILIKE",    "RETURNING", "TRUE",      "FALSE",   "SIMILAR",   "LATERAL", "INTERVAL", "ARRAY",
    "NULLS", "CONFLICT", "SERIAL",    "BIGSERIAL", "BOOLEAN", "TEMPORARY", "USING",   "RECURSIVE"};

// T-SQL the translation does not know.
constexpr std::array<std::string_view, 10> kOutsideSubset{
    "WITH", "OUTPUT", "PIVOT", "UNPIVOT", "APPLY", "OFFSET", "FETCH", "COLLATE", "GO", "PERCENT"};

// Keywords that may stand right before "(".
constexpr std::array<std::string_view, 26> kKeywordsBeforeParen{
    "SELECT", "FROM", "WHERE", "AND",  "OR",   "NOT",  "IN",      "EXISTS",  "VALUES",
    "ON",     "JOIN", "WHEN",  "THEN", "ELSE", "AS",   "BY",      "HAVING",  "SET",
    "UNION",  "ALL",  "ANY",   "SOME", "CASE", "OVER", "BETWEEN", "DISTINCT"};

// T-SQL functions that run on the stand-in under the same name.
constexpr std::array<std::string_view, 24> kFunctions{
    "COUNT",  "SUM",   "MIN",   "MAX",   "AVG",    "ABS",     "CEILING",   "FLOOR",
    "ROUND",  "UPPER", "LOWER", "LTRIM", "RTRIM",  "REPLACE", "SUBSTRING", "COALESCE",
    "NULLIF", "LEFT",  "RIGHT", "CAST",  "ISNULL", "GETDATE", "LEN",       "ROW_NUMBER"};

constexpr std::array<std::string_view, 16> kSymbols{"(",  ")",  ",",  ".",  "*", "=", "<", ">",
                                                    "<=", ">=", "<>", "!=", "+", "-", "/", "%"};

// A routine of the account database: F_... functions and P_... procedures.
bool IsDatabaseRoutine(std::string_view upper) {
  return upper.starts_with("F_") || upper.starts_with("P_");
}

std::string QuotedLower(std::string_view name) {
  std::string out = "\"";
  for (const char c : ToLowerAscii(name)) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Builds the PostgreSQL text with a blank between pieces where one is needed.
class Writer {
 public:
  void Text(std::string_view piece) {
    if (piece.empty()) return;
    if (separate_) {
      out_.text += ';';
      separate_ = false;
    }
    const char first = piece.front();
    const bool blank = !out_.text.empty() && !glue_ && out_.text.back() != '(' && out_.text.back() != '.' &&
                       first != ',' && first != ')' && first != '.';
    if (blank) out_.text += ' ';
    out_.text.append(piece);
    glue_ = false;
  }
  // What comes next is a new statement (nothing is written when nothing follows).
  void EndStatement() {
    if (!out_.text.empty()) separate_ = true;
  }
  void Param(std::string_view name) {
    Text("?");
    out_.names.push_back(ToLowerAscii(name));
  }
  // The next piece follows without a blank (a function's "(").
  void Glue() { glue_ = true; }
  PreparedSql Take() { return std::move(out_); }

 private:
  PreparedSql out_;
  bool glue_ = false;
  bool separate_ = false;
};

// The PostgreSQL type of the T-SQL type at `i` (a name, bracketed or not, and its arguments in
// parentheses). Sets `next` to the token after it.
std::string MapType(const Statement& s, std::size_t i, std::size_t& next) {
  if (i >= s.tokens.size() || (s.tokens[i].kind != Tok::Word && s.tokens[i].kind != Tok::Bracketed))
    Refuse("a type name was expected", s, i);
  const auto name =
      Upper(s.tokens[i].kind == Tok::Bracketed ? Unquote(s.tokens[i]) : std::string(s.tokens[i].text));
  std::vector<std::string> args;
  next = i + 1;
  if (next < s.tokens.size() && IsSymbol(s.tokens[next], "(")) {
    const auto close = static_cast<std::size_t>(s.match[next]);
    for (std::size_t j = next + 1; j < close; ++j) {
      if (IsSymbol(s.tokens[j], ",")) continue;
      if (s.tokens[j].kind != Tok::Number && !IsWord(s.tokens[j], "MAX")) Refuse("a type argument", s, j);
      args.push_back(Upper(s.tokens[j].text));
    }
    next = close + 1;
  }
  auto withArgs = [&](std::string_view pg, std::string_view fallback) {
    std::string out(pg);
    if (args.empty()) return out + std::string(fallback);
    out += '(';
    for (std::size_t k = 0; k < args.size(); ++k) out += (k ? "," : "") + args[k];
    return out + ")";
  };
  const bool max = args.size() == 1 && args[0] == "MAX";
  if (name == "INT" || name == "INTEGER") return "integer";
  if (name == "SMALLINT" || name == "TINYINT") return "smallint";
  if (name == "BIGINT") return "bigint";
  if (name == "BIT") return "boolean";
  if (name == "NUMERIC" || name == "DECIMAL") return withArgs("numeric", "(18,0)");
  if (name == "MONEY") return "numeric(19,4)";
  if (name == "SMALLMONEY") return "numeric(10,4)";
  if (name == "FLOAT") return !args.empty() && std::atoi(args[0].c_str()) <= 24 ? "real" : "double precision";
  if (name == "REAL") return "real";
  if (name == "VARCHAR" || name == "NVARCHAR") return max ? "text" : withArgs("varchar", "(1)");
  if (name == "CHAR" || name == "NCHAR") return withArgs("char", "(1)");
  if (name == "TEXT" || name == "NTEXT") return "text";
  if (name == "DATETIME" || name == "DATETIME2" || name == "SMALLDATETIME") return "timestamp(3)";
  if (name == "DATE") return "date";
  if (name == "TIME") return "time(3)";
  if (name == "UNIQUEIDENTIFIER") return "uuid";
  if (name == "VARBINARY" || name == "BINARY" || name == "IMAGE") return "bytea";
  Refuse("type " + name + " is not known to the translation", s, i);
}

// One statement, token by token.
class StatementWriter {
 public:
  StatementWriter(const Statement& s, Writer& w) : s_(s), t_(s.tokens), w_(w), skip_(t_.size() + 1, false) {}

  void Run() {
    const auto first = Upper(t_[0].text);
    if (t_[0].kind != Tok::Word) Refuse("a statement must begin with a keyword", s_, 0);
    if (first == "SELECT") {
      Plain(0);
    } else if (first == "INSERT") {
      Insert();
    } else if (first == "UPDATE") {
      for (std::size_t i = 1; i < t_.size(); ++i) {
        if (IsSymbol(t_[i], "("))
          i = Close(i);
        else if (IsWord(t_[i], "FROM"))
          Refuse("UPDATE ... FROM is not known to the translation", s_, i);
      }
      Plain(0);
    } else if (first == "DELETE") {
      if (t_.size() < 2 || !IsWord(t_[1], "FROM")) Refuse("DELETE must be written DELETE FROM table", s_, 0);
      for (std::size_t i = 2; i < t_.size(); ++i) {
        if (IsSymbol(t_[i], "("))
          i = Close(i);
        else if (IsWord(t_[i], "FROM") || IsWord(t_[i], "JOIN"))
          Refuse("DELETE with a join is not known to the translation", s_, i);
      }
      Plain(0);
    } else if (first == "CREATE") {
      CreateTempTable();
    } else if (first == "ALTER") {
      AlterTempTable();
    } else if (first == "DROP") {
      DropTempTable();
    } else if (first == "EXEC" || first == "EXECUTE") {
      ExecRows(1);
    } else if (first == "SET") {
      if (t_.size() != 3 || !IsWord(t_[1], "NOCOUNT") || !(IsWord(t_[2], "ON") || IsWord(t_[2], "OFF")))
        Refuse("SET other than SET NOCOUNT is not known to the translation", s_, 0);
      // Row counts of DML are no result sets on the stand-in anyway.
    } else if (first == "WAITFOR") {
      WaitFor();
    } else if (first == "DECLARE") {
      Refuse("DECLARE outside a procedure-call batch is not known to the translation", s_, 0);
    } else {
      Refuse("statement " + first + " is not known to the translation", s_, 0);
    }
  }

 private:
  struct Limit {
    std::size_t count;  // the Number or Placeholder token of TOP
  };

  std::size_t Close(std::size_t open) const { return static_cast<std::size_t>(s_.match[open]); }

  // Marks TOP of every SELECT in [from, end of statement) for a LIMIT at the end of its own SELECT.
  void PlanSelects(std::size_t from) {
    for (std::size_t i = from; i < t_.size(); ++i) {
      if (!IsWord(t_[i], "SELECT")) continue;
      std::size_t k = i + 1;
      if (k < t_.size() && (IsWord(t_[k], "DISTINCT") || IsWord(t_[k], "ALL"))) ++k;
      const bool top = k < t_.size() && IsWord(t_[k], "TOP");
      std::size_t count = 0, after = k;
      if (top) {
        if (k + 1 >= t_.size()) Refuse("TOP without a count", s_, k);
        if (t_[k + 1].kind == Tok::Number) {
          count = k + 1;
          after = k + 2;
        } else if (IsSymbol(t_[k + 1], "(") && Close(k + 1) == k + 3 &&
                   (t_[k + 2].kind == Tok::Number || t_[k + 2].kind == Tok::Placeholder)) {
          count = k + 2;
          after = k + 4;
        } else {
          Refuse("TOP takes a number or (:placeholder)", s_, k);
        }
        if (after < t_.size() && (IsWord(t_[after], "PERCENT") || IsWord(t_[after], "WITH")))
          Refuse("TOP ... PERCENT and WITH TIES are not known to the translation", s_, k);
        for (std::size_t j = k; j < after; ++j) skip_[j] = true;
      }
      // The end of this SELECT: the ")" that closes the group it stands in, or the statement's end.
      std::size_t end = t_.size();
      for (std::size_t j = after; j < t_.size(); ++j) {
        if (IsSymbol(t_[j], "(")) {
          j = Close(j);
        } else if (IsSymbol(t_[j], ")")) {
          end = j;
          break;
        } else if (IsWord(t_[j], "INTO")) {
          Refuse("SELECT ... INTO is not known to the translation", s_, j);
        } else if (top && (IsWord(t_[j], "UNION") || IsWord(t_[j], "EXCEPT") || IsWord(t_[j], "INTERSECT"))) {
          Refuse("TOP in a SELECT joined by " + Upper(t_[j].text) + " is not known to the translation", s_,
                 j);
        }
      }
      if (top && !limits_.emplace(end, Limit{count}).second) Refuse("two TOPs end at the same place", s_, k);
    }
  }

  void EmitLimit(std::size_t at) {
    const auto it = limits_.find(at);
    if (it == limits_.end()) return;
    w_.Text("LIMIT");
    const auto& count = t_[it->second.count];
    if (count.kind == Tok::Placeholder)
      w_.Param(SigilName(count));
    else
      w_.Text(count.text);
  }

  // Emits tokens [from, to) one by one.
  void Emit(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      EmitLimit(i);
      if (!skip_[i]) i = Token(i);
    }
    EmitLimit(to);
  }

  // A statement that needs no more than token-by-token translation.
  void Plain(std::size_t from) {
    PlanSelects(from);
    Emit(from, t_.size());
  }

  // Emits the token at `i` (and whatever belongs to it); answers the index of the last token used.
  std::size_t Token(std::size_t i) {
    const auto& t = t_[i];
    const bool callFollows = i + 1 < t_.size() && IsSymbol(t_[i + 1], "(");
    switch (t.kind) {
      case Tok::Word: {
        const auto upper = Upper(t.text);
        if (In(kPostgresOnly, upper)) Refuse("PostgreSQL syntax " + upper + " (not T-SQL)", s_, i);
        if (In(kOutsideSubset, upper)) Refuse(upper + " is not known to the translation", s_, i);
        if (upper == "TOP") Refuse("TOP outside SELECT is not known to the translation", s_, i);
        if (upper == "LIKE") {
          w_.Text("ILIKE");
          return i;
        }
        if (callFollows && upper == "CAST") return Cast(i);
        if (callFollows && !In(kKeywordsBeforeParen, upper)) {
          const bool tableName = i > 0 && IsWord(t_[i - 1], "INTO");
          if (!tableName && !In(kFunctions, upper) && !IsDatabaseRoutine(upper))
            Refuse("function " + upper + " is not known to the translation", s_, i);
          w_.Text(t.text);
          if (!tableName) w_.Glue();
          return i;
        }
        w_.Text(t.text);
        return i;
      }
      case Tok::Bracketed:
        w_.Text(QuotedLower(Unquote(t)));
        return i;
      case Tok::String:
        w_.Text(t.national ? t.text.substr(1) : t.text);
        return i;
      case Tok::Number:
        w_.Text(t.text);
        return i;
      case Tok::Placeholder:
        w_.Param(SigilName(t));
        return i;
      case Tok::Variable:
        if (EqualsIgnoreCase(t.text, "@@SPID")) {
          w_.Text("pg_backend_pid()");
          return i;
        }
        Refuse("variable " + std::string(t.text) + " outside a procedure-call batch", s_, i);
      case Tok::TempName:
        w_.Text(TempTable(i));
        return i;
      case Tok::Symbol:
        if (!In(kSymbols, t.text))
          Refuse("operator " + std::string(t.text) + " is not known to the translation", s_, i);
        w_.Text(t.text);
        return i;
      case Tok::Space:
        return i;
    }
    return i;
  }

  std::string TempTable(std::size_t i) const {
    if (t_[i].text.starts_with("##"))
      Refuse("global temporary tables (##) are not known to the translation", s_, i);
    return QuotedLower(t_[i].text);
  }

  // CAST(expression AS type).
  std::size_t Cast(std::size_t i) {
    const auto close = Close(i + 1);
    std::size_t as = close;
    for (std::size_t j = i + 2; j < close; ++j) {
      if (IsSymbol(t_[j], "("))
        j = Close(j);
      else if (IsWord(t_[j], "AS"))
        as = j;
    }
    if (as == close) Refuse("CAST without AS", s_, i);
    w_.Text("CAST");
    w_.Glue();
    w_.Text("(");
    Emit(i + 2, as);
    w_.Text("AS");
    std::size_t next = 0;
    w_.Text(MapType(s_, as + 1, next));
    if (next != close) Refuse("CAST ends after its type", s_, next);
    w_.Text(")");
    return close;
  }

  void Insert() {
    if (t_.size() < 3 || !IsWord(t_[1], "INTO")) Refuse("INSERT must be written INSERT INTO table", s_, 0);
    std::size_t i = 3;
    while (i + 1 < t_.size() && IsSymbol(t_[i], ".")) i += 2;  // schema-qualified target
    if (i < t_.size() && IsSymbol(t_[i], "(")) i = Close(i) + 1;
    if (i < t_.size() && (IsWord(t_[i], "EXEC") || IsWord(t_[i], "EXECUTE"))) {
      Emit(0, i);
      ExecRows(i + 1);
      return;
    }
    if (i >= t_.size() || !(IsWord(t_[i], "SELECT") || IsWord(t_[i], "VALUES")))
      Refuse("INSERT takes SELECT, VALUES or EXEC", s_, i);
    Plain(0);
  }

  // "name @A = value, ..." from `i`: the procedure's rows, as its function's rows.
  void ExecRows(std::size_t i) {
    if (i >= t_.size()) Refuse("EXEC without a procedure", s_, 0);
    std::size_t nameEnd = i + 1;
    while (nameEnd + 1 < t_.size() && IsSymbol(t_[nameEnd], ".")) nameEnd += 2;
    w_.Text("SELECT * FROM");
    Emit(i, nameEnd);
    w_.Glue();
    w_.Text("(");
    std::size_t args = nameEnd;
    // "name;1" is the procedure itself: the stand-in keeps no other numbers of a procedure.
    if (args + 1 < t_.size() && IsSymbol(t_[args], ";")) {
      if (t_[args + 1].text != "1") Refuse("only procedure number 1 is known", s_, args);
      args += 2;
    }
    // Values by position first, then by name ("@name = value"), as SQL Server takes them.
    bool first = true;
    bool named = false;
    for (std::size_t j = args; j < t_.size();) {
      if (!first) {
        if (!IsSymbol(t_[j], ",")) Refuse("procedure arguments are separated by commas", s_, j);
        ++j;
      }
      const bool byName = j + 1 < t_.size() && t_[j].kind == Tok::Variable && IsSymbol(t_[j + 1], "=");
      if (named && !byName) Refuse("after an argument written @name = value, every one is", s_, j);
      named = byName;
      const auto from = byName ? j + 2 : j;
      const auto end = ValueEnd(from);
      if (end < t_.size() && IsWord(t_[end], "OUTPUT"))
        Refuse("OUTPUT arguments belong in a procedure-call batch", s_, end);
      if (!first) w_.Text(",");
      if (byName) w_.Text(ToLowerAscii(SigilName(t_[j])) + " =>");
      Emit(from, end);
      first = false;
      j = end;
    }
    w_.Text(")");
  }

  // The end of a single value from `i`: a literal, a placeholder, a variable, NULL or a signed number.
  std::size_t ValueEnd(std::size_t i) const {
    if (i < t_.size() && (IsSymbol(t_[i], "-") || IsSymbol(t_[i], "+"))) ++i;
    if (i >= t_.size()) Refuse("a value was expected", s_, i - 1);
    const auto kind = t_[i].kind;
    const bool single = kind == Tok::Number || kind == Tok::String || kind == Tok::Placeholder ||
                        kind == Tok::Variable || IsWord(t_[i], "NULL");
    if (!single) Refuse("a single value was expected", s_, i);
    return i + 1;
  }

  // Column definitions between "(" at `open` and its ")": name type [IDENTITY(s,i)] [NULL | NOT NULL]
  // [DEFAULT value].
  void ColumnDefinition(std::size_t from, std::size_t to) {
    if (from >= to) Refuse("an empty column definition", s_, from);
    if (t_[from].kind != Tok::Word && t_[from].kind != Tok::Bracketed) Refuse("a column name", s_, from);
    Emit(from, from + 1);
    std::size_t i = 0;
    w_.Text(MapType(s_, from + 1, i));
    while (i < to) {
      if (IsWord(t_[i], "IDENTITY")) {
        std::string seed = "1", step = "1";
        if (i + 1 < to && IsSymbol(t_[i + 1], "(")) {
          const auto close = Close(i + 1);
          if (close != i + 5 || t_[i + 2].kind != Tok::Number || t_[i + 4].kind != Tok::Number)
            Refuse("IDENTITY takes (seed, step)", s_, i);
          seed = t_[i + 2].text;
          step = t_[i + 4].text;
          i = close + 1;
        } else {
          ++i;
        }
        w_.Text("GENERATED ALWAYS AS IDENTITY (START WITH " + seed + " INCREMENT BY " + step + ")");
      } else if (IsWord(t_[i], "NOT") && i + 1 < to && IsWord(t_[i + 1], "NULL")) {
        w_.Text("NOT NULL");
        i += 2;
      } else if (IsWord(t_[i], "NULL")) {
        w_.Text("NULL");
        ++i;
      } else if (IsWord(t_[i], "DEFAULT")) {
        const auto end = ValueEnd(i + 1);
        w_.Text("DEFAULT");
        Emit(i + 1, end);
        i = end;
      } else {
        Refuse("column option " + Upper(t_[i].text) + " is not known to the translation", s_, i);
      }
    }
  }

  void CreateTempTable() {
    if (t_.size() < 4 || !IsWord(t_[1], "TABLE") || t_[2].kind != Tok::TempName || !IsSymbol(t_[3], "("))
      Refuse("CREATE is only known as CREATE TABLE #name (...)", s_, 0);
    const auto close = Close(3);
    if (close + 1 != t_.size()) Refuse("CREATE TABLE ends after its columns", s_, close + 1);
    w_.Text("CREATE TEMPORARY TABLE");
    w_.Text(TempTable(2));
    w_.Text("(");
    std::size_t start = 4;
    for (std::size_t i = 4; i <= close; ++i) {
      if (i < close && IsSymbol(t_[i], "(")) {
        i = Close(i);
        continue;
      }
      if (i == close || IsSymbol(t_[i], ",")) {
        if (start > 4) w_.Text(",");
        ColumnDefinition(start, i);
        start = i + 1;
      }
    }
    w_.Text(")");
  }

  void AlterTempTable() {
    if (t_.size() < 5 || !IsWord(t_[1], "TABLE") || t_[2].kind != Tok::TempName)
      Refuse("ALTER is only known as ALTER TABLE #name ...", s_, 0);
    w_.Text("ALTER TABLE");
    w_.Text(TempTable(2));
    if (IsWord(t_[3], "DROP") && IsWord(t_[4], "COLUMN") && t_.size() == 6) {
      w_.Text("DROP COLUMN");
      Emit(5, 6);
    } else if (IsWord(t_[3], "ADD")) {
      w_.Text("ADD COLUMN");
      ColumnDefinition(4, t_.size());
    } else {
      Refuse("ALTER TABLE is only known with ADD column or DROP COLUMN name", s_, 3);
    }
  }

  void DropTempTable() {
    std::size_t i = 2;
    if (t_.size() > 3 && IsWord(t_[2], "IF") && IsWord(t_[3], "EXISTS")) i = 4;
    if (t_.size() != i + 1 || !IsWord(t_[1], "TABLE") || t_[i].kind != Tok::TempName)
      Refuse("DROP is only known as DROP TABLE [IF EXISTS] #name", s_, 0);
    w_.Text(i == 4 ? "DROP TABLE IF EXISTS" : "DROP TABLE");
    w_.Text(TempTable(i));
  }

  // WAITFOR DELAY 'hh:mm:ss[.fff]', less than a day as SQL Server requires.
  void WaitFor() {
    if (t_.size() != 3 || !IsWord(t_[1], "DELAY") || t_[2].kind != Tok::String)
      Refuse("WAITFOR is only known as WAITFOR DELAY 'hh:mm:ss'", s_, 0);
    const auto seconds = DelaySeconds(Unquote(t_[2]));
    if (!seconds) Refuse("a delay written hh:mm:ss[.fff], less than 24 hours", s_, 2);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *seconds);
    w_.Text(std::string("DO $$BEGIN PERFORM pg_sleep(") + text + "); END$$");
  }

  // The seconds of a delay written hh:mm:ss[.fff] (hours 0-23, one or two digits each part, at most
  // three of fraction); nothing for any other text.
  static std::optional<double> DelaySeconds(std::string_view text) {
    int parts[3] = {};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      const auto from = at;
      while (at < text.size() && at - from < 3 && text[at] >= '0' && text[at] <= '9')
        parts[i] = parts[i] * 10 + (text[at++] - '0');
      if (at == from || at - from > 2) return std::nullopt;
      if (i < 2 && (at == text.size() || text[at++] != ':')) return std::nullopt;
    }
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
      const auto from = ++at;
      for (double scale = 0.1; at < text.size() && text[at] >= '0' && text[at] <= '9'; scale /= 10)
        fraction += (text[at++] - '0') * scale;
      if (at == from || at - from > 3) return std::nullopt;
    }
    if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    return parts[0] * 3600.0 + parts[1] * 60.0 + parts[2] + fraction;
  }

  const Statement& s_;
  const std::vector<tsql::Token>& t_;
  Writer& w_;
  std::vector<bool> skip_;
  std::map<std::size_t, Limit> limits_;  // LIMIT to write before this token (or at the end)
};

// ---- The procedure-call batch.
//   [SET NOCOUNT ON;] DECLARE @RETURN_VALUE int[, @v type [= value]]...;
//   EXEC @RETURN_VALUE = name @A = value, @B = @v OUTPUT, ...;
//   SELECT @RETURN_VALUE AS RETURN_VALUE[, @v AS [B]]...
// becomes
//   SELECT * FROM name(a => value, b => CAST(value of @v AS its type), ...);
//   SELECT CAST(tsql_take('return_value') AS integer) AS RETURN_VALUE, CAST(tsql_take('b') AS type) AS "b"
// The stand-in's procedure is a function that returns the rows the procedure produces (none for
// most) and leaves its result code and out values with tsql_out; pure out parameters take no
// argument. So the results arrive as SQL Server sends them: the rows, then the closing SELECT.

struct Declared {
  std::size_t from = 0, to = 0;  // initial value tokens, empty when none
  std::string type;              // in PostgreSQL
};

bool IsCallBatch(const std::vector<Statement>& batch) {
  std::size_t i = 0;
  if (i < batch.size() && IsWord(batch[i].tokens[0], "SET")) ++i;
  return i < batch.size() && IsWord(batch[i].tokens[0], "DECLARE");
}

PreparedSql CallBatch(const std::vector<Statement>& batch) {
  std::size_t at = 0;
  if (IsWord(batch[0].tokens[0], "SET")) {
    const auto& t = batch[0].tokens;
    if (t.size() != 3 || !IsWord(t[1], "NOCOUNT")) Refuse("SET other than SET NOCOUNT", batch[0], 0);
    ++at;
  }
  if (batch.size() != at + 3) throw SqlRefused("a procedure-call batch is DECLARE; EXEC; SELECT");
  const auto& decl = batch[at];
  const auto& exec = batch[at + 1];
  const auto& select = batch[at + 2];

  // DECLARE @RETURN_VALUE int, @v type [= value], ...
  std::map<std::string, Declared> vars;
  {
    const auto& t = decl.tokens;
    std::size_t i = 1;
    while (i < t.size()) {
      if (t[i].kind != Tok::Variable) Refuse("DECLARE @name type", decl, i);
      const auto name = ToLowerAscii(t[i].text);
      std::size_t next = 0;
      Declared d;
      d.type = MapType(decl, i + 1, next);
      if (next < t.size() && IsSymbol(t[next], "=")) {
        d.from = next + 1;
        d.to = next + 2;
        if (d.from < t.size() && (IsSymbol(t[d.from], "-") || IsSymbol(t[d.from], "+"))) ++d.to;
        next = d.to;
      }
      vars[name] = d;
      if (next < t.size() && !IsSymbol(t[next], ","))
        Refuse("DECLARE items are separated by commas", decl, next);
      i = next + 1;
    }
  }
  const auto result = vars.find("@return_value");
  if (result == vars.end() || result->second.to != 0)
    Refuse("a procedure-call batch declares @RETURN_VALUE int", decl, 0);

  // EXEC @RETURN_VALUE = name @A = value [OUTPUT], ...
  const auto& e = exec.tokens;
  if (e.size() < 4 || !(IsWord(e[0], "EXEC") || IsWord(e[0], "EXECUTE")) ||
      !EqualsIgnoreCase(e[1].text, "@RETURN_VALUE") || !IsSymbol(e[2], "="))
    Refuse("EXEC @RETURN_VALUE = procedure", exec, 0);
  std::size_t nameEnd = 4;
  while (nameEnd + 1 < e.size() && IsSymbol(e[nameEnd], ".")) nameEnd += 2;

  Writer w;
  w.Text("SELECT * FROM");
  for (std::size_t i = 3; i < nameEnd; ++i)
    w.Text(e[i].kind == Tok::Bracketed ? QuotedLower(Unquote(e[i])) : std::string(e[i].text));
  w.Glue();
  w.Text("(");
  std::map<std::string, std::string> outs;  // variable -> parameter
  bool first = true;
  auto emitValue = [&](const Statement& s, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const auto& v = s.tokens[k];
      if (v.kind == Tok::Placeholder)
        w.Param(SigilName(v));
      else if (v.kind == Tok::String && v.national)
        w.Text(v.text.substr(1));
      else if (v.kind == Tok::Number || v.kind == Tok::String || IsWord(v, "NULL") || IsSymbol(v, "-") ||
               IsSymbol(v, "+"))
        w.Text(v.text);
      else
        Refuse("a procedure argument must be a single value", s, k);
    }
  };
  for (std::size_t i = nameEnd; i < e.size();) {
    if (i != nameEnd) {
      if (!IsSymbol(e[i], ",")) Refuse("procedure arguments are separated by commas", exec, i);
      ++i;
    }
    if (i + 2 >= e.size() || e[i].kind != Tok::Variable || !IsSymbol(e[i + 1], "="))
      Refuse("procedure arguments are written @name = value", exec, i);
    const auto param = ToLowerAscii(SigilName(e[i]));
    std::size_t end = i + 3;
    if (IsSymbol(e[i + 2], "-") || IsSymbol(e[i + 2], "+")) ++end;
    const bool output = end < e.size() && IsWord(e[end], "OUTPUT");
    if (e[i + 2].kind == Tok::Variable) {
      const auto var = vars.find(ToLowerAscii(e[i + 2].text));
      if (var == vars.end()) Refuse("variable not declared", exec, i + 2);
      if (!output) Refuse("a variable argument must be OUTPUT", exec, i + 2);
      outs[var->first] = param;
      if (var->second.to != 0) {
        // The value as the variable holds it: converted to its declared type.
        if (!first) w.Text(",");
        w.Text(param + " => CAST(");
        emitValue(decl, var->second.from, var->second.to);
        w.Text("AS " + var->second.type + ")");
        first = false;
      }
    } else {
      if (output) Refuse("OUTPUT needs a variable", exec, end);
      if (!first) w.Text(",");
      w.Text(param + " =>");
      emitValue(exec, i + 2, end);
      first = false;
    }
    i = output ? end + 1 : end;
  }
  w.Text(")");

  // SELECT @RETURN_VALUE AS RETURN_VALUE, @v AS [B], ...: each out value under its parameter's name,
  // taken from where the procedure's function left it (tsql_take clears it for the next call).
  const auto& t = select.tokens;
  if (t.size() < 4 || !IsWord(t[0], "SELECT") || !EqualsIgnoreCase(t[1].text, "@RETURN_VALUE") ||
      !IsWord(t[2], "AS") || !IsWord(t[3], "RETURN_VALUE"))
    Refuse("the call's SELECT begins @RETURN_VALUE AS RETURN_VALUE", select, 0);
  w.EndStatement();
  w.Text("SELECT CAST(tsql_take('return_value') AS integer) AS RETURN_VALUE");
  for (std::size_t i = 4; i < t.size(); i += 4) {
    if (i + 3 >= t.size() || !IsSymbol(t[i], ",") || t[i + 1].kind != Tok::Variable ||
        !IsWord(t[i + 2], "AS"))
      Refuse("the call's SELECT lists @v AS [parameter]", select, i);
    const auto var = ToLowerAscii(t[i + 1].text);
    const auto out = outs.find(var);
    const auto alias = t[i + 3].kind == Tok::Bracketed ? Unquote(t[i + 3]) : std::string(t[i + 3].text);
    if (out == outs.end() || !EqualsIgnoreCase(out->second, alias))
      Refuse("each out value is selected under its parameter's name", select, i + 1);
    w.Text(", CAST(tsql_take('" + out->second + "') AS " + vars[var].type + ") AS " + QuotedLower(alias));
  }
  return w.Take();
}

}  // namespace

PreparedSql TranslateToPostgres(const std::vector<Statement>& batch) {
  if (batch.empty()) return {};
  if (IsCallBatch(batch)) return CallBatch(batch);
  Writer w;
  for (const auto& statement : batch) {
    w.EndStatement();
    StatementWriter(statement, w).Run();
  }
  return w.Take();
}

}  // namespace torvik::db::tsql
