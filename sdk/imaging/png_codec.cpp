// PNG through libpng: colour, grey (8 or 1 bit) and palette pictures, the
// resolution in pHYs and a transparent palette entry in tRNS.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "sdk/imaging/codecs.h"

namespace zq::imaging::codec {

namespace {

// Reads a big-endian 32-bit value, the byte order of PNG chunk lengths and pHYs fields.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct Header {
  int bitDepth = 8;
  int colourType = 0;
  uint32_t xPpm = 0, yPpm = 0;  // pixels per metre, 0 when not told
};

// Walks the chunks before the image data for what the simplified reader
// does not report: the bit depth and the physical pixel size.
Header readHeader(const uint8_t* d, size_t n) {
  Header h;
  // Starts after the 8-byte PNG signature; each chunk is a 4-byte length, a 4-byte type, the body
  // and a 4-byte CRC.
  size_t at = 8;
  while (at + 8 <= n) {
    const uint32_t length = be32(d + at);
    const uint8_t* type = d + at + 4;
    // Stops at a length that runs past the data, so the body reads below stay inside the buffer.
    if (length > n - at - 8) break;
    const uint8_t* body = d + at + 8;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      h.bitDepth = body[8];
      h.colourType = body[9];
    } else if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9 && body[8] == 1) {
      h.xPpm = be32(body);
      h.yPpm = be32(body + 4);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      break;
    }
    // The step covers header, body and CRC. For example, an IHDR of length 13 at offset 8 puts the
    // next chunk at 8 + 12 + 13 = 33.
    if (length > n - at - 12) break;
    at += 12 + size_t(length);
  }
  return h;
}

// Appends every block libpng emits to the vector given to png_set_write_fn.
void writeToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}
// libpng needs an error callback that does not return; this jumps back to the setjmp in encode.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

enum class Layout { kBgr, kGrey, kBilevel, kPalette };

// Kept free of objects with destructors: longjmp leaves this frame.
bool encode(const Image& image, Layout layout, const uint8_t* const* rows,
            std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp answers nonzero when pngFail jumps back during any later libpng call; the branch frees
  // both structures and reports failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, writeToVector, flushNothing);
  const int colourType = layout == Layout::kBgr       ? PNG_COLOR_TYPE_RGB
                         : layout == Layout::kPalette ? PNG_COLOR_TYPE_PALETTE
                                                      : PNG_COLOR_TYPE_GRAY;
  // Bilevel is written 1-bit, palette pictures at the image's own depth, everything else 8-bit.
  const int depth = layout == Layout::kBilevel ? 1 : layout == Layout::kPalette ? image.GetBpp() : 8;
  png_set_IHDR(png, info, png_uint_32(image.GetWidth()), png_uint_32(image.GetHeight()), depth,
               colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Filled before png_write_info, which writes PLTE and tRNS from them, so they live in this
  // frame.
  png_color palette[256];
  png_byte alpha[256];
  if (layout == Layout::kPalette) {
    const int n = image.GetNumColors();
    const RgbQuad* p = image.GetPalette();
    for (int i = 0; i < n; ++i) palette[i] = {p[i].red, p[i].green, p[i].blue};
    png_set_PLTE(png, info, palette, n);
    const long t = image.GetTransIndex();
    if (t >= 0 && t < n) {
      // tRNS holds alpha for entries 0..t: earlier entries are opaque and t is clear. For example,
      // t = 2 writes {255, 255, 0} with count 3.
      for (int i = 0; i <= t; ++i) alpha[i] = 255;
      alpha[t] = 0;
      png_set_tRNS(png, info, alpha, int(t) + 1, nullptr);
    }
  }
  png_set_pHYs(png, info, dotsPerMetre(image.GetXDPI()), dotsPerMetre(image.GetYDPI()),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The rows hold blue first; this makes libpng swap them to PNG's RGB order while writing.
  if (layout == Layout::kBgr) png_set_bgr(png);
  for (int i = 0; i < image.GetHeight(); ++i) png_write_row(png, rows[i]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool decodePng(const uint8_t* data, size_t size, Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // Only the header is read here; failure leaves nothing to free.
  if (!png_image_begin_read_from_memory(&png, data, size)) return false;
  const Header header = readHeader(data, size);
  // Pictures without the colour flag become 8-bit grey and all others 24-bit BGR. Alpha is removed
  // by compositing onto the white background passed below.
  const bool grey = !(png.format & PNG_FORMAT_FLAG_COLOR);
  png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
  if (!image.Create(int(png.width), int(png.height), grey ? 8 : 24, kTypePng)) {
    png_image_free(&png);
    return false;
  }
  // A negative row stride makes libpng store the rows bottom-up; the buffer
  // argument still names the start of the memory. Transparency is laid on white.
  png_color white = {255, 255, 255};
  const png_int_32 stride = -png_int_32(image.GetEffWidth());
  const bool ok = png_image_finish_read(&png, &white, image.GetBits(0), stride, nullptr) != 0;
  png_image_free(&png);
  if (!ok) return false;
  // The simplified reader widens 1-bit grey to 8 bits. This rebuilds a 1-bit image, with samples
  // of 128 or more set to 1, so such files load as bilevel. The colour-type test leaves palette
  // files out.
  if (grey && header.bitDepth == 1 && header.colourType == PNG_COLOR_TYPE_GRAY) {
    Image bilevel;
    if (!bilevel.Create(image.GetWidth(), image.GetHeight(), 1, kTypePng)) return false;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        bilevel.SetPixelIndex(x, y, image.GetBits(y)[x] >= 128 ? 1 : 0);
    image = std::move(bilevel);
  }
  // 0 means no pHYs in metres, so the image keeps its current resolution.
  if (header.xPpm) image.SetXDPI(dpiFromDotsPerMetre(header.xPpm));
  if (header.yPpm) image.SetYDPI(dpiFromDotsPerMetre(header.yPpm));
  return true;
}

bool encodePng(const Image& image, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  const int w = image.GetWidth(), h = image.GetHeight();
  const RgbQuad* pal = image.GetPalette();
  Layout layout = Layout::kBgr;
  // A transparent index or a non-grey palette forces palette output. A grey palette is written
  // 1-bit only when entry 0 is black and entry 1 white; otherwise it is written as 8-bit grey.
  if (image.GetBpp() <= 8) {
    const bool bilevel = image.GetBpp() == 1 && pal[0] == RgbQuad{0, 0, 0, 0} &&
                         pal[1] == RgbQuad{255, 255, 255, 0};
    if (image.GetTransIndex() >= 0 || !image.IsGrayScale())
      layout = Layout::kPalette;
    else
      layout = bilevel ? Layout::kBilevel : Layout::kGrey;
  }
  // Rows whose stored bytes are PNG's own layout go as they lie.
  const bool direct = layout == Layout::kBgr || layout == Layout::kBilevel ||
                      layout == Layout::kPalette || image.GetBpp() == 8;
  std::vector<uint8_t> expanded;
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  // Only a grey image whose depth is not 8 is converted, one byte per pixel through greyRow.
  if (!direct) expanded.resize(size_t(w) * size_t(h));
  for (int i = 0; i < h; ++i) {
    // PNG rows run top first, so stored rows are taken bottom-up. For example, h = 3 sends stored
    // rows 2, 1, 0.
    const int y = h - 1 - i;
    if (direct) {
      rows[size_t(i)] = image.GetBits(y);
    } else {
      uint8_t* r = expanded.data() + size_t(i) * size_t(w);
      greyRow(image, y, r);
      rows[size_t(i)] = r;
    }
  }
  // writeToVector appends, so earlier contents would stay in front of the PNG.
  out.clear();
  return encode(image, layout, rows.data(), &out);
}

}  // namespace zq::imaging::codec
