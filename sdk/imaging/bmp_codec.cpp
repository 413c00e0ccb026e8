// BMP: Windows bitmaps with a core or info header, uncompressed or with bit
// fields; indexed pictures keep their palette. Written as an uncompressed
// bitmap with a 40-byte info header, which is the class's own row layout.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sdk/imaging/codecs.h"

namespace zq::imaging::codec {

namespace {

// Little-endian reads: byte 0 is the least significant, as in every BMP header field.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Writes into a buffer that is already sized; the caller must have room for at + 4 bytes.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

// Moves the field down to its lowest set bit and scales it by the field's value with all bits set.
// Example: the 16-bit red mask 0x7C00 gives shift 10 and max 31, so 31 becomes 255 and 16 becomes
// 131. A zero mask gives 0.
uint8_t maskedChannel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return uint8_t(((v & mask) >> shift) * 255 / max);
}

}  // namespace

bool decodeBmp(const uint8_t* d, size_t n, Image& image) {
  // The file header is 14 bytes, and even the smallest info header adds 12; the pixel offset is at
  // 10 and the header size at 14.
  if (n < 14 + 12) return false;
  const uint32_t offset = le32(d + 10);
  const uint32_t headerSize = le32(d + 14);
  if (headerSize < 12 || 14 + size_t(headerSize) > n) return false;
  int32_t width, height;
  int bpp;
  uint32_t compression = 0, colours = 0, xPpm = 0, yPpm = 0;
  if (headerSize == 12) {  // OS/2 core header
    width = le16(d + 18);
    // Core header fields are 16 bits: the width is read unsigned and the height signed.
    height = int16_t(le16(d + 20));
    bpp = le16(d + 24);
  } else {
    if (headerSize < 40) return false;
    width = int32_t(le32(d + 18));
    height = int32_t(le32(d + 22));
    bpp = le16(d + 28);
    compression = le32(d + 30);
    xPpm = le32(d + 38);
    yPpm = le32(d + 42);
    colours = le32(d + 46);
  }
  // A negative height means the rows are stored top-down. INT32_MIN is refused because its
  // negation overflows.
  const bool topDown = height < 0;
  if (height == INT32_MIN) return false;
  height = topDown ? -height : height;
  // Only uncompressed data is accepted, or bit fields (3) at 16 or 32 bits.
  if (compression != 0 && !(compression == 3 && (bpp == 32 || bpp == 16))) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;

  std::vector<RgbQuad> palette;
  const size_t entrySize = headerSize == 12 ? 3 : 4;
  if (bpp <= 8) {
    // A colour count of 0 means a full palette; a larger count is cut down, so 300 at 8 bpp reads
    // 256 entries. Unread entries stay zero.
    size_t entries = colours ? colours : (size_t(1) << bpp);
    entries = std::min<size_t>(entries, size_t(1) << bpp);
    const size_t at = 14 + headerSize;
    if (at + entries * entrySize > n) return false;
    palette.resize(size_t(1) << bpp);
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* e = d + at + i * entrySize;
      palette[i] = {e[0], e[1], e[2], 0};
    }
  }
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  // The masks follow the 40-byte info header at byte 54, in the order red, green, blue.
  if (compression == 3) {
    if (14 + 40 + 12 > n) return false;
    for (int i = 0; i < 3; ++i) masks[i] = le32(d + 54 + 4 * i);
  }
  // 16- and 32-bit pictures become 24-bit ones; the width must be positive.
  if (width <= 0 || !image.Create(width, height, bpp <= 8 ? bpp : 24, kTypeBmp)) return false;
  // Rows are padded to 4 bytes: width 10 at 24 bpp is 240 bits, giving 8 words and 32 bytes, the
  // same stride Image::allocate computes.
  const size_t srcStride = ((size_t(width) * bpp + 31) / 32) * 4;
  // The check compares against n - offset so that the product cannot wrap past n.
  if (offset > n || srcStride * size_t(height) > n - offset) return false;
  if (bpp <= 8) image.SetPalette(palette.data(), int(palette.size()));
  for (int y = 0; y < height; ++y) {
    // Image row 0 is the bottom, so a top-down file gives row y from stored row height - 1 - y.
    const uint8_t* s = d + offset + srcStride * size_t(topDown ? height - 1 - y : y);
    uint8_t* o = image.GetBits(y);
    if (bpp <= 8 || bpp == 24) {  // the class's own layout
      std::memcpy(o, s, srcStride);
      continue;
    }
    for (int x = 0; x < width; ++x, o += 3) {
      // Uncompressed 32-bit pixels are blue, green, red and an unused byte, so the first three
      // bytes are copied straight.
      if (bpp == 32 && compression == 0) {
        std::memcpy(o, s + 4 * x, 3);
        continue;
      }
      const uint32_t v = bpp == 32 ? le32(s + 4 * x) : le16(s + 2 * x);
      // Output bytes are blue, green, red, while masks[0] is red.
      o[0] = maskedChannel(v, masks[2]);
      o[1] = maskedChannel(v, masks[1]);
      o[2] = maskedChannel(v, masks[0]);
    }
  }
  // A resolution of 0 leaves the default that Create set.
  if (xPpm) image.SetXDPI(dpiFromDotsPerMetre(xPpm));
  if (yPpm) image.SetYDPI(dpiFromDotsPerMetre(yPpm));
  return true;
}

// Output: the 14-byte file header, a 40-byte info header, the palette, then the rows unchanged,
// since Image rows already follow the bottom-up padded BMP layout. Compression at 30 stays 0 from
// the zero fill.
bool encodeBmp(const Image& image, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  const size_t paletteBytes = size_t(image.GetPaletteSize());
  const size_t pixelOffset = 14 + 40 + paletteBytes;
  const size_t rows = size_t(image.GetEffWidth()) * size_t(image.GetHeight());
  // The size and offset fields are 32 bits.
  if (pixelOffset + rows > UINT32_MAX) return false;
  out.assign(pixelOffset + rows, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, uint32_t(out.size()));
  put32(out, 10, uint32_t(pixelOffset));
  put32(out, 14, 40);
  put32(out, 18, uint32_t(image.GetWidth()));
  put32(out, 22, uint32_t(image.GetHeight()));
  put16(out, 26, 1);
  put16(out, 28, uint16_t(image.GetBpp()));
  put32(out, 34, uint32_t(rows));
  put32(out, 38, dotsPerMetre(image.GetXDPI()));
  put32(out, 42, dotsPerMetre(image.GetYDPI()));
  put32(out, 46, uint32_t(image.GetNumColors()));
  if (paletteBytes) std::memcpy(&out[54], image.GetPalette(), paletteBytes);
  std::memcpy(&out[pixelOffset], image.GetBits(0), rows);
  return true;
}

}  // namespace zq::imaging::codec
