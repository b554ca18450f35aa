#pragma once
// Reading what the rows of a page refer to with one statement per page instead of one per row: the
// page's distinct keys are bound as parameters of an IN list, and each answered row is matched back
// to the page's rows by its key.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/result_set.h"
#include "db/sql_text.h"
#include "direct/param_tree.h"

namespace torvik {

// A key as the account database compares it: trailing spaces do not count and ASCII letters match
// in either case (the databases' collations are case-insensitive; keys are codes of letters and
// digits).
std::string ComparedKey(std::string_view text);

// The keys of a page's rows and their distinct values, in the order first met.
class PageKeys {
 public:
  // SQL Server takes at most 2,100 parameters in one statement; a page holds at most 1000 rows.
  static constexpr std::size_t kMaxKeys = 2000;

  // `rowKeys`: the key of each row of the page, "" for a row without one. Throws std::length_error
  // past kMaxKeys distinct keys.
  explicit PageKeys(const std::vector<std::string>& rowKeys);
  // The keys of member `member` (name compared without regard to case) of the rows of the array
  // `rows`; "0" is no key when `zeroIsNone`.
  static PageKeys OfMember(const Json& rows, std::string_view member, bool zeroIsNone = false);

  bool Empty() const { return texts_.empty(); }
  // ":K0, :K1, ..." for "... IN (" + InList() + ")".
  const std::string& InList() const { return inList_; }
  // The distinct keys bound as K0, K1, ... followed by `more`.
  db::SqlParams Params(db::SqlParams more = {}) const;
  // The key of row `index` of the page as ComparedKey gives it ("" when it has none).
  const std::string& KeyOfRow(std::size_t index) const { return rowKeys_.at(index); }

 private:
  std::vector<std::string> rowKeys_;  // compared
  std::vector<std::string> texts_;    // distinct, as the rows hold them
  std::string inList_;
};

// The rows of `result`, from the first, grouped by the key in column `keyColumn` (compared as
// ComparedKey gives it): each row an object of the columns from `firstColumn` on, as
// DataSetToQJson makes them, in the order read.
std::unordered_map<std::string, Json> RowsByKey(db::IResultSet& result, int keyColumn, int firstColumn = 0);

// Sets member `member` of each row of `page` to the rows its key has in `byKey`; a row whose key has
// none is left as it is.
void GiveRowsByKey(Json& page, const PageKeys& keys, const std::unordered_map<std::string, Json>& byKey,
                   std::string_view member);

}  // namespace torvik
