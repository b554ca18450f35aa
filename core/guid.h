#pragma once
// Unique identifiers: GUID texts and tokens.

#include <string>

namespace torvik {

// A new random (version 4) GUID as text with braces, hyphens and upper-case hexadecimal digits,
// for example {0F8FAD5B-D9CB-469F-A165-70867728950E}. Thread-safe.
std::string NewGuidString();

// A new GUID's 32 hexadecimal digits, upper case, without braces or hyphens. Thread-safe.
std::string CreateToken();

}  // namespace torvik
