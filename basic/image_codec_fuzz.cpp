// libFuzzer target for the upload's picture codec: the base64 decoder, the PNG reader, the JPEG check
// and reader, and the whole data URL to JPEG path must either answer or throw ImageError, never crash,
// leak, loop or read out of bounds. What they answer must hold up: decoded text re-encodes to itself,
// a decoded picture has the size it says and fits the limits, CheckJpeg and DecodeJpeg agree, and the
// stored JPEG of an upload passes CheckJpeg.
//
// Input: one selector byte (modulo 4: 0 base64 text, 1 PNG bytes, 2 JPEG bytes, 3 data URL text),
// then the payload. Pictures are bounded by the codec's own size limits (at most 40 million pixels,
// a few hundred megabytes while decoding); only small ones are encoded again to keep runs fast.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "basic/image_codec.h"

namespace {

using torvik::ImageError;
using torvik::RgbImage;

// Decoded pictures up to this many pixels are written as JPEG and read back.
constexpr std::uint64_t kMaxRoundTripPixels = 256 * 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void CheckPicture(const RgbImage& image) {
  Check(image.width >= 1 && image.width <= torvik::kMaxImageSide);
  Check(image.height >= 1 && image.height <= torvik::kMaxImageSide);
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  Check(pixels <= torvik::kMaxImagePixels);
  Check(image.pixels.size() == pixels * 3);
}

// A decoded picture, written as JPEG and read back, keeps its size.
void RoundTrip(const RgbImage& image) {
  if (std::uint64_t{image.width} * image.height > kMaxRoundTripPixels) return;
  const std::string jpeg = torvik::EncodeJpeg(image);
  const RgbImage again = torvik::DecodeJpeg(jpeg);
  Check(again.width == image.width && again.height == image.height);
}

void FuzzBase64(std::string_view text) {
  std::string bytes;
  try {
    bytes = torvik::DecodeBase64Mime(text);
  } catch (const ImageError&) {
    return;
  }
  Check(bytes.size() <= text.size() / 4 * 3 + 2);
  // The canonical form of what was read reads back the same.
  Check(torvik::DecodeBase64Mime(EncodeBase64(bytes)) == bytes);
}

void FuzzPng(std::string_view png) {
  RgbImage image;
  try {
    image = torvik::DecodePng(png);
  } catch (const ImageError&) {
    return;
  }
  CheckPicture(image);
  RoundTrip(image);
}

void FuzzJpeg(std::string_view jpeg) {
  bool checked = true;
  try {
    torvik::CheckJpeg(jpeg);
  } catch (const ImageError&) {
    checked = false;
  }
  RgbImage image;
  bool decoded = true;
  try {
    image = torvik::DecodeJpeg(jpeg);
  } catch (const ImageError&) {
    decoded = false;
  }
  // Both decode the whole picture the same way; only where the pixels go differs.
  Check(checked == decoded);
  if (!decoded) return;
  CheckPicture(image);
  RoundTrip(image);
}

void FuzzUpload(std::string_view dataUrl) {
  std::string jpeg;
  try {
    jpeg = torvik::UploadedImageToJpeg(dataUrl);
  } catch (const ImageError&) {
    return;
  }
  Check(!jpeg.empty());
  // What is stored is a JPEG the codec reads again.
  torvik::CheckJpeg(jpeg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      FuzzBase64(payload);
      break;
    case 1:
      FuzzPng(payload);
      break;
    case 2:
      FuzzJpeg(payload);
      break;
    default:
      FuzzUpload(payload);
      break;
  }
  return 0;
}
