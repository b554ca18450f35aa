#include "db/paged_query.h"

#include <algorithm>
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

void EraseAll(std::string& s, std::string_view what) {
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what)) s.erase(pos, what.size());
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string GroupClause(const PageSelect& s) {
  return s.groupFields.empty() ? std::string() : "GROUP BY " + Join(s.groupFields, ",");
}

}  // namespace

std::string TotalsStatement(const SqlDialect& dialect, const PageSelect& select,
                            const std::vector<std::string>& totals) {
  std::vector<std::string> inner, outer;
  for (const auto& item : totals) {
    if (item.empty()) continue;
    const auto blank = item.find(' ');
    const std::string expr = item.substr(0, blank);
    const std::string alias = blank == std::string::npos ? std::string() : item.substr(blank + 1);
    inner.push_back(dialect.IsNull("SUM(" + expr + ")", "0") + " " + alias);
    outer.push_back(dialect.IsNull("SUM(" + alias + ")", "0") + " " + alias);
  }
  if (inner.empty()) inner.emplace_back("1 TotalNum");
  outer.emplace_back("COUNT(1) TotalNum");
  const auto derived =
      Words({"SELECT " + Join(inner, ",") + select.from, select.where, GroupClause(select), select.having});
  return "SELECT " + Join(outer, ",") + " FROM (" + derived + ") A";
}

PagePlan PageStatement(const SqlDialect& dialect, const PageSelect& select, int pageId, int pageSize,
                       int rowCount) {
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
    if (!Contains(select.idFields, bare)) inner.push_back(bare);
    if (!group.empty() && !Contains(select.groupFields, bare)) group += "," + bare;
    forward.push_back(order);
    const auto blank = order.find(' ');
    const std::string name = order.substr(0, blank);
    const std::string dir = blank == std::string::npos ? std::string() : order.substr(blank + 1);
    reverse.push_back("ot." + SecondSegment(name) + (dir == "ASC" || dir.empty() ? " DESC" : " ASC"));
  }

  PagePlan plan;
  plan.idSqlA = Join(inner, ",");
  plan.idSqlB = Join(middle, ",");
  plan.joinSql = Join(join, " AND ");
  plan.orderSqlA = Join(forward, ",");
  plan.orderSqlB = Join(reverse, ",");

  const long long take = static_cast<long long>(pageId + 1) * pageSize;
  const int pageCount = pageSize > 0 ? (rowCount + pageSize - 1) / pageSize : 0;
  long long length = pageSize;
  if (pageId + 1 >= pageCount) length = std::max(0LL, rowCount - static_cast<long long>(pageId) * pageSize);

  const auto ot = dialect.SelectTop(
      take, Words({plan.idSqlA + select.from, select.where, group, select.having}), plan.orderSqlA);
  const auto jt = dialect.SelectTop(length, plan.idSqlB + " FROM (" + ot + ") ot", plan.orderSqlB);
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

  std::vector<std::string> items;
  if (pvTotals.is_array())
    for (const auto& item : pvTotals)
      if (item.is_string()) items.push_back(item.get<std::string>());

  const auto totalsSql = TotalsStatement(pvQuery.Dialect(), pvSelect, items);
  log.Log(totalsSql);
  pvQuery.Open(totalsSql, pvSelect.params);
  pvTotals = Json::object();
  int rowCount = 0;
  auto& totals = pvQuery.Rows();
  totals.First();
  if (!totals.Eof()) {
    for (int i = 0; i < totals.FieldCount(); ++i) {
      const auto name = ToLowerAscii(totals.Field(i).name);
      pvTotals[name] = totals.AsText(i);
      if (name == "totalnum") rowCount = static_cast<int>(totals.AsInt64(i));
    }
  }
  if (pvPageSize == 0) throw std::runtime_error("Division by zero");
  const int pageCount = (rowCount + pvPageSize - 1) / pvPageSize;
  pvTotals["pagenum"] = std::to_string(pageCount);

  const auto plan = PageStatement(pvQuery.Dialect(), pvSelect, pvPageId, pvPageSize, rowCount);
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

void RunProcByPage(TQuery& pvQuery, int pvPageID, int pvPageSize, const ProcPageCallbacks& callbacks,
                   Json& pvDetail, Json& pvFoot, bool pvOrderChange, const SqlParams& params) {
  const auto& dialect = pvQuery.Dialect();
  pvDetail = Json();
  const auto table = dialect.WorkTableName(CreateToken());
  const auto filter = callbacks.setFilter();
  const auto columns = callbacks.setTable();
  const auto statement = callbacks.setStatement();

  pvQuery.Execute(dialect.CreateWorkTable(table, columns) + "; INSERT INTO " + table + " (" +
                      Join(ColumnNamesOf(columns), ",") + ") " + statement,
                  params);

  if (!filter.empty()) {
    // "Does not satisfy" includes an unknown (NULL) outcome of the condition.
    pvQuery.Execute(
        "DELETE FROM " + table + " WHERE ID NOT IN (SELECT ID FROM " + table + " WHERE " + filter + ")",
        params);
    pvQuery.Execute(dialect.RenumberWorkTable(table));
  }

  long long low = 0, high = 0;
  bool descending = false;
  if (pvPageSize >= 1 && !pvOrderChange) {
    low = static_cast<long long>(pvPageID) * pvPageSize + 1;
    high = static_cast<long long>(pvPageID + 1) * pvPageSize;
  } else if (pvPageSize >= 1) {
    descending = true;
    long long count = 0;
    if (pvQuery.Open("SELECT COUNT(1) FROM " + table) > 0) {
      auto& rows = pvQuery.Rows();
      rows.First();
      count = rows.AsInt64(0);
    }
    if (count >= 1) {
      low = count - static_cast<long long>(pvPageID + 1) * pvPageSize + 1;
      high = count - static_cast<long long>(pvPageID) * pvPageSize;
    }
  }

  std::string page = "SELECT * FROM " + table;
  SqlParams range;
  if (pvPageSize >= 1) {
    page += " WHERE ID BETWEEN :low AND :high";
    range = {{"low", static_cast<std::int64_t>(low)}, {"high", static_cast<std::int64_t>(high)}};
  }
  page += std::string(" ORDER BY ID") + (descending ? " DESC" : " ASC");
  pvQuery.Open(page, range);
  DataSetToQJson(pvQuery.Rows(), pvDetail);

  const auto foot = callbacks.setFoot();
  pvQuery.Open("SELECT COUNT(1) TotalNum" + (foot.empty() ? std::string() : ", " + foot) + " FROM " + table);
  auto& footRows = pvQuery.Rows();
  footRows.First();
  if (!pvFoot.is_object()) pvFoot = Json::object();
  if (!footRows.Eof()) RecordToQJson(footRows, pvFoot);

  pvQuery.Execute(dialect.DropWorkTable(table));
}

}  // namespace torvik::db
