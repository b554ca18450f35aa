// The upload's picture codec: base64, the JPEG check, PNG to JPEG, the size limits, and calls from
// several threads. Test pictures are made here with libpng and the codec's own JPEG writer.

#include "basic/image_codec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <stdio.h>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace torvik {
namespace {

// Encodes with OpenSSL rather than with code of the codec, so an error in the decoder cannot
// cancel itself out in a round trip. The buffer takes four characters per started group of three
// bytes, plus one for the NUL that EVP_EncodeBlock writes; 4 bytes need 4 * (6 / 3) + 1 = 9.
std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // EVP_EncodeBlock's count leaves out the NUL, so this cuts it off; left in, it would reach the
  // decoder as a character outside the alphabet.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Base64 broken into MIME lines of 76 characters.
std::string Base64Lines(std::string_view bytes) {
  const std::string flat = Base64(bytes);
  std::string out;
  // 76 is a multiple of four, so these breaks fall between base64 groups; breaks inside a group
  // are tried in the DecodeBase64Mime table. substr clips the last piece, which still gets its CR
  // LF.
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// ---- PNG files made with libpng

struct PngSpec {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int bitDepth = 8;
  std::string rows;  // height rows of packed samples (16-bit samples big-endian)
  // Needed for PNG_COLOR_TYPE_PALETTE, where the samples in rows are indexes into it.
  std::vector<png_color> palette;
  // Alpha of the palette entry at the same index, written as the tRNS chunk; entries beyond its
  // end are opaque.
  std::vector<png_byte> paletteAlpha;
  bool interlaced = false;
  std::string privateChunk;  // written as chunk "tsTn" before the image data when not empty
};

// libpng's write callback. It runs many times per picture, so it must append; the io pointer is
// the string handed to png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, std::size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Nothing is buffered, but the function has to exist: given a null flush callback, libpng falls
// back to its own, which treats the io pointer as a FILE*.
void FlushPng(png_structp) {}

// The setjmp frame: nothing with a destructor lives here.
bool WritePngSteps(const PngSpec* spec, png_bytepp rows, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; a libpng error in a later call jumps back here with a nonzero
  // value. png and info are not changed after this point, so they still hold their values for the
  // cleanup. Bytes already appended to out stay there.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendPng, FlushPng);
  png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colorType,
               spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec->palette.empty()) {
    // The palette goes in before the transparency, whose entries refer to it. Both calls just
    // store data in info; png_write_info puts it into the file.
    png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
  }
  if (!spec->paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec->paletteAlpha.data(), static_cast<int>(spec->paletteAlpha.size()), nullptr);
  }
  // Writes the signature and the chunks that come before the image data, so a chunk written right
  // after it lands ahead of the first IDAT.
  png_write_info(png, info);
  if (!spec->privateChunk.empty()) {
    // png_write_chunk adds the length and the CRC. The lower-case first letter of the type marks
    // the chunk as ancillary, so a reader that does not know it may skip it.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("tsTn"),
                    reinterpret_cast<png_const_bytep>(spec->privateChunk.data()), spec->privateChunk.size());
  }
  // Takes the full rows for interlaced pictures too: libpng goes over them once per Adam7 pass and
  // picks the pixels itself.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Takes the spec by value because libpng wants non-const row pointers into spec.rows. The row
// table also lives here, outside the setjmp frame. A libpng error marks the test as failed but
// still returns what was written.
std::string WritePng(PngSpec spec) {
  // The row size comes from the data, so height must not be 0 and rows must hold whole rows of the
  // size libpng expects. For 32x16 1-bit grey that is 64 / 16 = 4 bytes.
  const std::size_t rowBytes = spec.rows.size() / spec.height;
  std::vector<png_bytep> rows(spec.height);
  for (png_uint_32 y = 0; y < spec.height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(spec.rows.data()) + y * rowBytes;
  std::string out;
  if (!WritePngSteps(&spec, rows.data(), &out)) ADD_FAILURE() << "libpng could not write the test picture";
  return out;
}

// A 32x16 picture whose left and right halves are filled with the given half-row bytes: each half is
// a whole 16x16 JPEG block, so subsampled chroma never mixes the two colours.
constexpr png_uint_32 kHalvesWidth = 32;
constexpr png_uint_32 kHalvesHeight = 16;

// Each half row must pack exactly 16 pixels: 2 bytes for 1-bit grey, 8 for a 4-bit palette, 48 for
// 8-bit RGB, 128 for 16-bit RGBA. Another length would shift the split or let libpng read past the
// row.
PngSpec Halves(int colorType, int bitDepth, const std::string& leftHalfRow, const std::string& rightHalfRow) {
  PngSpec spec;
  spec.width = kHalvesWidth;
  spec.height = kHalvesHeight;
  spec.colorType = colorType;
  spec.bitDepth = bitDepth;
  spec.rows = Repeat(leftHalfRow + rightHalfRow, static_cast<int>(kHalvesHeight));
  return spec;
}

// Builds the string byte by byte, so zero bytes are kept, which a plain string literal would cut
// short, and values from 128 to 255 can be written as ints.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A PNG that declares the given size but carries only a few bytes of image data.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height) {
  // PNG integers are big-endian: 30000 is 0x7530 and becomes 00 00 75 30.
  auto be32 = [](std::uint32_t v) {
    return Bytes({int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
  };
  auto chunk = [&](std::string_view type, const std::string& data) {
    // The CRC covers type and data but not the length. It has to be right, or the reader would
    // stop at a CRC error before it looks at the declared size.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + std::string(type) + data +
           be32(static_cast<std::uint32_t>(crc));
  };
  Bytef packed[64];
  uLongf packedSize = sizeof packed;
  const Bytef zeros[8] = {};
  // packedSize goes in as the room in packed and comes out as the length used. The stream is valid
  // zlib but inflates to just 8 bytes.
  EXPECT_EQ(compress(packed, &packedSize, zeros, sizeof zeros), Z_OK);
  // After the size, IHDR holds bit depth 8, colour type 6 (RGBA), then compression, filter and
  // interlace method 0. A 20000x1 picture would thus need 1 + 4 * 20000 = 80001 bytes of inflated
  // data, far more than the 8 present.
  return Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) +
         chunk("IHDR", be32(width) + be32(height) + Bytes({8, 6, 0, 0, 0})) +
         chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize)) + chunk("IEND", "");
}

// ---- JPEG helpers

RgbImage Pattern(std::uint32_t width, std::uint32_t height) {
  RgbImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The cast wraps modulo 256: at x = 39, y = 23 the sum 273 + 69 = 342 becomes 86. The
      // picture is the same on every call, so tests can compare whole JPEGs.
      image.pixels.push_back(static_cast<unsigned char>(x * 7 + y * 3));
      image.pixels.push_back(static_cast<unsigned char>((x * y) ^ 0x5A));
      image.pixels.push_back(static_cast<unsigned char>(y * 11));
    }
  }
  return image;
}

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  // Three bytes per pixel, rows without padding: (24, 8) in a 32 wide picture is at (8 * 32 + 24)
  // * 3 = 840. Nothing checks x and y here, so callers confirm the picture's size first or know
  // it.
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// JPEG is lossy, so colours are compared channel by channel within a tolerance.
void ExpectNear(Rgb actual, Rgb expected, int tolerance) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// The offset of the first marker `code` (0xFFcode) in a JPEG, or npos.
std::size_t FindMarker(const std::string& jpeg, int code) {
  // Starts behind the two bytes of the start-of-image marker. It compares raw byte pairs and does
  // not follow segment lengths, so a matching pair inside a segment's data would count as well.
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code)
      return i;
  }
  return std::string::npos;
}

std::string ErrorOf(std::string_view dataUrl) {
  try {
    UploadedImageToJpeg(dataUrl);
  } catch (const ImageError& e) {
    return e.what();
  }
  // Contains none of the message parts the tests look for, so an upload that is unexpectedly
  // accepted fails the comparison.
  return "(no error)";
}

const char kTinyGif[] = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// ---------------------------------------------------------------------------------------------------

TEST(ImageCodec, DecodeBase64Mime) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;  // expected result, when error is empty
    std::string error;  // part of the expected message
  };
  // A single leftover character carries 6 bits and cannot make a byte, hence the length error for
  // "T" and "TWFuT". Offsets count from 0 in the text as given. The byte 0xC3 checks that
  // characters above 127 are reported unsigned.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"whole groups", "TWFu", "Man", ""},
      {"one pad", "TWE=", "Ma", ""},
      {"two pads", "TQ==", "M", ""},
      {"unpadded two chars", "TQ", "M", ""},
      {"unpadded three chars", "TWE", "Ma", ""},
      {"line breaks, blanks, tabs", "TW\r\nFu\n IG\tE=\r\n", "Man a", ""},
      {"pad after a line break", "TWFuTQ\r\n==\r\n", "ManM", ""},
      {"zero bytes kept", "AAAA", std::string(3, '\0'), ""},
      {"invalid char", "TW!u", "", "invalid base64 character 0x21 at offset 2"},
      {"url-safe char", "TW-u", "", "invalid base64 character 0x2D"},
      {"non-ascii byte", "TWFu\xC3\xA9", "", "invalid base64 character 0xC3 at offset 4"},
      {"comma", "TWFu,", "", "invalid base64 character 0x2C"},
      {"one char", "T", "", "invalid base64 length"},
      {"five chars", "TWFuT", "", "invalid base64 length"},
      {"pad inside", "TQ==TQ==", "", "padding \"=\" before the end"},
      {"three pads", "T===", "", "invalid base64 padding"},
      {"too many pads", "TQ===", "", "invalid base64 padding"},
      {"pad short of a group", "TQ=", "", "invalid base64 padding"},
      {"pad alone", "=", "", "invalid base64 padding"},
      {"pad after whole group", "TWFu=", "", "invalid base64 padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      EXPECT_EQ(DecodeBase64Mime(c.text), c.bytes);
    } else {
      try {
        DecodeBase64Mime(c.text);
        // Marks the failure without leaving the loop, so the remaining cases still run.
        ADD_FAILURE() << "no error";
      } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
  }
}

TEST(ImageCodec, Base64RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths 256, 255 and 254 leave 1, 0 and 2 bytes after the last full group, which gives the
  // endings "==", none and "=".
  for (std::size_t length : {all.size(), all.size() - 1, all.size() - 2}) {
    SCOPED_TRACE(length);
    const std::string bytes = all.substr(0, length);
    EXPECT_EQ(DecodeBase64Mime(Base64(bytes)), bytes);
    EXPECT_EQ(DecodeBase64Mime(Base64Lines(bytes)), bytes);
  }
}

TEST(ImageCodec, ImageSizeLimits) {
  struct Case {
    std::uint64_t width, height;
    bool allowed;
  };
  // 20000 * 2000 is exactly 40,000,000 and still allowed. 6324 * 6324 = 39,992,976 fits, while
  // 6325 * 6325 = 40,005,625 is refused although both sides are short enough. The last case would
  // multiply to 1 in 32-bit arithmetic.
  const Case cases[] = {
      {1, 1, true},          {20000, 2000, true}, {2000, 20000, true}, {6324, 6324, true},
      {20001, 1, false},     {1, 20001, false},   {6325, 6325, false}, {20000, 2001, false},
      {30000, 30000, false}, {0, 5, false},       {5, 0, false},       {0xFFFFFFFF, 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (c.allowed) {
      EXPECT_NO_THROW(CheckImageSize(c.width, c.height));
    } else {
      EXPECT_THROW(CheckImageSize(c.width, c.height), ImageError);
    }
  }
}

TEST(ImageCodec, JpegUploadIsStoredAsReceived) {
  // Neither 40 nor 24 is a multiple of 16, so the picture ends in partly filled 4:2:0 blocks.
  const std::string jpeg = EncodeJpeg(Pattern(40, 24));
  struct Case {
    const char* name;
    std::string dataUrl;
  };
  // A wrong cut would show: 22 characters off the "jpeg" header would leave its comma in the
  // base64, and 23 off the "jpg" header would lose the first character of the payload.
  const Case cases[] = {
      {"jpeg prefix", "data:image/jpeg;base64," + Base64(jpeg)},
      {"jpg prefix cut at 22", "data:image/jpg;base64," + Base64(jpeg)},
      {"MIME lines", "data:image/jpeg;base64," + Base64Lines(jpeg)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UploadedImageToJpeg(c.dataUrl), jpeg);
  }
}

TEST(ImageCodec, PngUploadBecomesJpegOverWhite) {
  // Colour 0 with alpha 0: a reader that merely dropped the alpha would give black here instead of
  // white.
  const std::string white = Repeat(Bytes({0, 0, 0, 0}), 16);  // transparent black
  struct Case {
    const char* name;
    PngSpec spec;
    Rgb left, right;
  };
  // The left half uses entry 1, blue with alpha 0, and must come out white; the right half uses
  // entry 0, opaque red.
  PngSpec palette8 = Halves(PNG_COLOR_TYPE_PALETTE, 8, Repeat(Bytes({1}), 16), Repeat(Bytes({0}), 16));
  palette8.palette = {{255, 0, 0}, {0, 0, 255}};
  palette8.paletteAlpha = {255, 0};
  // One byte holds two 4-bit indexes, so 0x11 is two pixels of entry 1 and 8 bytes make the 16
  // pixels of a half row.
  PngSpec palette4 = Halves(PNG_COLOR_TYPE_PALETTE, 4, Repeat(Bytes({0x11}), 8), Repeat(Bytes({0x00}), 8));
  palette4.palette = {{0, 160, 0}, {255, 255, 0}};
  // The same pixels as the first case, so Adam7 order must not change the result.
  PngSpec interlaced = Halves(PNG_COLOR_TYPE_RGB_ALPHA, 8, white, Repeat(Bytes({255, 0, 0, 255}), 16));
  interlaced.interlaced = true;
  // Expected colours are the blend over white: blue with alpha 128 gives red and green 255 * 127 /
  // 255 = 127 and leaves blue at 255. The 16-bit sample 0x8000 becomes 128.
  const Case cases[] = {
      {"rgba: transparent and opaque red",
       Halves(PNG_COLOR_TYPE_RGB_ALPHA, 8, white, Repeat(Bytes({255, 0, 0, 255}), 16)),
       {255, 255, 255},
       {255, 0, 0}},
      {"rgba: half-transparent blue and opaque green",
       Halves(PNG_COLOR_TYPE_RGB_ALPHA, 8, Repeat(Bytes({0, 0, 255, 128}), 16),
              Repeat(Bytes({0, 255, 0, 255}), 16)),
       {127, 127, 255},
       {0, 255, 0}},
      {"rgb",
       Halves(PNG_COLOR_TYPE_RGB, 8, Repeat(Bytes({10, 200, 30}), 16), Repeat(Bytes({250, 250, 0}), 16)),
       {10, 200, 30},
       {250, 250, 0}},
      {"palette with a transparent entry", palette8, {255, 255, 255}, {255, 0, 0}},
      {"4-bit palette", palette4, {255, 255, 0}, {0, 160, 0}},
      {"grey",
       Halves(PNG_COLOR_TYPE_GRAY, 8, Repeat(Bytes({0x40}), 16), Repeat(Bytes({0xC0}), 16)),
       {64, 64, 64},
       {192, 192, 192}},
      {"1-bit grey",
       Halves(PNG_COLOR_TYPE_GRAY, 1, Bytes({0, 0}), Bytes({0xFF, 0xFF})),
       {0, 0, 0},
       {255, 255, 255}},
      {"grey with alpha",
       Halves(PNG_COLOR_TYPE_GRAY_ALPHA, 8, Repeat(Bytes({0, 0}), 16), Repeat(Bytes({0x80, 255}), 16)),
       {255, 255, 255},
       {128, 128, 128}},
      {"16-bit rgb",
       Halves(PNG_COLOR_TYPE_RGB, 16, Repeat(Bytes({255, 255, 0, 0, 0, 0}), 16),
              Repeat(Bytes({0x80, 0, 0x80, 0, 0x80, 0}), 16)),
       {255, 0, 0},
       {128, 128, 128}},
      {"16-bit rgba",
       Halves(PNG_COLOR_TYPE_RGB_ALPHA, 16, Repeat(Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 16),
              Repeat(Bytes({0, 0, 0, 0, 255, 255, 255, 255}), 16)),
       {255, 255, 255},
       {0, 0, 255}},
      {"interlaced rgba", interlaced, {255, 255, 255}, {255, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = WritePng(c.spec);
    for (const std::string& dataUrl :
         {"data:image/png;base64," + Base64(png), "data:image/png;base64," + Base64Lines(png)}) {
      const std::string jpeg = UploadedImageToJpeg(dataUrl);
      const RgbImage decoded = DecodeJpeg(jpeg);
      // ASSERT ends the test on a wrong size, since PixelAt would otherwise read outside the
      // pixels.
      ASSERT_EQ(decoded.width, kHalvesWidth);
      ASSERT_EQ(decoded.height, kHalvesHeight);
      // (8, 8) and (24, 8) are the middles of the two 16x16 blocks, away from the edge between the
      // colours.
      ExpectNear(PixelAt(decoded, 8, 8), c.left, 6);
      ExpectNear(PixelAt(decoded, 24, 8), c.right, 6);
    }
  }
}

TEST(ImageCodec, PngBecomesBaselineJpegAtQuality90With420) {
  const std::string png =
      WritePng(Halves(PNG_COLOR_TYPE_RGB, 8, Repeat(Bytes({1, 2, 3}), 16), Repeat(Bytes({9, 8, 7}), 16)));
  const std::string jpeg = UploadedImageToJpeg("data:image/png;base64," + Base64(png));
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), Bytes({0xFF, 0xD8}));
  // SOF0 (baseline): length, precision, height, width, 3 components; the first (Y) sampled 2x2.
  const std::size_t sof = FindMarker(jpeg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(FindMarker(jpeg, 0xC2), std::string::npos);  // not progressive
  // Two bytes of marker, two of length and one of precision put the height at offset 5 and the
  // width at 7, both big-endian.
  EXPECT_EQ(jpeg.substr(sof + 5, 4), Bytes({0, 16, 0, 32}));
  EXPECT_EQ(jpeg[sof + 9], 3);
  // Three bytes per component follow the count: id, sampling, table. The sampling bytes are thus
  // at 11 and 14; the high half is horizontal, the low half vertical, so 0x22 against 0x11 is
  // 4:2:0.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 11]), 0x22);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 14]), 0x11);
  // The luminance table's DC step at quality 90: 16 * 20% rounded.
  const std::size_t dqt = FindMarker(jpeg, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(jpeg[dqt + 4], 0);  // 8-bit table 0
  // libjpeg scales by 200 - 2 * 90 = 20 percent: (16 * 20 + 50) / 100 = 3 in integer arithmetic.
  EXPECT_EQ(jpeg[dqt + 5], 3);
}

TEST(ImageCodec, JpegOrJpgInsideThePayloadDoesNotMakeAPngAJpeg) {
  struct Case {
    const char* word;
    std::string bytes;  // three bytes whose base64 is the word (plus a character)
  };
  // "jpeg" is the values 35, 41, 30, 32, six bits each, which join to 8E 97 A0. "jpg" with a final
  // "A" gives 8E 98 00.
  const Case cases[] = {{"jpeg", Bytes({0x8E, 0x97, 0xA0})}, {"jpg", Bytes({0x8E, 0x98, 0x00})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // With one separator byte the copies in the chunk start at 0, 4 and 8, which are 0, 1 and 2
    // modulo 3.
    PngSpec spec =
        Halves(PNG_COLOR_TYPE_RGB, 8, Repeat(Bytes({255, 0, 0}), 16), Repeat(Bytes({0, 0, 255}), 16));
    // The three bytes at all three offsets modulo 3, so one copy lines up with a base64 group.
    spec.privateChunk = c.bytes + "." + c.bytes + "." + c.bytes;
    const std::string png = WritePng(spec);
    const std::string payload = Base64(png);
    // Guards the premise: without the word in the payload the rest would pass and prove nothing.
    ASSERT_NE(payload.find(c.word), std::string::npos);
    const RgbImage decoded = DecodeJpeg(UploadedImageToJpeg("data:image/png;base64," + payload));
    EXPECT_EQ(decoded.width, kHalvesWidth);
    ExpectNear(PixelAt(decoded, 8, 8), {255, 0, 0}, 6);
  }
}

TEST(ImageCodec, UnreadableUploadsFailWithTheCodecsMessage) {
  const std::string png =
      WritePng(Halves(PNG_COLOR_TYPE_RGB, 8, Repeat(Bytes({1, 2, 3}), 16), Repeat(Bytes({9, 8, 7}), 16)));
  const std::string jpeg = EncodeJpeg(Pattern(64, 48));
  std::string hugeJpeg = EncodeJpeg(Pattern(16, 16));
  const std::size_t sof = FindMarker(hugeJpeg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // Overwrites height and width in the frame header and leaves the data of the 16x16 picture
  // alone, so the refusal has to come from the header.
  hugeJpeg.replace(sof + 5, 4, Bytes({0x75, 0x30, 0x75, 0x30}));  // 30000x30000
  struct Case {
    const char* name;
    std::string dataUrl;
    std::string error;  // part of the expected message
  };
  // Byte 29 of the PNG is the first CRC byte of IHDR: 8 of signature, 4 of length, 4 of type, 13
  // of data. Cutting 20 bytes removes the 12-byte IEND and the end of the image data.
  // "data:image/jpeg;base64" has 22 characters, one short of its prefix.
  const Case cases[] = {
      {"gif", std::string("data:image/gif;base64,") + kTinyGif, "Not a PNG file"},
      {"not base64", "data:image/png;base64,@@@@", "invalid base64 character 0x40 at offset 0"},
      {"empty png", "data:image/png;base64,", "PNG data ends early"},
      {"empty jpeg", "data:image/jpeg;base64,", "Empty input file"},
      {"shorter than the png prefix", "data:image/png", "shorter than its data URL prefix"},
      {"shorter than the jpeg prefix", "data:image/jpeg;base64", "shorter than its data URL prefix"},
      {"png sent as jpeg", "data:image/jpeg;base64," + Base64(png), "Not a JPEG file: starts with 0x89 0x50"},
      {"truncated jpeg", "data:image/jpeg;base64," + Base64(jpeg.substr(0, jpeg.size() / 2)),
       "Premature end of JPEG file"},
      {"jpeg cut inside its header", "data:image/jpeg;base64," + Base64(jpeg.substr(0, 30)),
       "Premature end of JPEG file"},
      {"truncated png", "data:image/png;base64," + Base64(png.substr(0, png.size() - 20)),
       "PNG data ends early"},
      {"png with a bad crc", "data:image/png;base64," + Base64(png.substr(0, 29) + "X" + png.substr(30)),
       "CRC error"},
      {"png declaring 30000x30000", "data:image/png;base64," + Base64(PngDeclaring(30000, 30000)),
       "too large"},
      {"png declaring 20001x1", "data:image/png;base64," + Base64(PngDeclaring(20001, 1)), "too large"},
      {"png declaring 6325x6325", "data:image/png;base64," + Base64(PngDeclaring(6325, 6325)), "too large"},
      {"png declaring 20000x1 but short of data", "data:image/png;base64," + Base64(PngDeclaring(20000, 1)),
       "Not enough image data"},
      {"jpeg declaring 30000x30000", "data:image/jpeg;base64," + Base64(hugeJpeg), "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ErrorOf(c.dataUrl);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A progressive JPEG of 16x16 grey pixels, made with libjpeg.
std::string ProgressiveJpeg() {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The standard error manager ends the process on a fatal error, which is acceptable here because
  // the input is fixed. errors must live as long as cinfo.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself and may replace it as the
  // output grows.
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which resets the scan script; jpeg_set_defaults in turn needs
  // in_color_space to be set.
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(16 * 3, 128);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  // Writes the remaining data and sets data and size to their final values, so neither may be read
  // earlier.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(data), size);
  // The buffer comes from malloc and is not released by jpeg_destroy_compress, so the caller frees
  // it.
  std::free(data);
  return out;
}

// The same JPEG with its first scan (marker, header and entropy-coded data) repeated `times` more.
std::string WithFirstScanRepeated(const std::string& jpeg, int times) {
  const auto start = jpeg.find("\xFF\xDA");
  // Steps over the scan's own marker, at which the loop below would otherwise stop at once.
  // Masking with 0xF8 maps the restart markers 0xD0 to 0xD7 to 0xD0, while 0xD9, the end of the
  // image, gives 0xD8 and ends the scan.
  auto end = start + 2;
  // The scan ends at the next marker that is neither a stuffed 0xFF00 nor a restart marker.
  while (!(jpeg[end] == '\xFF' && jpeg[end + 1] != '\0' && (jpeg[end + 1] & 0xF8) != 0xD0)) ++end;
  // The copies go directly behind the original scan, before any tables that follow it, so they are
  // decoded with the same Huffman tables.
  return jpeg.substr(0, end) + Repeat(jpeg.substr(start, end - start), times) + jpeg.substr(end);
}

TEST(ImageCodec, JpegWithTooManyScansIsRefused) {
  const auto jpeg = ProgressiveJpeg();
  EXPECT_NO_THROW(CheckJpeg(jpeg));
  EXPECT_NO_THROW(CheckJpeg(WithFirstScanRepeated(jpeg, 50))) << "a repeated scan is only a warning";
  try {
    // Each scan costs a pass over the picture's coefficients, so a small file could otherwise
    // demand a lot of work. The 50 extra scans above stay under the limit.
    CheckJpeg(WithFirstScanRepeated(jpeg, 1000));
    FAIL() << "a thousand scans are decoded";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "JPEG has more than 100 scans");
  }
  // The upload path runs CheckJpeg too, so the limit must hold there as well.
  EXPECT_THROW(UploadedImageToJpeg("data:image/jpeg;base64," + Base64(WithFirstScanRepeated(jpeg, 1000))),
               ImageError);
}

TEST(ImageCodec, GifFailsWithLibpngsOwnMessage) {
  // "gif" contains neither "jpeg" nor "jpg", so the data goes to the PNG reader, and its prefix
  // also has 22 characters. Unlike the table above, this compares the whole message.
  EXPECT_EQ(ErrorOf(std::string("data:image/gif;base64,") + kTinyGif), "Not a PNG file");
}

TEST(ImageCodec, ManyThreadsConvertAtOnce) {
  const std::string png = WritePng(Halves(PNG_COLOR_TYPE_RGB_ALPHA, 8, Repeat(Bytes({0, 0, 0, 0}), 16),
                                          Repeat(Bytes({255, 0, 0, 255}), 16)));
  const std::string pngUrl = "data:image/png;base64," + Base64(png);
  const std::string jpeg = EncodeJpeg(Pattern(48, 32));
  const std::string jpegUrl = "data:image/jpeg;base64," + Base64(jpeg);
  const std::string badUrl = "data:image/jpeg;base64," + Base64(jpeg.substr(0, jpeg.size() / 2));
  // Converted before any thread starts, as the reference for the results under load.
  const std::string expected = UploadedImageToJpeg(pngUrl);

  constexpr int kThreads = 8;
  // One counter per thread, sized beforehand: each thread writes its own element, so no lock is
  // needed.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it; the rest is captured by reference and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (UploadedImageToJpeg(pngUrl) != expected) ++wrong[t];
        if (UploadedImageToJpeg(jpegUrl) != jpeg) ++wrong[t];
        // Failing uploads run among the good ones, so an error in one thread that disturbed
        // another's codec state would show up in the counts.
        if (ErrorOf(badUrl).find("Premature end of JPEG file") == std::string::npos) ++wrong[t];
      }
    });
  }
  // The counters may be read only after the joins, which make the threads' writes visible here.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace torvik
