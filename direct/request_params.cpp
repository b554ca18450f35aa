/*
 * Decodes URL-encoded request fields and reads the direct service's parameters from them.
 * DecodeFormFields splits and decodes one encoded string, strictly through Boost.URL and, if that
 * refuses the text, leniently by hand. FormFields::Decode runs it over the body and the query and
 * merges both into one map with lower-cased names, where a non-empty query value wins.
 * ReadDirectParams then picks the known names from that map and fills in defaults.
 */
#include "direct/request_params.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>
#include <stdexcept>

#include "core/text.h"

namespace torvik {

namespace urls = boost::urls;

namespace {

// The value of one hex digit in either case, or -1, which callers must test for before computing
// with it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For text that Boost.URL refuses (a stray "%", raw bytes it does not allow): decode what can be
// decoded and keep the rest as sent, so one bad field does not cost the request its other fields.
std::string LenientDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it, as in
      // "100%", falls to the last branch and stays as sent.
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void LenientSplit(std::string_view encoded, std::vector<std::pair<std::string, std::string>>& out) {
  while (!encoded.empty()) {
    const auto amp = encoded.find('&');
    const auto field = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view{} : encoded.substr(amp + 1);
    if (field.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives the value "b=c", and a bare "a" gets an empty
    // value.
    const auto eq = field.find('=');
    out.emplace_back(LenientDecode(field.substr(0, eq)),
                     eq == std::string_view::npos ? std::string{} : LenientDecode(field.substr(eq + 1)));
  }
}

// A missing content type counts as a form. The type is searched for and not compared whole, so a
// suffix such as "; charset=UTF-8" is accepted.
bool IsFormBody(std::string_view contentType) {
  return TrimAscii(contentType).empty() ||
         ToLowerAscii(contentType).find("application/x-www-form-urlencoded") != std::string::npos;
}

// An absent field reads as 0, but one that is present and does not parse throws.
int ReadInt(const FormFields& fields, std::string_view name) {
  const std::string* text = fields.Find(name);
  if (!text) return 0;
  const auto value = ParseInt32(*text);
  if (!value) throw std::invalid_argument("'" + LoggedValue(*text) + "' is not a valid integer value");
  return *value;
}

// The fallback covers absent fields only: "operatorid=" in the body yields "" and not "00000".
std::string ReadText(const FormFields& fields, std::string_view name, std::string_view fallback = {}) {
  const std::string* text = fields.Find(name);
  return text ? *text : std::string(fallback);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DecodeFormFields(std::string_view encoded) {
  std::vector<std::pair<std::string, std::string>> out;
  // Boost.URL 1.81's parse_query measures its input again with strlen, so it gets a NUL-terminated
  // copy (a raw NUL is no valid query character: such text takes the lenient path below anyway).
  const std::string text(encoded);
  const auto parsed = urls::parse_query(text);
  if (!parsed) {
    LenientSplit(encoded, out);
    return out;
  }
  urls::encoding_opts opts;
  // Makes "+" decode to a space, as LenientDecode does, so both paths agree.
  opts.space_as_plus = true;
  for (const auto& p : *parsed) {
    if (p.key.empty() && !p.has_value) continue;  // "a=1&&b=2"
    out.emplace_back(p.key.decode(opts), p.has_value ? p.value.decode(opts) : std::string{});
  }
  return out;
}

FormFields FormFields::Decode(std::string_view target, std::string_view contentType, std::string_view body) {
  FormFields f;
  if (!body.empty() && IsFormBody(contentType)) {
    // try_emplace keeps the first of repeated names: "A=1&a=2" stores 1 under "a".
    for (auto& [name, value] : DecodeFormFields(body))
      f.fields_.try_emplace(ToLowerAscii(name), std::move(value));
  }
  if (const auto q = target.find('?'); q != std::string_view::npos) {
    const auto query = target.substr(q + 1);
    // Collected apart so that the first non-empty query value wins among its repeats and then
    // replaces the body's. With a=1 in the body and "?a=&a=2&a=3" in the target, a ends up as 2.
    std::map<std::string, std::string, std::less<>> fromQuery;
    for (auto& [name, value] : DecodeFormFields(query)) {
      if (!value.empty()) fromQuery.try_emplace(ToLowerAscii(name), std::move(value));
    }
    for (auto& [name, value] : fromQuery) f.fields_[name] = std::move(value);
  }
  return f;
}

// The pointer leads into the map and is valid only while this object lives and keeps the entry.
const std::string* FormFields::Find(std::string_view name) const {
  const auto it = fields_.find(ToLowerAscii(name));
  return it == fields_.end() ? nullptr : &it->second;
}

// The first malformed number among the three ids ends the reading with std::invalid_argument, and
// no parameters are returned.
DirectParams ReadDirectParams(const FormFields& fields) {
  DirectParams p;
  p.method = ReadText(fields, "method");
  p.tenantid = ReadInt(fields, "tenantid");
  p.tenantappid = ReadInt(fields, "tenantappid");
  p.tenantoperatorid = ReadInt(fields, "tenantoperatorid");
  p.ctoken = ReadText(fields, "ctoken");
  p.stoken = ReadText(fields, "stoken");
  p.deviceid = ReadText(fields, "deviceid");
  p.database = ReadText(fields, "database");
  p.operatorid = ReadText(fields, "operatorid", "00000");
  p.companyid = ReadText(fields, "companyid", "00001");
  p.data = ReadText(fields, "data", "{}");
  return p;
}

}  // namespace torvik
