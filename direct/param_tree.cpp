/*
 * Turns request JSON into a tree and reads members from it as text, int or double. The readers
 * share FindMember, which ignores the case of names, and accept values of several JSON types.
 * Numeric readers fall back for a missing or null member but throw std::invalid_argument for one
 * they cannot convert.
 */
#include "direct/param_tree.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/text.h"

namespace torvik {

// The result points into `object`, so it lasts only while that value is unchanged. A member
// holding null still yields a pointer, unlike a missing one.
const Json* FindMember(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (const auto& [key, value] : object.items())
    if (EqualsIgnoreCase(key, name)) return &value;
  return nullptr;
}

std::string ValueText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::null:
    case Json::value_t::discarded:
      return {};
    default:
      // The replace handler substitutes invalid UTF-8, where the default one would throw.
      return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::string MemberText(const Json& object, std::string_view name) {
  const Json* v = FindMember(object, name);
  return v ? ValueText(*v) : std::string();
}

ParamTree ParamTree::Parse(std::string_view data) {
  ParamTree tree;
  // The depth cap keeps a hostile "[[[[..." from costing more than its own size.
  bool tooDeep = false;
  // Returning false only discards a value while parsing goes on, so the flag is kept to reject the
  // whole document below rather than accept a pruned tree.
  const auto limit = [&tooDeep](int depth, Json::parse_event_t, Json&) {
    if (depth >= kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  Json parsed = Json::parse(data.begin(), data.end(), limit, /*allow_exceptions=*/false);
  if (!tooDeep && (parsed.is_object() || parsed.is_array())) tree.root_ = std::move(parsed);
  return tree;
}

// The fallback serves a missing member only; one holding null gives an empty string.
std::string ParamTree::GetString(std::string_view name, std::string_view fallback) const {
  const Json* v = Find(name);
  return v ? ValueText(*v) : std::string(fallback);
}

int MemberInt(const Json& object, std::string_view name, int fallback) {
  const Json* v = FindMember(object, name);
  if (!v || v->is_null()) return fallback;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number_integer() || v->is_number_unsigned()) {
    const auto n = v->get<std::int64_t>();
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
      return static_cast<int>(n);
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    // The bounds are one wider than int because the cast drops the fraction: 2147483647.9 gives
    // 2147483647, while 2147483648.0 is refused. NaN fails both comparisons and throws.
    if (d > std::numeric_limits<int>::min() - 1.0 && d < std::numeric_limits<int>::max() + 1.0)
      return static_cast<int>(d);
  } else if (v->is_string()) {
    if (const auto n = ParseInt32(v->get_ref<const std::string&>())) return *n;
  }
  throw std::invalid_argument("'" + LoggedValue(ValueText(*v)) + "' is not a valid integer value");
}

double MemberNumber(const Json& object, std::string_view name, double fallback) {
  const Json* v = FindMember(object, name);
  if (!v || v->is_null()) return fallback;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string())
    if (const auto d = ParseDouble(v->get_ref<const std::string&>())) return *d;
  throw std::invalid_argument("'" + LoggedValue(ValueText(*v)) + "' is not a valid floating point value");
}

}  // namespace torvik
