#include "core/token.h"

namespace torvik {

bool TokenMatches(std::string_view expected, std::string_view given) noexcept {
  if (expected.empty()) return false;
  // Every character of `expected` is compared, whatever came before; the differences are gathered
  // in a value the compiler may not skip.
  volatile unsigned char differences = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    differences = differences | (static_cast<unsigned char>(expected[i]) ^ other);
  }
  return differences == 0;
}

}  // namespace torvik
