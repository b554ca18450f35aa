#pragma once
// Body compression of the direct service's replies.

#include <string>
#include <string_view>

namespace torvik {

// gzip format (RFC 1952).
std::string GzipCompress(std::string_view data);
// HTTP "deflate": the zlib format (RFC 1950).
std::string DeflateCompress(std::string_view data);

// The "Content-Encoding" to use for an "Accept-Encoding" header: "gzip" when the header contains
// "gzip", else "deflate" when it contains "deflate" (case-sensitive substrings), else empty.
std::string_view ChooseContentEncoding(std::string_view acceptEncoding);

// Compresses `body` in place with the chosen encoding (empty: unchanged).
void CompressBody(std::string& body, std::string_view encoding);

}  // namespace torvik
