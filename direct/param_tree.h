#pragma once
// The parameter tree: the request field "data" parsed as JSON, its members found without regard to
// the case of their names.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace torvik {

using Json = nlohmann::ordered_json;

// The member `name` of `object` compared without regard to ASCII case (the first such member), or
// nullptr when `object` is not an object or has no such member.
const Json* FindMember(const Json& object, std::string_view name);

// Text form of a parameter value: a string as it is, a number or boolean as its JSON text, null as
// the empty text, an object or array as its compact JSON text.
std::string ValueText(const Json& value);

// The text of member `name` of `object` (names compared without regard to case); "" when absent.
std::string MemberText(const Json& object, std::string_view name);

// Member `name` of `object` as a whole number, or `fallback` when absent or null. A number is
// truncated, a boolean reads 1 or 0, a text must spell a whole number. Throws std::invalid_argument
// ("'abc' is not a valid integer value") for anything else, which the handler answers as a failure.
int MemberInt(const Json& object, std::string_view name, int fallback = 0);
// Member `name` of `object` as a number, or `fallback` when absent or null: a number as it is, a
// boolean 1 or 0, a text that spells a number. Throws std::invalid_argument ("'abc' is not a valid
// floating point value") for anything else.
double MemberNumber(const Json& object, std::string_view name, double fallback = 0);

class ParamTree {
 public:
  static constexpr int kMaxDepth = 64;  // nesting levels of objects and arrays

  // An empty tree (an empty object).
  ParamTree() = default;

  // Parses `data`. Text that is not a JSON object or array (not JSON at all, a scalar, invalid UTF-8,
  // nested deeper than kMaxDepth) gives the empty tree; never throws for bad input.
  static ParamTree Parse(std::string_view data);

  const Json& Root() const { return root_; }
  bool Empty() const { return root_.empty(); }

  // Member of the root object, ignoring case; nullptr when absent.
  const Json* Find(std::string_view name) const { return FindMember(root_, name); }
  // The member's text form, or `fallback` when absent.
  std::string GetString(std::string_view name, std::string_view fallback = {}) const;
  // The member as a whole number, or `fallback` when absent or null. A number is truncated, a boolean
  // reads 1 or 0, a text must spell a whole number. Throws std::invalid_argument ("'abc' is not a
  // valid integer value") for anything else, which the handler answers as a failure.
  int GetInt(std::string_view name, int fallback = 0) const { return MemberInt(root_, name, fallback); }
  // The member as a number (MemberNumber), or `fallback` when absent or null.
  double GetNumber(std::string_view name, double fallback = 0) const {
    return MemberNumber(root_, name, fallback);
  }

 private:
  Json root_ = Json::object();
};

}  // namespace torvik
