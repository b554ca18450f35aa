// libFuzzer target for the request decoding: form fields from the query string and the body, the
// eleven direct parameters, and the parameter tree built from "data" (and from the raw body).
//
// Input layout: <query> 0x00 <content type> 0x00 <body>. The request target is "/?" + query. A part
// whose separator is missing is empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "direct/param_tree.h"
#include "direct/request_params.h"

namespace {

using torvik::Json;

constexpr int kMaxWalkNodes = 20000;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct Parts {
  std::string_view query;
  std::string_view contentType;
  std::string_view body;
};

Parts Split(std::string_view in) {
  Parts p;
  const auto first = in.find('\0');
  p.query = in.substr(0, first);
  if (first == std::string_view::npos) return p;
  in.remove_prefix(first + 1);
  const auto second = in.find('\0');
  p.contentType = in.substr(0, second);
  if (second == std::string_view::npos) return p;
  p.body = in.substr(second + 1);
  return p;
}

// Visits every value below `value`, asking each object for a few names and for each of its own keys
// in another case, and taking the text form of every member.
void Walk(const Json& value, int depth, int& nodes) {
  if (++nodes > kMaxWalkNodes) return;
  Check(depth <= torvik::ParamTree::kMaxDepth + 1);
  if (value.is_object()) {
    for (const char* name : {"a", "B", "data", "method", "ListNo", ""}) (void)torvik::FindMember(value, name);
    for (const auto& [key, member] : value.items()) {
      // Looking a key up by itself, in any case, always finds a member (maybe an earlier one).
      Check(torvik::FindMember(value, key) != nullptr);
      Check(torvik::FindMember(value, UpperAscii(key)) != nullptr);
      const std::string text = torvik::ValueText(member);
      if (member.is_string()) Check(text == member.get_ref<const std::string&>());
      if (member.is_null()) Check(text.empty());
      Walk(member, depth + 1, nodes);
    }
  } else if (value.is_array()) {
    Check(torvik::FindMember(value, "a") == nullptr);
    for (const auto& member : value) {
      (void)torvik::ValueText(member);
      Walk(member, depth + 1, nodes);
    }
  } else {
    (void)torvik::ValueText(value);
  }
}

void WalkTree(std::string_view text) {
  const auto tree = torvik::ParamTree::Parse(text);
  const Json& root = tree.Root();
  // Anything that is not an object or an array leaves the empty tree.
  Check(root.is_object() || root.is_array());
  int nodes = 0;
  Walk(root, 0, nodes);
  (void)tree.GetString("a");
  (void)tree.GetString("missing", "fallback");
}

void DecodeRequest(const Parts& parts) {
  std::string target = "/?";
  target.append(parts.query);
  const auto fields = torvik::FormFields::Decode(target, parts.contentType, parts.body);
  for (const char* name : {"method", "METHOD", "data", "stoken", "tenantid", ""}) (void)fields.Find(name);

  for (const auto& [name, value] : torvik::DecodeFormFields(parts.query)) {
    // A decoded field is never longer than its encoded text.
    Check(name.size() <= parts.query.size() && value.size() <= parts.query.size());
  }
  (void)torvik::DecodeFormFields(parts.body);

  try {
    const auto params = torvik::ReadDirectParams(fields);
    if (!fields.Find("data")) Check(params.data == "{}");
    if (!fields.Find("operatorid")) Check(params.operatorid == "00000");
    WalkTree(params.data);
  } catch (const std::invalid_argument&) {
    // An integer parameter that is not a whole number: the request is refused, nothing more.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const Parts parts = Split(in);
  DecodeRequest(parts);
  WalkTree(parts.body);
  return 0;
}
