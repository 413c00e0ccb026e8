/*
 * Reads a JPEG's pixel size and resolution from its header segments without decoding any image
 * data. readJpegInfo walks the markers from SOI and remembers the first JFIF APP0 density and the
 * first EXIF APP1 density it meets. It stops at the first frame header, which supplies height and
 * width. A JFIF density wins over EXIF, and 72 dpi is used when neither gives a usable value. A
 * malformed segment, or reaching EOI or scan data first, returns false.
 */
#include "sdk/core/jpeg_info.h"

#include <optional>

namespace zq::sdk {

namespace {

constexpr double kDefaultDpi = 72;
constexpr double kCmPerInch = 2.54;

// Reads a big-endian 16-bit value, the byte order of JPEG segment lengths and sizes.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct Density {
  double x = 0, y = 0;
};

// JFIF APP0: "JFIF\0", version (2), units (1), Xdensity (2), Ydensity (2).
// Units 0 give only an aspect ratio, which says nothing about the size.
std::optional<Density> jfifDensity(const uint8_t* p, size_t n) {
  if (n < 12 || p[0] != 'J' || p[1] != 'F' || p[2] != 'I' || p[3] != 'F' || p[4] != 0)
    return std::nullopt;
  const int units = p[7];
  const double x = be16(p + 8), y = be16(p + 10);
  if (x <= 0 || y <= 0) return std::nullopt;
  if (units == 1) return Density{x, y};
  // Units 2 are dots per centimetre, and multiplying by 2.54 gives dpi; for example, 118 per cm
  // becomes 299.72 dpi.
  if (units == 2) return Density{x * kCmPerInch, y * kCmPerInch};
  return std::nullopt;
}

// EXIF APP1: "Exif\0\0" then a TIFF header; IFD0's XResolution (0x011A),
// YResolution (0x011B) and ResolutionUnit (0x0128: 2 inch, the default; 3 cm).
std::optional<Density> exifDensity(const uint8_t* p, size_t n) {
  if (n < 14 || p[0] != 'E' || p[1] != 'x' || p[2] != 'i' || p[3] != 'f' || p[4] || p[5])
    return std::nullopt;
  const uint8_t* t = p + 6;
  const size_t tn = n - 6;
  bool little;
  // II marks little-endian TIFF data and MM marks big-endian.
  if (t[0] == 'I' && t[1] == 'I') little = true;
  else if (t[0] == 'M' && t[1] == 'M') little = false;
  else return std::nullopt;
  auto u16 = [&](size_t off) -> uint32_t {
    return little ? uint32_t(t[off] | t[off + 1] << 8) : uint32_t(t[off] << 8 | t[off + 1]);
  };
  auto u32 = [&](size_t off) -> uint32_t {
    return little ? uint32_t(t[off]) | uint32_t(t[off + 1]) << 8 | uint32_t(t[off + 2]) << 16 |
                        uint32_t(t[off + 3]) << 24
                  : uint32_t(t[off]) << 24 | uint32_t(t[off + 1]) << 16 |
                        uint32_t(t[off + 2]) << 8 | uint32_t(t[off + 3]);
  };
  // The value 42 at offset 2 is the TIFF header's check number.
  if (u16(2) != 42) return std::nullopt;
  const size_t ifd = u32(4);
  // The IFD offset counts from the TIFF header. Only the entry count has to fit here; each entry
  // is bounds-checked in the loop.
  if (ifd + 2 > tn) return std::nullopt;
  const size_t count = u16(ifd);
  double x = 0, y = 0;
  int unit = 2;
  for (size_t i = 0; i < count; ++i) {
    // Each IFD entry is 12 bytes: tag, type, count, and then the value or its offset at e+8.
    const size_t e = ifd + 2 + i * 12;
    if (e + 12 > tn) break;
    const uint32_t tag = u16(e), type = u16(e + 2);
    if ((tag == 0x011A || tag == 0x011B) && type == 5) {  // RATIONAL, stored at an offset
      const size_t off = u32(e + 8);
      if (off + 8 > tn) continue;
      const uint32_t num = u32(off), den = u32(off + 4);
      if (den == 0) continue;
      (tag == 0x011A ? x : y) = double(num) / den;
    } else if (tag == 0x0128 && type == 3) {
      // A SHORT unit is stored directly in the entry's value field.
      unit = int(u16(e + 8));
    }
  }
  // Both resolutions are required, and a unit other than inch (2) or cm (3) gives no density.
  if (x <= 0 || y <= 0) return std::nullopt;
  if (unit == 3) return Density{x * kCmPerInch, y * kCmPerInch};
  if (unit == 2) return Density{x, y};
  return std::nullopt;
}

bool isFrameHeader(uint8_t m) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

bool readJpegInfo(std::span<const uint8_t> bytes, JpegInfo& out) {
  const uint8_t* d = bytes.data();
  const size_t n = bytes.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  std::optional<Density> jfif, exif;
  size_t pos = 2;
  while (pos + 4 <= n) {
    if (d[pos] != 0xFF) return false;
    const uint8_t marker = d[pos + 1];
    // Fill bytes before a marker are skipped one byte at a time.
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // SOI, TEM and RST0..RST7 are bare markers with no length field.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the data
    const size_t len = be16(d + pos + 2);
    // The length counts its own two bytes, and a segment running past the data fails.
    if (len < 2 || pos + 2 + len > n) return false;
    const uint8_t* seg = d + pos + 4;
    const size_t segLen = len - 2;
    if (marker == 0xE0 && !jfif) jfif = jfifDensity(seg, segLen);
    if (marker == 0xE1 && !exif) exif = exifDensity(seg, segLen);
    if (isFrameHeader(marker)) {
      if (segLen < 6) return false;
      // The frame header body is precision (1 byte), height (2) and width (2); for example, bytes
      // 08 01 E0 02 80 give 480 high and 640 wide.
      out.height = be16(seg + 1);
      out.width = be16(seg + 3);
      if (out.width <= 0 || out.height <= 0) return false;
      const Density density = jfif ? *jfif : exif ? *exif : Density{kDefaultDpi, kDefaultDpi};
      out.xDpi = density.x;
      out.yDpi = density.y;
      // headerEnd is the offset just past the frame header segment.
      out.headerEnd = pos + 2 + len;
      return true;
    }
    pos += 2 + len;
  }
  // The data ended before any frame header was found.
  return false;
}

}  // namespace zq::sdk
