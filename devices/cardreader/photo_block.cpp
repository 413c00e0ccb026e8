/*
 * Packs a 102 x 126 BGR photo into the fixed 1024-byte card block, unpacks it again, and writes a
 * photo as a BMP file. encodePhotoBlock searches WebP qualities for the highest one whose payload
 * fits, then fills the 16-byte header with little-endian fields and a CRC-32 of the payload.
 * decodePhotoBlock checks the header identity first, then the length against both the limit and
 * the bytes given, then the checksum and WebP dimensions, so malformed input ends in a PhotoError.
 * The put/get helpers serve both the block header and the BMP header.
 */
#include "devices/cardreader/photo_block.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zq::cardreader {
namespace {

constexpr char kMagic[4] = {'Z', 'Q', 'W', 'L'};
constexpr uint8_t kLayoutVersion = 1;
constexpr uint8_t kCodecWebP = 1;

// Low byte first; put32 writes two such halves, so 0x12345678 becomes 78 56 34 12.
void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
unsigned get16(const uint8_t* p) { return p[0] | p[1] << 8u; }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

// An empty result means any libwebp step failed. Once initialised, the picture and the memory
// writer are released on every path.
std::vector<uint8_t> encodeWebP(const PhotoPixels& photo, float quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return {};
  config.quality = quality;
  config.method = 6;  // slowest, smallest: the photo is tiny
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return {};
  picture.width = photo.width;
  picture.height = photo.height;
  if (!WebPPictureImportBGR(&picture, photo.bgr.data(), photo.width * 3)) {
    WebPPictureFree(&picture);
    return {};
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  std::vector<uint8_t> out;
  if (WebPEncode(&config, &picture)) out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return out;
}

}  // namespace

std::optional<std::array<uint8_t, kPhotoBlockBytes>> encodePhotoBlock(const PhotoPixels& photo,
                                                                      int* quality) {
  if (photo.width != kPhotoWidth || photo.height != kPhotoHeight ||
      photo.bgr.size() != static_cast<size_t>(kPhotoWidth * kPhotoHeight * 3))
    return std::nullopt;
  // Coarse steps down to the first quality that fits, then the finer ones
  // just above it.
  std::vector<uint8_t> payload;
  // Example: if qualities 90 down to 60 all exceed 1008 bytes and 55 fits, the finer loop tries
  // 59, 58, 57 and 56 and keeps the first that fits.
  int q = 90;
  for (; q >= 0; q -= 5) {
    payload = encodeWebP(photo, static_cast<float>(q));
    // An encoder failure ends the search instead of trying a lower quality.
    if (payload.empty()) return std::nullopt;
    if (payload.size() <= kMaxPhotoPayload) break;
  }
  // q is below zero only when even quality 0 does not fit.
  if (q < 0) return std::nullopt;
  for (int finer = std::min(q + 4, 100); finer > q; --finer) {
    auto better = encodeWebP(photo, static_cast<float>(finer));
    // A finer encode that fails or is too large is skipped, so the coarse payload stays.
    if (!better.empty() && better.size() <= kMaxPhotoPayload) {
      payload = std::move(better);
      q = finer;
      break;
    }
  }
  // Zero-initialised, so every byte after the payload is zero.
  std::array<uint8_t, kPhotoBlockBytes> block{};
  std::memcpy(block.data(), kMagic, 4);
  block[4] = kLayoutVersion;
  block[5] = kCodecWebP;
  put16(&block[6], kPhotoWidth);
  put16(&block[8], kPhotoHeight);
  // The payload is at most 1008 bytes here, so its length fits in 16 bits.
  put16(&block[10], static_cast<unsigned>(payload.size()));
  put32(&block[12],
        static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
  std::memcpy(&block[kPhotoHeaderSize], payload.data(), payload.size());
  if (quality) *quality = q;
  return block;
}

std::optional<PhotoPixels> decodePhotoBlock(const uint8_t* bytes, size_t size, PhotoError* error) {
  auto fail = [error](PhotoError e) {
    if (error) *error = e;
    return std::nullopt;
  };
  // A buffer shorter than the header, or any mismatch in magic, version, codec or size, is
  // NotOurs, not Corrupt.
  if (!bytes || size < kPhotoHeaderSize || std::memcmp(bytes, kMagic, 4) != 0 ||
      bytes[4] != kLayoutVersion || bytes[5] != kCodecWebP || get16(bytes + 6) != kPhotoWidth ||
      get16(bytes + 8) != kPhotoHeight)
    return fail(PhotoError::NotOurs);
  size_t length = get16(bytes + 10);
  // The length is checked against the bytes actually given before the CRC reads the payload, so a
  // forged length cannot read past the buffer.
  if (length == 0 || length > kMaxPhotoPayload || kPhotoHeaderSize + length > size)
    return fail(PhotoError::Corrupt);
  const uint8_t* payload = bytes + kPhotoHeaderSize;
  if (crc32(0, payload, static_cast<uInt>(length)) != get32(bytes + 12))
    return fail(PhotoError::Corrupt);
  int w = 0, h = 0;
  // Checking the dimensions first guarantees that the decoded picture fills the fixed-size buffer
  // exactly.
  if (!WebPGetInfo(payload, length, &w, &h) || w != kPhotoWidth || h != kPhotoHeight)
    return fail(PhotoError::Corrupt);
  PhotoPixels photo;
  photo.bgr.resize(static_cast<size_t>(kPhotoWidth * kPhotoHeight * 3));
  if (!WebPDecodeBGRInto(payload, length, photo.bgr.data(), photo.bgr.size(), kPhotoWidth * 3))
    return fail(PhotoError::Corrupt);
  if (error) *error = PhotoError::None;
  return photo;
}

std::string encodeBmp(const PhotoPixels& photo) {
  // Each row is padded to a multiple of 4: 102 * 3 = 306 rounds up to 308, giving 38808 image
  // bytes and a 38862-byte file.
  const uint32_t rowBytes = (static_cast<uint32_t>(photo.width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(photo.height);
  // A 14-byte file header plus a 40-byte info header; fields not set stay zero because the string
  // starts zeroed.
  const uint32_t headerBytes = 14 + 40;
  std::string file(headerBytes + imageBytes, '\0');
  auto* p = reinterpret_cast<uint8_t*>(file.data());
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, headerBytes + imageBytes);
  put32(p + 10, headerBytes);
  put32(p + 14, 40);  // BITMAPINFOHEADER
  put32(p + 18, static_cast<uint32_t>(photo.width));
  put32(p + 22, static_cast<uint32_t>(photo.height));  // positive: bottom-up rows
  put16(p + 26, 1);                                    // planes
  put16(p + 28, 24);                                   // bits per pixel
  put32(p + 34, imageBytes);
  put32(p + 38, 3780);  // 96 dpi in pixels per metre
  put32(p + 42, 3780);
  // BMP row y takes photo row height-1-y, turning the top-down pixels bottom-up; the padding bytes
  // stay zero.
  for (int y = 0; y < photo.height; ++y) {
    const uint8_t* src =
        photo.bgr.data() + static_cast<size_t>(photo.height - 1 - y) * photo.width * 3;
    std::memcpy(p + headerBytes + static_cast<size_t>(y) * rowBytes, src,
                static_cast<size_t>(photo.width) * 3);
  }
  return file;
}

}  // namespace zq::cardreader
