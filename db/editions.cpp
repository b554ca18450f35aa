#include "db/editions.h"

namespace torvik::db {

namespace {

// Six editions and the default. Two editions are known to phones by a sibling's code.
constexpr Edition kEditions[] = {
    {{"VK", ""}, "AccountVK", "AccountVK2", ""},     {{"SP", ""}, "AccountSP", "AccountSP2", ""},
    {{"ST", "SE"}, "AccountST", "AccountST2", "ST"}, {{"FS", ""}, "AccountFS", "AccountFS2", ""},
    {{"CY", "CX"}, "AccountCY", "AccountCY2", "CY"}, {{"PF", ""}, "AccountPF", "AccountPF2", ""},
};
constexpr Edition kDefaultEdition = {{"", ""}, "AccountList", "AccountList2", ""};

}  // namespace

const Edition& EditionOf(std::string_view code) {
  if (!code.empty())
    for (const auto& e : kEditions)
      if (e.codes[0] == code || e.codes[1] == code) return e;
  return kDefaultEdition;
}

std::string ClientVersionOf(std::string_view code) {
  const auto& e = EditionOf(code);
  return std::string(e.clientCode.empty() ? code : e.clientCode);
}

}  // namespace torvik::db
