#include "direct/page_keys.h"

#include <stdexcept>
#include <unordered_set>

#include "core/text.h"

namespace torvik {

std::string ComparedKey(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return ToLowerAscii(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

PageKeys::PageKeys(const Json& rows, std::string_view member, bool zeroIsNone)
    : member_(member), zeroIsNone_(zeroIsNone) {
  if (!rows.is_array()) return;
  std::unordered_set<std::string> seen;
  for (const auto& row : rows) {
    std::string text = MemberText(row, member_);
    if (text.empty() || (zeroIsNone_ && text == "0")) continue;
    if (!seen.insert(ComparedKey(text)).second) continue;
    if (texts_.size() == kMaxKeys) throw std::length_error("a page refers to more than 2000 records");
    inList_ += (texts_.empty() ? ":K" : ", :K") + std::to_string(texts_.size());
    texts_.push_back(std::move(text));
  }
}

db::SqlParams PageKeys::Params(db::SqlParams more) const {
  db::SqlParams params;
  params.reserve(texts_.size() + more.size());
  for (std::size_t i = 0; i < texts_.size(); ++i) params.emplace_back("K" + std::to_string(i), texts_[i]);
  for (auto& p : more) params.push_back(std::move(p));
  return params;
}

std::string PageKeys::KeyOfRow(const Json& row) const {
  const std::string text = MemberText(row, member_);
  if (text.empty() || (zeroIsNone_ && text == "0")) return {};
  return ComparedKey(text);
}

}  // namespace torvik
