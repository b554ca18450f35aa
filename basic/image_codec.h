#pragma once
// The picture codec of the upload: the base64 (MIME) decoder, the JPEG check, the PNG reader and the
// JPEG writer that turn a phone's data URL into the JPEG bytes stored in BasicImage. Pure: no
// database, no HTTP.
//
// Limits: a PNG or JPEG picture wider or higher than kMaxImageSide (20000) pixels, or with more than
// kMaxImagePixels (40 million) pixels, is refused from its header, before any pixel memory is
// allocated (a few kilobytes of PNG can declare gigabytes of pixels). The compressed size is bounded
// by the server's 16 MB request-body limit.
//
// Every function is re-entrant: each call has its own codec state and buffers, so the 100 handler
// threads may call them at the same time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// A picture that cannot be read or written; what() is the reason (the codec library's own message
// where it has one, such as libpng's "Not a PNG file").
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t kMaxImageSide = 20000;
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;
// Quality of the JPEG made from an uploaded PNG (baseline, 4:2:0 chroma subsampling).
inline constexpr int kJpegQuality = 90;

// Pixels as 8-bit R, G, B triples, rows top-down without padding.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> pixels;
};

// Base64 as a MIME decoder reads it: CR, LF, blanks and tabs are skipped; "=" may only pad the last
// group to four characters; padding may also be left out. Throws ImageError for any other character
// outside the alphabet, for "=" before the end, or for a length no base64 text can have.
std::string DecodeBase64Mime(std::string_view text);

// Throws ImageError when a picture of this size is refused (see the limits above) or has no pixels.
void CheckImageSize(std::uint64_t width, std::uint64_t height);

// Decodes the whole JPEG and throws ImageError (with libjpeg's message) when it cannot: a damaged or
// truncated file is refused rather than stored half grey.
void CheckJpeg(std::string_view jpeg);
// The JPEG's pixels (grey and CMYK JPEGs come out as RGB too). Throws ImageError.
RgbImage DecodeJpeg(std::string_view jpeg);
// The PNG's pixels: palette, grey and 16-bit pictures expanded to 8-bit RGB, transparency drawn over
// a white background. Throws ImageError (with libpng's message).
RgbImage DecodePng(std::string_view png);
// Baseline JPEG, 4:2:0, at the given quality (1..100). Throws ImageError.
std::string EncodeJpeg(const RgbImage& image, int quality = kJpegQuality);

// The stored JPEG for an uploaded picture `dataUrl` ("data:image/png;base64,iVBOR..."). The picture
// counts as JPEG when the data URL's header (the text before the first ",", or the whole text when it
// has none) contains "jpeg" or, failing that, "jpg"; the base64 payload is never searched, since
// random base64 text contains "jpg" often. The first 23 characters (the length of
// "data:image/jpeg;base64,") are cut when the header contains "jpeg", else the first 22 (the length of
// "data:image/png;base64," and "data:image/jpg;base64,"); the rest is decoded as base64. A JPEG is
// checked with CheckJpeg and returned byte for byte as received; anything else is read as a PNG and
// encoded with EncodeJpeg at kJpegQuality. Throws ImageError when the text is shorter than its
// prefix, is not base64, or is not a readable JPEG or PNG.
std::string UploadedImageToJpeg(std::string_view dataUrl);

}  // namespace torvik
