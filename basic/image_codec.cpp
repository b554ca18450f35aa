// The picture codec of the upload. libjpeg and libpng report errors by longjmp; each library's
// setjmp lives in one small function (JpegTry, PngTry) that only calls a step function. Steps are
// C-style: no C++ object with a destructor is ever live between a setjmp and its longjmp, and all
// state a step leaves behind sits in structs owned by the caller, whose guards free it.

#include "basic/image_codec.h"

#include <jpeglib.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// jerror.h after jpeglib.h: the message codes (JWRN_*).
#include <jerror.h>

namespace torvik {

namespace {

// ---------------------------------------------------------------------------------------------------
// Base64

constexpr signed char kB64Invalid = -1;
constexpr signed char kB64Skip = -2;
constexpr signed char kB64Pad = -3;

constexpr std::array<signed char, 256> MakeBase64Table() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = kB64Invalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
  table['\r'] = kB64Skip;
  table['\n'] = kB64Skip;
  table[' '] = kB64Skip;
  table['\t'] = kB64Skip;
  table['='] = kB64Pad;
  return table;
}

constexpr std::array<signed char, 256> kBase64Table = MakeBase64Table();

// ---------------------------------------------------------------------------------------------------
// libjpeg

// The error manager: errors, and the warnings that mean image data is missing or damaged, jump back
// to JpegTry with libjpeg's message; other warnings (such as stray bytes between markers, common in
// camera files) are ignored. Nothing is printed, nothing exits.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

bool IsJpegDamageWarning(int code) {
  return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
         code == JWRN_MUST_RESYNC;
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    if (IsJpegDamageWarning(cinfo->err->msg_code)) JpegErrorExit(cinfo);
    cinfo->err->num_warnings++;
  }
}

void JpegOutputMessage(j_common_ptr) {}

void InitJpegErrors(JpegErrors* errors) {
  jpeg_std_error(&errors->pub);
  errors->pub.error_exit = JpegErrorExit;
  errors->pub.emit_message = JpegEmitMessage;
  errors->pub.output_message = JpegOutputMessage;
  errors->message[0] = '\0';
}

// Runs step(cinfo, arg); false (with errors->message set) when libjpeg failed inside it.
bool JpegTry(JpegErrors* errors, void (*step)(void* cinfo, void* arg), void* cinfo, void* arg) {
  if (setjmp(errors->jump) != 0) return false;
  step(cinfo, arg);
  return true;
}

// One decompression; the guard destroys it on every path.
struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  jpeg_progress_mgr progress{};
  bool created = false;

  JpegReader() {
    InitJpegErrors(&errors);
    cinfo.err = &errors.pub;
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  void Run(void (*step)(void*, void*), void* arg) {
    if (!JpegTry(&errors, step, &cinfo, arg)) throw ImageError(errors.message);
  }
};

// Progressive JPEGs of cameras and editors hold about a dozen scans. Each scan is decoded over the
// whole picture, so a small file of thousands of tiny scans would keep a thread busy for seconds.
constexpr int kMaxJpegScans = 100;

void JpegLimitScans(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxJpegScans) return;
  auto* errors = reinterpret_cast<JpegErrors*>(c->err);
  std::snprintf(errors->message, sizeof errors->message, "JPEG has more than %d scans", kMaxJpegScans);
  std::longjmp(errors->jump, 1);
}

struct JpegSource {
  const unsigned char* data;
  unsigned long size;
  bool* created;
  jpeg_progress_mgr* progress;
};

void JpegCreateAndReadHeader(void* c, void* a) {
  auto* cinfo = static_cast<jpeg_decompress_struct*>(c);
  auto* source = static_cast<JpegSource*>(a);
  jpeg_create_decompress(cinfo);
  *source->created = true;
  source->progress->progress_monitor = JpegLimitScans;
  cinfo->progress = source->progress;
  jpeg_mem_src(cinfo, source->data, source->size);
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = JCS_RGB;
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    // libjpeg converts neither to RGB; the pixels are converted from CMYK below.
    cinfo->out_color_space = JCS_CMYK;
  }
}

// Decodes every scanline; into `out` (3 bytes a pixel) when it is set, else into a one-row scratch
// buffer that libjpeg frees with the decompression.
struct JpegPixels {
  unsigned char* out;
};

void JpegDecodeAll(void* c, void* a) {
  auto* cinfo = static_cast<jpeg_decompress_struct*>(c);
  auto* pixels = static_cast<JpegPixels*>(a);
  jpeg_start_decompress(cinfo);
  const JDIMENSION rowSize = cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
  JSAMPARRAY scratch =
      (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, rowSize, 1);
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION y = cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, scratch, 1);
    if (pixels->out == nullptr) continue;
    unsigned char* row = pixels->out + static_cast<std::size_t>(y) * cinfo->output_width * 3;
    const unsigned char* in = scratch[0];
    for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
      if (cmyk) {
        // Adobe writes CMYK JPEGs inverted: each value is already 255 minus the ink.
        const unsigned k = in[4 * x + 3];
        row[3 * x] = static_cast<unsigned char>((in[4 * x] * k + 127) / 255);
        row[3 * x + 1] = static_cast<unsigned char>((in[4 * x + 1] * k + 127) / 255);
        row[3 * x + 2] = static_cast<unsigned char>((in[4 * x + 2] * k + 127) / 255);
      } else {
        row[3 * x] = in[3 * x];
        row[3 * x + 1] = in[3 * x + 1];
        row[3 * x + 2] = in[3 * x + 2];
      }
    }
  }
  jpeg_finish_decompress(cinfo);
}

// Reads the header, checks the size, then decodes every pixel (into image->pixels when image is set).
void ReadJpeg(std::string_view jpeg, RgbImage* image) {
  JpegReader reader;
  JpegSource source{reinterpret_cast<const unsigned char*>(jpeg.data()),
                    static_cast<unsigned long>(jpeg.size()), &reader.created, &reader.progress};
  reader.Run(JpegCreateAndReadHeader, &source);
  CheckImageSize(reader.cinfo.image_width, reader.cinfo.image_height);
  JpegPixels pixels{nullptr};
  if (image != nullptr) {
    image->width = reader.cinfo.image_width;
    image->height = reader.cinfo.image_height;
    image->pixels.assign(static_cast<std::size_t>(image->width) * image->height * 3, 0);
    pixels.out = image->pixels.data();
  }
  reader.Run(JpegDecodeAll, &pixels);
}

// A growing malloc'd output buffer; the writer's guard frees it.
struct JpegSink {
  jpeg_destination_mgr pub;
  unsigned char* data;
  std::size_t capacity;
  std::size_t size;
};

constexpr std::size_t kJpegSinkFirstSize = 64 * 1024;

void JpegSinkInit(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  sink->data = static_cast<unsigned char*>(std::malloc(kJpegSinkFirstSize));
  if (sink->data == nullptr) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  sink->capacity = kJpegSinkFirstSize;
  sink->pub.next_output_byte = sink->data;
  sink->pub.free_in_buffer = sink->capacity;
}

boolean JpegSinkGrow(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  const std::size_t grown = sink->capacity * 2;
  auto* data = static_cast<unsigned char*>(std::realloc(sink->data, grown));
  if (data == nullptr) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  sink->data = data;
  sink->pub.next_output_byte = data + sink->capacity;
  sink->pub.free_in_buffer = grown - sink->capacity;
  sink->capacity = grown;
  return TRUE;
}

void JpegSinkTerm(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  sink->size = sink->capacity - sink->pub.free_in_buffer;
}

struct JpegWriter {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  JpegSink sink{};
  bool created = false;

  JpegWriter() {
    InitJpegErrors(&errors);
    cinfo.err = &errors.pub;
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;
  ~JpegWriter() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(sink.data);
  }
};

struct JpegEncodeJob {
  const RgbImage* image;
  int quality;
  JpegWriter* writer;
};

void JpegEncodeAll(void* c, void* a) {
  auto* cinfo = static_cast<jpeg_compress_struct*>(c);
  auto* job = static_cast<JpegEncodeJob*>(a);
  jpeg_create_compress(cinfo);
  job->writer->created = true;
  JpegSink* sink = &job->writer->sink;
  sink->pub.init_destination = JpegSinkInit;
  sink->pub.empty_output_buffer = JpegSinkGrow;
  sink->pub.term_destination = JpegSinkTerm;
  cinfo->dest = &sink->pub;
  cinfo->image_width = job->image->width;
  cinfo->image_height = job->image->height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);  // baseline Huffman JPEG, YCbCr with 2x2 luma sampling (4:2:0)
  jpeg_set_quality(cinfo, job->quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(job->image->width) * 3;
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg does not write through the row pointer; its API is just not const.
    JSAMPROW row[1] = {const_cast<unsigned char*>(job->image->pixels.data()) + cinfo->next_scanline * stride};
    jpeg_write_scanlines(cinfo, row, 1);
  }
  jpeg_finish_compress(cinfo);
}

// ---------------------------------------------------------------------------------------------------
// libpng

struct PngState {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset;
  char message[256];
};

[[noreturn]] void PngErrorExit(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > state->size - state->offset) png_error(png, "PNG data ends early");
  std::memcpy(out, state->data + state->offset, length);
  state->offset += length;
}

// Runs step(png, info, arg); false (with the message in the PngState) when libpng failed inside it.
bool PngTry(png_structp png, png_infop info, void (*step)(png_structp, png_infop, void*), void* arg) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  step(png, info, arg);
  return true;
}

struct PngReader {
  PngState state{};
  png_structp png = nullptr;
  png_infop info = nullptr;

  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  explicit PngReader(std::string_view bytes) {
    state.data = reinterpret_cast<const unsigned char*>(bytes.data());
    state.size = bytes.size();
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngErrorExit, PngWarning);
    if (png == nullptr) throw ImageError("PNG reader could not be created");
    info = png_create_info_struct(png);
    if (info == nullptr) {
      png_destroy_read_struct(&png, nullptr, nullptr);
      throw ImageError("PNG reader could not be created");
    }
    png_set_read_fn(png, &state, PngReadData);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  void Run(void (*step)(png_structp, png_infop, void*), void* arg) {
    if (!PngTry(png, info, step, arg)) throw ImageError(state.message);
  }
};

void PngReadHeader(png_structp png, png_infop info, void*) {
  png_read_info(png, info);
}

// Transforms to 8-bit RGBA whatever the file holds, and returns the bytes of one row.
void PngSetTransforms(png_structp png, png_infop info, void* arg) {
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no effect when there is alpha already
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *static_cast<std::size_t*>(arg) = png_get_rowbytes(png, info);
}

void PngReadRows(png_structp png, png_infop, void* rows) {
  png_read_image(png, static_cast<png_bytepp>(rows));
}

}  // namespace

std::string DecodeBase64Mime(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int count = 0;  // characters of the current group
  int pads = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const signed char v = kBase64Table[c];
    if (v == kB64Skip) continue;
    if (v == kB64Invalid) {
      char message[96];
      std::snprintf(message, sizeof message, "invalid base64 character 0x%02X at offset %zu", c, i);
      throw ImageError(message);
    }
    if (v == kB64Pad) {
      ++pads;
      continue;
    }
    if (pads > 0) throw ImageError("base64 padding \"=\" before the end of the text");
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      count = 0;
    }
  }
  if (pads > 0 && (count < 2 || count + pads != 4)) throw ImageError("invalid base64 padding");
  if (count == 1) throw ImageError("invalid base64 length: one character too many or too few");
  if (count == 2) {
    out.push_back(static_cast<char>(group >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

void CheckImageSize(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) throw ImageError("picture has no pixels");
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "picture of %llux%llu pixels is too large (at most %u pixels a side and %llu pixels)",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  static_cast<unsigned>(kMaxImageSide), static_cast<unsigned long long>(kMaxImagePixels));
    throw ImageError(message);
  }
}

void CheckJpeg(std::string_view jpeg) {
  ReadJpeg(jpeg, nullptr);
}

RgbImage DecodeJpeg(std::string_view jpeg) {
  RgbImage image;
  ReadJpeg(jpeg, &image);
  return image;
}

RgbImage DecodePng(std::string_view png) {
  PngReader reader(png);
  reader.Run(PngReadHeader, nullptr);
  const png_uint_32 width = png_get_image_width(reader.png, reader.info);
  const png_uint_32 height = png_get_image_height(reader.png, reader.info);
  CheckImageSize(width, height);
  std::size_t rowBytes = 0;
  reader.Run(PngSetTransforms, &rowBytes);
  if (rowBytes != static_cast<std::size_t>(width) * 4) throw ImageError("unexpected PNG row size");

  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(rowBytes * height, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + y * rowBytes;
  reader.Run(PngReadRows, rows.data());

  // Draw over white, in place: pixel i moves from 4*i to 3*i, never overtaking what is still unread.
  unsigned char* p = image.pixels.data();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned a = p[4 * i + 3];
    for (int c = 0; c < 3; ++c) {
      p[3 * i + c] = static_cast<unsigned char>((p[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  image.pixels.resize(count * 3);
  image.pixels.shrink_to_fit();
  return image;
}

std::string EncodeJpeg(const RgbImage& image, int quality) {
  CheckImageSize(image.width, image.height);
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    throw ImageError("pixel buffer does not match the picture size");
  }
  if (quality < 1 || quality > 100) throw ImageError("JPEG quality must be between 1 and 100");
  JpegWriter writer;
  JpegEncodeJob job{&image, quality, &writer};
  if (!JpegTry(&writer.errors, JpegEncodeAll, &writer.cinfo, &job)) throw ImageError(writer.errors.message);
  return std::string(reinterpret_cast<const char*>(writer.sink.data), writer.sink.size);
}

std::string UploadedImageToJpeg(std::string_view dataUrl) {
  const std::string_view header = dataUrl.substr(0, dataUrl.find(','));
  const bool hasJpeg = header.find("jpeg") != std::string_view::npos;
  const bool isJpeg = hasJpeg || header.find("jpg") != std::string_view::npos;
  const std::size_t prefix = hasJpeg ? 23 : 22;
  if (dataUrl.size() < prefix) throw ImageError("picture data is shorter than its data URL prefix");
  std::string bytes = DecodeBase64Mime(dataUrl.substr(prefix));
  if (isJpeg) {
    CheckJpeg(bytes);
    return bytes;
  }
  return EncodeJpeg(DecodePng(bytes));
}

}  // namespace torvik
