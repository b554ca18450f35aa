#pragma once
// One HTTP request as the direct service's router sees it, and the reply it answers.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvik {

// Views into the server's request buffer; valid for the duration of the call that receives them.
struct DirectHttpRequest {
  std::string_view target;          // path with query, as sent ("/api?method=test")
  std::string_view contentType;     // "Content-Type" header, empty when absent
  std::string_view acceptEncoding;  // "Accept-Encoding" header, empty when absent
  std::string_view body;
};

// A reply; the connection is closed after it. The direct service always answers 200.
struct DirectHttpReply {
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status = 200;
};

}  // namespace torvik
