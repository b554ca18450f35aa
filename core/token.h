#pragma once
// Comparing secrets that requests present: the server's token, a phone's client token.

#include <string_view>

namespace torvik {

// Whether `given` is the secret `expected`. Never for an empty `expected` (a server without a token,
// a session without one, matches nothing). The time taken depends only on the length of `expected`,
// not on where the two differ, so answers tell nothing of the secret's characters.
bool TokenMatches(std::string_view expected, std::string_view given) noexcept;

}  // namespace torvik
