// What a PDF page needs to know about a JPEG without decoding it: the pixel
// size from the frame header and the density from the JFIF or EXIF header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zq::sdk {

struct JpegInfo {
  int width = 0;
  int height = 0;
  /// Dots per inch across and down; 72 when the file tells none.
  double xDpi = 72;
  double yDpi = 72;
  /// Offset just past the frame header segment: the bytes before it are
  /// everything a reader of the picture's layout needs.
  size_t headerEnd = 0;
};

/// Reads the markers up to the first frame header. False when the bytes are
/// not a JPEG or end before a frame header with a non-zero size.
bool readJpegInfo(std::span<const uint8_t> bytes, JpegInfo& out);

}  // namespace zq::sdk
