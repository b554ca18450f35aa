#pragma once
// Decoding the direct service's request parameters.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvik {

// Request fields by lower-cased name: first the body's URL-encoded form fields, then the query
// string's fields, a name given in both places taking the query string's value. Query fields with an
// empty value are skipped. Within one of the two sources the first occurrence of a name counts.
// Values are taken as sent (percent-decoded, "+" read as a blank); a malformed percent sign is kept as
// it is.
class FormFields {
 public:
  // `contentType` decides whether the body holds form fields: it does when the type is absent or
  // names application/x-www-form-urlencoded.
  static FormFields Decode(std::string_view target, std::string_view contentType, std::string_view body);

  // The value of `name` (any case), or nullptr when absent.
  const std::string* Find(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> fields_;
};

// Splits "a=1&b=2" into decoded names and values, in order. The image route reads its own query
// parameters with it.
std::vector<std::pair<std::string, std::string>> DecodeFormFields(std::string_view encoded);

// The eleven parameters every request may carry, with their defaults.
struct DirectParams {
  std::string method;
  int tenantid = 0;
  int tenantappid = 0;
  int tenantoperatorid = 0;
  std::string ctoken;
  std::string stoken;
  std::string deviceid;
  std::string database;
  std::string operatorid = "00000";
  std::string companyid = "00001";
  std::string data = "{}";
};

// Reads the parameters from the fields. A default applies only when a name is absent. Throws
// std::invalid_argument ("'abc' is not a valid integer value") when an integer parameter is present
// but not a whole number (the empty text included).
DirectParams ReadDirectParams(const FormFields& fields);

}  // namespace torvik
