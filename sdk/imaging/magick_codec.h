// The long-tail formats (GIF, ICO, TGA, PCX, WBMP, PNM, Sun raster, JPEG 2000
// file and code stream, PGX, MNG/JNG) through ImageMagick's Magick++.
// Internal to sdk/imaging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/imaging/image.h"

namespace zq::imaging::codec {

/// True for the type ids this codec reads and writes.
bool magickHandles(int typeId);
/// Decodes the first picture of the data; `typeId` names formats that carry
/// no signature (TGA, WBMP). Transparency is laid on white.
bool magickDecode(const uint8_t* data, size_t size, int typeId, Image& image);
bool magickEncode(const Image& image, int typeId, std::vector<uint8_t>& out);

}  // namespace zq::imaging::codec
