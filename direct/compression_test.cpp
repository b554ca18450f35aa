/*
 * Checks which encoding is chosen for a header, and that compressed text inflates back unchanged
 * with the leading bytes of its format.
 */
#include "direct/compression.h"

#include <gtest/gtest.h>

#include "testkit/http_client.h"

namespace torvik {
namespace {

TEST(ChooseContentEncoding, GzipBeforeDeflateCaseSensitive) {
  struct Case {
    const char* header;
    const char* expected;
  } cases[] = {
      {"gzip, deflate", "gzip"},
      {"deflate, gzip", "gzip"},
      {"deflate", "deflate"},
      {"GZIP", ""},
      {"br", ""},
      {"", ""},
      {"x-gzip", "gzip"},
  };
  // The streamed header names the failing row, since all rows share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(ChooseContentEncoding(c.header), c.expected) << c.header;
}

TEST(Compression, RoundTripsInTheirFormats) {
  const std::string text = "{\"msg\":\"调用接口成功\"}" + std::string(5000, 'x');
  const auto gz = GzipCompress(text);
  // Stops the test here on a shorter result, so the two index reads below stay in bounds.
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8B);
  EXPECT_EQ(testkit::Inflate(gz), text);
  const auto zl = DeflateCompress(text);
  EXPECT_EQ(static_cast<unsigned char>(zl[0]), 0x78);  // zlib header
  EXPECT_EQ(testkit::Inflate(zl), text);
  // The text is 28 + 5000 = 5028 bytes, so the result must stay under 502.
  EXPECT_LT(zl.size(), text.size() / 10);
  EXPECT_EQ(testkit::Inflate(GzipCompress("")), "");
}

}  // namespace
}  // namespace torvik
