#pragma once
// Paging: one page of a SELECT with totals (DirectPageQueryEx), and one page of what a statement
// (as a rule a stored procedure) produces, through a work table (RunProcByPage).

#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "db/sql_pool.h"
#include "direct/param_tree.h"

namespace torvik::db {

// The parts of a SELECT to page. Field lists hold "alias.column" texts; order fields may end in
// " ASC" or " DESC". `params` are the values of the named placeholders the texts refer to.
struct PageSelect {
  std::string select;  // "SELECT <list>", without FROM
  std::string from;    // " FROM <table> A <joins>"
  std::string where;   // "WHERE ..." or empty
  std::string having;  // "HAVING ..." or empty
  std::vector<std::string> idFields;
  std::vector<std::string> orderFields;
  std::vector<std::string> groupFields;
  SqlParams params;
};

// The totals statement (T-SQL) for the totals items ("expression alias" texts).
std::string TotalsStatement(const PageSelect& select, const std::vector<std::string>& totals);

// The texts of the page step.
struct PagePlan {
  std::string idSqlA;     // inner key list
  std::string idSqlB;     // middle key list
  std::string joinSql;    // join condition
  std::string orderSqlA;  // forward order list
  std::string orderSqlB;  // reverse order list
  std::string sql;        // the page statement
};
// The page statement (T-SQL). Counts are computed in 64 bits, so any page number is safe.
PagePlan PageStatement(const PageSelect& select, int pageId, int pageSize, int rowCount);

// The column names of column definitions ("[A] int, B numeric(18,4)", a leading comma allowed), split
// at commas outside parentheses: "[A]", "B".
std::vector<std::string> ColumnNamesOf(std::string_view definitions);

// The most rows one page of DirectPageQueryEx holds; a larger page size counts as this one.
inline constexpr int kMaxPageSize = 1000;

// Opens page `pvPageId` (from 0) of `pvPageSize` rows (at least 1, at most kMaxPageSize) on `pvQuery`
// and answers the page's row count. `pvTotals` comes in as an array of totals items and goes out as
// an object: one text member per total ("22480", "0.5": the number's text, without the column's
// trailing zeros), "totalnum" and "pagenum". Logs the statements as written (never the values). Throws what
// the database throws, std::runtime_error ("Division by zero") for a page size of 0 and std::invalid_argument
// for a negative page size or page number.
int DirectPageQueryEx(TLog& log, TQuery& pvQuery, const PageSelect& pvSelect, int pvPageId, int pvPageSize,
                      Json& pvTotals);

// The four texts RunProcByPage asks for, each called exactly once, in the order filter, table,
// statement, foot. All T-SQL.
struct ProcPageCallbacks {
  // Condition on the work table's columns, or empty.
  std::function<std::string()> setFilter;
  // Column definitions of the work table after ID, beginning with a comma:
  // ",[SelfID] [VARCHAR](25),[Quantity] [numeric] (28, 8)".
  std::function<std::string()> setTable;
  // The statement producing the rows, as a rule "EXEC P_... @A = :a, ...".
  std::function<std::string()> setStatement;
  // Aggregate columns of the foot beginning with a comma (", SUM(SumTo) SumTo"), or empty.
  std::function<std::string()> setFoot;
};

// Fills `pvDetail` with page `pvPageID` of the rows the statement produces (page size below 1: all
// rows; `pvOrderChange`: pages counted from the last row, each in descending order) and `pvFoot`
// with "totalnum" and the foot's aggregates. `params` bind the statement's and filter's
// placeholders. The work table "#T_<token>" is created by a batch of its own (a "#" table created
// together with bound parameters would not outlive its batch on SQL Server) and dropped at the end,
// also when a step fails.
void RunProcByPage(TQuery& pvQuery, int pvPageID, int pvPageSize, const ProcPageCallbacks& callbacks,
                   Json& pvDetail, Json& pvFoot, bool pvOrderChange, const SqlParams& params = {});

// The same, handing the page's rows to `onRow` one at a time (the cursor is valid during the call
// only) instead of collecting them: for pages of every row.
void RunProcByPage(TQuery& pvQuery, int pvPageID, int pvPageSize, const ProcPageCallbacks& callbacks,
                   const std::function<void(const IResultSet& row)>& onRow, Json& pvFoot, bool pvOrderChange,
                   const SqlParams& params = {});

}  // namespace torvik::db
