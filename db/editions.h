#pragma once
// Editions of the inventory system: the edition code received at cloud login selects the two
// catalogue tables in "master" that list its account databases, and the code phones know it by.

#include <array>
#include <string>
#include <string_view>

namespace torvik::db {

struct Edition {
  std::array<std::string_view, 2> codes;  // one or two codes; "" for none
  std::string_view firstCatalogue;
  std::string_view secondCatalogue;
  std::string_view clientCode;  // the code phones know; "" for the edition code itself
};

// The edition of `code`; any code not listed (the empty code included) gets the default row.
const Edition& EditionOf(std::string_view code);

// The edition code as phones know it.
std::string ClientVersionOf(std::string_view code);

inline constexpr std::string_view kColourSizeEdition = "VK";

}  // namespace torvik::db
