// Format codecs of the image class: one decoder and one encoder per format,
// each in its own file, plus the row helpers they share. Internal to
// sdk/imaging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/imaging/image.h"

namespace zq::imaging::codec {

bool decodeBmp(const uint8_t* data, size_t size, Image& image);
bool encodeBmp(const Image& image, std::vector<uint8_t>& out);

bool decodeJpeg(const uint8_t* data, size_t size, Image& image);
bool encodeJpeg(const Image& image, std::vector<uint8_t>& out);

bool decodePng(const uint8_t* data, size_t size, Image& image);
bool encodePng(const Image& image, std::vector<uint8_t>& out);

bool decodeTiff(const uint8_t* data, size_t size, Image& image);
bool encodeTiff(const Image& image, std::vector<uint8_t>& out);

/// Row `row` (0 = bottom) as packed blue-green-red bytes, any depth.
void bgrRow(const Image& image, int row, uint8_t* out);
/// Row `row` of a grey image as one grey byte per pixel.
void greyRow(const Image& image, int row, uint8_t* out);

/// Pixels per metre for dots per inch, rounded.
inline uint32_t dotsPerMetre(int dpi) { return dpi > 0 ? uint32_t((dpi * 10000.0 / 254.0) + 0.5) : 0; }
/// Dots per inch for pixels per metre, rounded; 0 when none.
inline int dpiFromDotsPerMetre(uint32_t ppm) { return int(ppm * 254.0 / 10000.0 + 0.5); }

}  // namespace zq::imaging::codec
