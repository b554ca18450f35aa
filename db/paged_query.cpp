/*
 * Builds and runs T-SQL for two ways of paging. DirectPageQueryEx runs a totals statement first,
 * takes the row count from it, and feeds that count to PageStatement, whose nested TOP query then
 * fetches the page. RunProcByPage instead stores a statement's rows in a numbered "#" table,
 * optionally filters and renumbers them, and reads one range of numbers followed by a foot row.
 * Both run each of their steps on the caller's one TQuery, and read what they need from a result
 * before sending the next statement.
 */
#include "db/paged_query.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "core/guid.h"
#include "core/text.h"
#include "direct/record_convert.h"

namespace torvik::db {

namespace {

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Parts joined by single blanks, empty parts left out.
std::string Words(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// "A.ID" gives "ID", and a name without a dot is returned whole. Derived tables expose columns
// under their bare names, so the outer levels can't use the original alias.
std::string LastSegment(std::string_view field) {
  const auto dot = field.rfind('.');
  return std::string(dot == std::string_view::npos ? field : field.substr(dot + 1));
}

std::string SecondSegment(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name);
  const auto rest = name.substr(dot + 1);
  return std::string(rest.substr(0, rest.find('.')));
}

// Restarts from the beginning after each removal, so a match formed by closing a gap goes too.
// `what` must not be empty: it would be found at 0 forever without shortening `s`.
void EraseAll(std::string& s, std::string_view what) {
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what)) s.erase(pos, what.size());
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Without group fields the result is empty, which lets Words leave the clause out together with
// its blank.
std::string GroupClause(const PageSelect& s) {
  return s.groupFields.empty() ? std::string() : "GROUP BY " + Join(s.groupFields, ",");
}

}  // namespace

std::vector<std::string> ColumnNamesOf(std::string_view definitions) {
  std::vector<std::string> names;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= definitions.size(); ++i) {
    // The position past the end reads as a comma, so the last definition is closed by the same
    // branch as the others. In "B numeric(18,4)" the inner comma is met at depth 1 and doesn't
    // split.
    const char c = i < definitions.size() ? definitions[i] : ',';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      const auto def = TrimAscii(definitions.substr(start, i - start));
      if (!def.empty()) names.emplace_back(def.substr(0, def.find_first_of(" \t\r\n")));
      start = i + 1;
    }
  }
  return names;
}

// Sums in two levels: the inner SELECT gives one row per group, the outer adds those up and counts
// them. Two groups with "A.Qty Qty" sums of 3 and 5 give Qty 8 and TotalNum 2. The outer ISNULL is
// needed as well, because SUM over no groups is NULL.
std::string TotalsStatement(const PageSelect& select, const std::vector<std::string>& totals) {
  std::vector<std::string> inner, outer;
  for (const auto& item : totals) {
    if (item.empty()) continue;
    // The first blank ends the expression, so the expression itself must contain none; the outer
    // level can refer to it only through the alias.
    const auto blank = item.find(' ');
    const std::string expr = item.substr(0, blank);
    const std::string alias = blank == std::string::npos ? std::string() : item.substr(blank + 1);
    inner.push_back("ISNULL(SUM(" + expr + "),0) " + alias);
    outer.push_back("ISNULL(SUM(" + alias + "),0) " + alias);
  }
  // A SELECT list can't be empty and a derived table's column needs a name, hence a named constant
  // when there are no totals.
  if (inner.empty()) inner.emplace_back("1 TotalNum");
  outer.emplace_back("COUNT(1) TotalNum");
  const auto derived =
      Words({"SELECT " + Join(inner, ",") + select.from, select.where, GroupClause(select), select.having});
  return "SELECT " + Join(outer, ",") + " FROM (" + derived + ") A";
}

// The innermost SELECT (ot) takes every row up to the page's end, the middle one (jt) reverses the
// order and keeps the tail, and the outermost joins those keys back to the full rows. With 25 rows
// and size 10, page 1 takes 20 and keeps 11 to 20. The tail is exactly the page only when the
// order fields leave no ties.
PagePlan PageStatement(const PageSelect& select, int pageId, int pageSize, int rowCount) {
  std::vector<std::string> inner, join, middle, forward, reverse;
  for (const auto& id : select.idFields) {
    inner.push_back(id);
    join.push_back(id + "=jt." + LastSegment(id));
    middle.push_back("ot." + LastSegment(id));
  }
  std::string group = GroupClause(select);
  for (const auto& order : select.orderFields) {
    std::string bare = order;
    EraseAll(bare, " DESC");
    EraseAll(bare, " ASC");
    // The middle level sorts by the order columns, so the inner list must carry them. One that is
    // already a key is skipped because a derived table may not have two columns of the same name.
    if (!Contains(select.idFields, bare)) inner.push_back(bare);
    // SQL Server rejects a selected column that is neither grouped nor aggregated, so order
    // columns join an existing GROUP BY.
    if (!group.empty() && !Contains(select.groupFields, bare)) group += "," + bare;
    forward.push_back(order);
    const auto blank = order.find(' ');
    const std::string name = order.substr(0, blank);
    const std::string dir = blank == std::string::npos ? std::string() : order.substr(blank + 1);
    // A missing direction counts as ascending: "A.Code" becomes "ot.Code DESC", and "A.Code DESC"
    // becomes "ot.Code ASC".
    reverse.push_back("ot." + SecondSegment(name) + (dir == "ASC" || dir.empty() ? " DESC" : " ASC"));
  }

  PagePlan plan;
  plan.idSqlA = Join(inner, ",");
  plan.idSqlB = Join(middle, ",");
  plan.joinSql = Join(join, " AND ");
  plan.orderSqlA = Join(forward, ",");
  plan.orderSqlB = Join(reverse, ",");

  // 64 bits throughout: (page + 1) * size overflows 32 bits for page numbers near INT_MAX.
  const long long page = pageId, size = pageSize, rows = rowCount;
  const long long take = (page + 1) * size;
  const long long pageCount = size > 0 ? (rows + size - 1) / size : 0;
  long long length = size;
  // The last page keeps only what remains: 25 rows, size 10, page 2 gives 5. Keeping 10 would
  // reach back to row 16 and repeat half of page 1. Pages past the end get TOP 0.
  if (page + 1 >= pageCount) length = std::max(0LL, rows - page * size);

  // T-SQL accepts ORDER BY inside a derived table only along with TOP, which both inner levels
  // have.
  const auto ot = "SELECT TOP " + std::to_string(take) + " " +
                  Words({plan.idSqlA + select.from, select.where, group, select.having}) + " ORDER BY " +
                  plan.orderSqlA;
  const auto jt = "SELECT TOP " + std::to_string(length) + " " + plan.idSqlB + " FROM (" + ot +
                  ") ot ORDER BY " + plan.orderSqlB;
  // The join promises no order, so the forward order is stated again. The WHERE text appears twice
  // in the statement, and its named placeholders with it.
  plan.sql = Words({select.select + select.from + " INNER JOIN (" + jt + ") jt ON " + plan.joinSql,
                    select.where, group, select.having, "ORDER BY " + plan.orderSqlA});
  return plan;
}

int DirectPageQueryEx(TLog& log, TQuery& pvQuery, const PageSelect& pvSelect, int pvPageId, int pvPageSize,
                      Json& pvTotals) {
  if (pvPageSize < 0) throw std::invalid_argument("每页行数不能小于0：" + std::to_string(pvPageSize));
  if (pvPageId < 0) throw std::invalid_argument("页码不能小于0：" + std::to_string(pvPageId));
  // A page is held in memory twice (rows, then JSON): a phone asking for a whole large table in one
  // page would take the server's memory, so pages are capped and the page count follows the cap.
  pvPageSize = std::min(pvPageSize, kMaxPageSize);

  // The items are copied out first because `pvTotals` is replaced by the result object below.
  // Entries that aren't texts are ignored.
  std::vector<std::string> items;
  if (pvTotals.is_array())
    for (const auto& item : pvTotals)
      if (item.is_string()) items.push_back(item.get<std::string>());

  const auto totalsSql = TotalsStatement(pvSelect, items);
  log.Log(totalsSql);
  pvQuery.Open(totalsSql, pvSelect.params);
  pvTotals = Json::object();
  int rowCount = 0;
  auto& totals = pvQuery.Rows();
  totals.First();
  if (!totals.Eof()) {
    for (int i = 0; i < totals.FieldCount(); ++i) {
      // Lower-casing the names makes the statement's TotalNum match "totalnum", whose value drives
      // the page count and the page statement.
      const auto name = ToLowerAscii(totals.Field(i).name);
      // The number's text: the driver writes a decimal column with its scale ("22480.0000", ".5000").
      pvTotals[name] =
          totals.Field(i).kind == FieldKind::Number ? DecimalText(totals.AsText(i)) : totals.AsText(i);
      if (name == "totalnum") rowCount = static_cast<int>(totals.AsInt64(i));
    }
  }
  // Tested only after the totals have run, so the caller's `pvTotals` already holds them, without
  // "pagenum", when this throws.
  if (pvPageSize == 0) throw std::runtime_error("Division by zero");
  // Rounds up: 25 rows at size 10 give 34 / 10 = 3 pages, and no rows give 0.
  const int pageCount = (rowCount + pvPageSize - 1) / pvPageSize;
  pvTotals["pagenum"] = std::to_string(pageCount);

  const auto plan = PageStatement(pvSelect, pvPageId, pvPageSize, rowCount);
  log.Log("pvSelect:" + pvSelect.select);
  log.Log("pvFrom:" + pvSelect.from);
  log.Log("lvIDSqlB:" + plan.idSqlB);
  log.Log("lvIDSqlA:" + plan.idSqlA);
  log.Log("lvOrderSqlA:" + plan.orderSqlA);
  log.Log("lvOrderSqlB:" + plan.orderSqlB);
  log.Log("pvWhere:" + pvSelect.where);
  log.Log("lvJoinSql:" + plan.joinSql);
  log.Log("lvSql:" + plan.sql);
  return pvQuery.Open(plan.sql, pvSelect.params);
}

namespace {

// Texts of the table and foot callbacks begin with a comma; a text without one is taken as meant.
std::string AfterComma(std::string_view text) {
  const auto trimmed = TrimAscii(text);
  if (trimmed.empty()) return {};
  return trimmed.front() == ',' ? std::string(trimmed) : ", " + std::string(trimmed);
}

// The work table lives for one call: dropped when the call ends, whether it succeeded or not.
class WorkTable {
 public:
  // A "#" table belongs to its connection, so each later step must reach the same one. The token
  // gives each call a table name of its own.
  WorkTable(TQuery& query, std::string_view columns) : query_(query), name_("#T_" + CreateToken()) {
    // A batch of its own, without parameters: see the header.
    query_.Execute("CREATE TABLE " + name_ + " (ID int IDENTITY(1,1) NOT NULL" + AfterComma(columns) + ")");
    created_ = true;
  }
  // May run while another exception unwinds, where a second one would end the process; so a failed
  // DROP is swallowed.
  ~WorkTable() {
    if (!created_) return;
    try {
      query_.Execute("DROP TABLE " + name_);
    } catch (const std::exception&) {
      // The table goes with its connection; a connection that failed is not lent again.
    }
  }
  WorkTable(const WorkTable&) = delete;
  WorkTable& operator=(const WorkTable&) = delete;

  const std::string& Name() const { return name_; }
  // The flag is cleared first so that the destructor doesn't try again after a failed DROP. Unlike
  // there, the failure reaches the caller.
  void Drop() {
    created_ = false;
    query_.Execute("DROP TABLE " + name_);
  }

 private:
  TQuery& query_;
  std::string name_;
  bool created_ = false;
};

}  // namespace

void RunProcByPage(TQuery& pvQuery, int pvPageID, int pvPageSize, const ProcPageCallbacks& callbacks,
                   Json& pvDetail, Json& pvFoot, bool pvOrderChange, const SqlParams& params) {
  // Stays null when the page has no rows; the first row turns it into an array.
  pvDetail = Json();
  std::optional<RowObjectMaker> maker;  // made at the first row: the page is one result
  RunProcByPage(
      pvQuery, pvPageID, pvPageSize, callbacks,
      [&](const IResultSet& row) {
        if (!maker) maker.emplace(row);
        if (!pvDetail.is_array()) pvDetail = Json::array();
        maker->Add(row, pvDetail.emplace_back(Json::object()));
      },
      pvFoot, pvOrderChange, params);
}

void RunProcByPage(TQuery& pvQuery, int pvPageID, int pvPageSize, const ProcPageCallbacks& callbacks,
                   const std::function<void(const IResultSet& row)>& onRow, Json& pvFoot, bool pvOrderChange,
                   const SqlParams& params) {
  // These three texts are fetched before the table exists, so a callback that throws leaves
  // nothing to drop.
  const auto filter = callbacks.setFilter();
  const auto columns = callbacks.setTable();
  const auto statement = callbacks.setStatement();

  WorkTable work(pvQuery, columns);
  const auto& table = work.Name();
  // ID is left out of the column list so that the server numbers the rows. The statement's columns
  // are matched to the list by position, so both must have the same order.
  pvQuery.Execute("INSERT INTO " + table + " (" + Join(ColumnNamesOf(columns), ",") + ") " + statement,
                  params);

  if (!filter.empty()) {
    // "Does not satisfy" includes an unknown (NULL) outcome of the condition.
    pvQuery.Execute(
        "DELETE FROM " + table + " WHERE ID NOT IN (SELECT ID FROM " + table + " WHERE " + filter + ")",
        params);
    // The deletion leaves gaps, while pages are ranges of ID. Adding the column anew numbers the
    // remaining rows from 1: IDs 2, 5 and 9 become 1, 2 and 3.
    pvQuery.Execute("ALTER TABLE " + table + " DROP COLUMN ID; ALTER TABLE " + table +
                    " ADD ID int IDENTITY(1,1) NOT NULL");
  }

  // 64 bits: page numbers near INT_MAX must not overflow.
  const long long page = pvPageID, size = pvPageSize;
  long long low = 0, high = 0;
  bool descending = false;
  if (size >= 1 && !pvOrderChange) {
    // IDs start at 1 and pages at 0: page 2 of size 10 is 21 to 30.
    low = page * size + 1;
    high = (page + 1) * size;
  } else if (size >= 1) {
    descending = true;
    long long count = 0;
    if (pvQuery.Open("SELECT COUNT(1) FROM " + table) > 0) {
      auto& rows = pvQuery.Rows();
      rows.First();
      count = rows.AsInt64(0);
    }
    if (count >= 1) {
      // Counts back from the end: of 25 rows at size 10, page 0 is 16 to 25 and page 2 is -4 to 5,
      // which matches the five rows left. An empty table keeps 0 to 0, which no ID matches.
      low = count - (page + 1) * size + 1;
      high = count - page * size;
    }
  }

  std::string select = "SELECT * FROM " + table;
  SqlParams range;
  // The range is bound only when its placeholders are in the text. A size below 1 reads all rows,
  // ascending even with `pvOrderChange`.
  if (size >= 1) {
    select += " WHERE ID BETWEEN :low AND :high";
    range = {{"low", static_cast<std::int64_t>(low)}, {"high", static_cast<std::int64_t>(high)}};
  }
  select += std::string(" ORDER BY ID") + (descending ? " DESC" : " ASC");
  pvQuery.OpenEach(select, range, onRow);

  const auto foot = callbacks.setFoot();
  // Aggregates over the whole filtered table, not just the page. No parameters are passed, so the
  // foot text can't use placeholders.
  pvQuery.Open("SELECT COUNT(1) TotalNum" + AfterComma(foot) + " FROM " + table);
  auto& footRows = pvQuery.Rows();
  footRows.First();
  // An object passed in keeps its other members; anything else is replaced.
  if (!pvFoot.is_object()) pvFoot = Json::object();
  if (!footRows.Eof()) RecordToQJson(footRows, pvFoot);

  // Dropped explicitly so that a failure is thrown; the destructor covers the earlier exits.
  work.Drop();
}

}  // namespace torvik::db
