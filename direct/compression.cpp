#include "direct/compression.h"

#include <zlib.h>

#include <stdexcept>

namespace torvik {

namespace {

// windowBits 15 + 16 selects the gzip wrapper, plain 15 the zlib one. Level 1: replies are JSON,
// which compresses well even at the fastest level, and compression is on every reply's path.
std::string Compress(std::string_view data, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const auto produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(produced);
  return out;
}

}  // namespace

std::string GzipCompress(std::string_view data) {
  return Compress(data, 15 + 16);
}
std::string DeflateCompress(std::string_view data) {
  return Compress(data, 15);
}

std::string_view ChooseContentEncoding(std::string_view acceptEncoding) {
  if (acceptEncoding.find("gzip") != std::string_view::npos) return "gzip";
  if (acceptEncoding.find("deflate") != std::string_view::npos) return "deflate";
  return {};
}

void CompressBody(std::string& body, std::string_view encoding) {
  if (encoding == "gzip")
    body = GzipCompress(body);
  else if (encoding == "deflate")
    body = DeflateCompress(body);
}

}  // namespace torvik
