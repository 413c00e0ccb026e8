// Small JPEG files for the still and PDF tests, and the command-line PDF
// checkers' answers.
#pragma once

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace zq::test {

/// A JPEG of a plain colour; `densityUnit` 0 none, 1 dpi, 2 dots per cm.
inline std::vector<uint8_t> makeJpeg(int width, int height, int densityUnit = 1, int density = 72,
                                     bool jfif = true, uint8_t red = 200) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  c.write_JFIF_header = jfif ? TRUE : FALSE;
  c.density_unit = UINT8(densityUnit);
  c.X_density = UINT16(density);
  c.Y_density = UINT16(density);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[size_t(x) * 3] = red;
    row[size_t(x) * 3 + 1] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
    row[size_t(x) * 3 + 2] = 40;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}

/// `jpeg` (written without a JFIF header) with an EXIF segment right after
/// its start marker telling x/y resolution `num`/1 in `unit` (2 inch, 3 cm).
inline std::vector<uint8_t> withExifDensity(const std::vector<uint8_t>& jpeg, uint32_t num,
                                            uint16_t unit, bool bigEndian) {
  std::vector<uint8_t> tiff;
  auto p16 = [&](uint16_t v) {
    if (bigEndian) tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
    else tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto p32 = [&](uint32_t v) {
    if (bigEndian) p16(uint16_t(v >> 16)), p16(uint16_t(v));
    else p16(uint16_t(v)), p16(uint16_t(v >> 16));
  };
  const uint8_t order = bigEndian ? 'M' : 'I';
  tiff.insert(tiff.end(), {order, order});
  p16(42);
  p32(8);
  p16(3);  // entries
  const uint32_t rationals = 8 + 2 + 3 * 12 + 4;
  p16(0x011A), p16(5), p32(1), p32(rationals);
  p16(0x011B), p16(5), p32(1), p32(rationals + 8);
  p16(0x0128), p16(3), p32(1), p16(unit), p16(0);
  p32(0);
  p32(num), p32(1), p32(num), p32(1);
  std::vector<uint8_t> seg = {'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  const size_t len = seg.size() + 2;
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)};
  out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}

/// Standard output of a shell command and its exit status.
struct CommandResult {
  int status = -1;
  std::string out;
};
inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

/// The value of `key` in pdfinfo's output ("Pages", "Page    2 size" ...).
inline std::string infoField(const std::string& info, const std::string& key) {
  std::smatch m;
  const std::regex re("(^|\n)" + key + ":[ \t]*([^\n]*)");
  return std::regex_search(info, m, re) ? m[2].str() : "";
}

inline bool havePdfTools() {
  return runCommand("command -v qpdf && command -v pdfinfo && command -v pdfimages").status == 0;
}

}  // namespace zq::test
