// The card photo block of the virtual reader: a 102 x 126 colour photo
// compressed into 1024 bytes. Layout (integers little-endian):
//
//   0   4  magic "ZQWL"
//   4   1  layout version (1)
//   5   1  codec (1 = WebP, lossy)
//   6   2  width (102)
//   8   2  height (126)
//  10   2  payload length (at most 1008)
//  12   4  CRC-32 of the payload
//  16   n  payload (a WebP file); the rest of the block is zero
//
// Anything else is not one of our blocks and decodes to an error, never a
// crash: the block travels through a file the reader does not own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq::cardreader {

inline constexpr int kPhotoWidth = 102;
inline constexpr int kPhotoHeight = 126;
inline constexpr size_t kPhotoHeaderSize = 16;
inline constexpr size_t kPhotoBlockBytes = 1024;
inline constexpr size_t kMaxPhotoPayload = kPhotoBlockBytes - kPhotoHeaderSize;

/// A decoded photo: rows top-down, 3 bytes a pixel in blue-green-red order.
struct PhotoPixels {
  int width = kPhotoWidth;
  int height = kPhotoHeight;
  std::vector<uint8_t> bgr;  // width * height * 3
};

enum class PhotoError { None, NotOurs, Corrupt };

/// Compresses a 102 x 126 photo into a block: the best quality that fits.
/// Nothing when even the lowest quality does not fit.
std::optional<std::array<uint8_t, kPhotoBlockBytes>> encodePhotoBlock(const PhotoPixels& photo,
                                                                      int* quality = nullptr);

/// Decodes a block; `bytes` may be of any length. NotOurs for a block without
/// our header, Corrupt for one whose payload does not check or decode.
std::optional<PhotoPixels> decodePhotoBlock(const uint8_t* bytes, size_t size, PhotoError* error);

/// A 24-bit bottom-up BMP file of the photo (rows padded to 4 bytes).
std::string encodeBmp(const PhotoPixels& photo);

}  // namespace zq::cardreader
