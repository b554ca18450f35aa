/*
 * Replaces one lookup per page row by a single IN query. PageKeys collects the distinct keys and
 * binds them, RowsByKey groups the query's answer, and GiveRowsByKey hands each group to the page
 * rows with that key. Both sides go through ComparedKey, so the match does not depend on case or
 * trailing spaces.
 */
#include "direct/page_keys.h"

#include <stdexcept>
#include <unordered_set>

#include "core/text.h"
#include "direct/record_convert.h"

namespace torvik {

std::string ComparedKey(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return ToLowerAscii(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

PageKeys::PageKeys(const std::vector<std::string>& rowKeys) {
  rowKeys_.reserve(rowKeys.size());
  std::unordered_set<std::string> seen;
  for (const auto& text : rowKeys) {
    auto& key = rowKeys_.emplace_back(text.empty() ? std::string() : ComparedKey(text));
    // Rows without a key and repeats bind no parameter, yet their entry in rowKeys_ stays, so its
    // indexes keep matching the page's rows.
    if (text.empty() || !seen.insert(key).second) continue;
    // Tested before adding: key 2000 is accepted, key 2001 throws.
    if (texts_.size() == kMaxKeys) throw std::length_error("a page refers to more than 2000 records");
    inList_ += (texts_.empty() ? ":K" : ", :K") + std::to_string(texts_.size());
    texts_.push_back(text);
  }
}

PageKeys PageKeys::OfMember(const Json& rows, std::string_view member, bool zeroIsNone) {
  std::vector<std::string> keys;
  if (rows.is_array()) {
    keys.reserve(rows.size());
    for (const auto& row : rows) {
      auto text = MemberText(row, member);
      keys.push_back(zeroIsNone && text == "0" ? std::string() : std::move(text));
    }
  }
  return PageKeys(keys);
}

db::SqlParams PageKeys::Params(db::SqlParams more) const {
  db::SqlParams params;
  params.reserve(texts_.size() + more.size());
  // These names must stay in step with the :K0, :K1 placeholders the constructor writes.
  for (std::size_t i = 0; i < texts_.size(); ++i) params.emplace_back("K" + std::to_string(i), texts_[i]);
  for (auto& p : more) params.push_back(std::move(p));
  return params;
}

std::unordered_map<std::string, Json> RowsByKey(db::IResultSet& result, int keyColumn, int firstColumn) {
  std::unordered_map<std::string, Json> byKey;
  const RowObjectMaker maker(result, firstColumn);
  for (result.First(); !result.Eof(); result.Next()) {
    // A key met for the first time gets a null value, which the next line turns into an array.
    auto& rows = byKey[ComparedKey(result.AsText(keyColumn))];
    if (!rows.is_array()) rows = Json::array();
    maker.Add(result, rows.emplace_back(Json::object()));
  }
  return byKey;
}

// `page` must have the rows, in the same order, that `keys` was built from; rows sharing a key
// each get their own copy.
void GiveRowsByKey(Json& page, const PageKeys& keys, const std::unordered_map<std::string, Json>& byKey,
                   std::string_view member) {
  for (std::size_t i = 0; i < page.size(); ++i)
    if (const auto rows = byKey.find(keys.KeyOfRow(i)); rows != byKey.end())
      page[i][std::string(member)] = rows->second;
}

}  // namespace torvik
