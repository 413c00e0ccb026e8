#include "sdk/imaging/image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/display/x11_draw.h"

namespace zq::imaging {

namespace {

// Pictures larger than this are refused rather than decoded into gigabytes.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr std::streamsize kMaxFileBytes = std::streamsize(1) << 30;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

Image::Image(const std::string& path, int typeId) { Load(path, typeId); }

Image::Image(const uint8_t* data, size_t size, int typeId) { Decode(data, size, typeId); }

void Image::Clear() {
  width_ = height_ = bpp_ = stride_ = 0;
  type_ = kTypeUnknown;
  bits_.clear();
}

bool Image::allocate(int width, int height) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return false;
  width_ = width;
  height_ = height;
  bpp_ = 24;
  stride_ = (width * 3 + 3) & ~3;
  bits_.assign(size_t(stride_) * size_t(height), 0);
  return true;
}

bool Image::Create(int width, int height, int bpp, int typeId) {
  Clear();
  if (bpp != 24 || !allocate(width, height)) return false;
  type_ = typeId;
  return true;
}

uint8_t* Image::GetBits(int row) {
  if (!IsValid() || row < 0 || row >= height_) return nullptr;
  return bits_.data() + size_t(row) * size_t(stride_);
}

const uint8_t* Image::GetBits(int row) const {
  return const_cast<Image*>(this)->GetBits(row);
}

int Image::GetTypeIdFromName(const std::string& ending) {
  std::string e = ending;
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  static const std::pair<const char*, int> table[] = {
      {"bmp", kTypeBmp}, {"dib", kTypeBmp}, {"gif", kTypeGif},  {"jpg", kTypeJpg},
      {"jpe", kTypeJpg}, {"peg", kTypeJpg}, {"jfif", kTypeJpg}, {"jpeg", kTypeJpg},
      {"png", kTypePng}, {"ico", kTypeIco}, {"cur", kTypeIco},  {"tif", kTypeTif},
      {"iff", kTypeTif}, {"tiff", kTypeTif}, {"tga", kTypeTga}, {"pcx", kTypePcx},
      {"wbmp", kTypeWbmp}, {"wmf", kTypeWmf}, {"emf", kTypeWmf}, {"jp2", kTypeJp2},
      {"j2k", kTypeJpc}, {"jpc", kTypeJpc}, {"j2c", kTypeJpc}, {"pgx", kTypePgx},
      {"pnm", kTypePnm}, {"pgm", kTypePnm}, {"ppm", kTypePnm}, {"pbm", kTypePnm},
      {"ras", kTypeRas}, {"mng", kTypeMng}, {"jng", kTypeMng}};
  for (auto& [name, id] : table)
    if (e == name) return id;
  return kTypeUnknown;
}

int Image::DetectType(const uint8_t* d, size_t n) {
  if (!d) return kTypeUnknown;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return kTypeBmp;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kTypeJpg;
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return kTypePng;
  if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return kTypeTif;
  if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return kTypeGif;
  return kTypeUnknown;
}

bool Image::Load(const std::string& path, int typeId) {
  Clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamsize size = in.tellg();
  if (size <= 0 || size > kMaxFileBytes) return false;
  in.seekg(0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return false;
  return Decode(data.data(), data.size(), typeId);
}

bool Image::Decode(const uint8_t* data, size_t size, int typeId) {
  Clear();
  if (!data || size == 0) return false;
  // The content decides when it is of a known kind; the given type only
  // names what was expected.
  int type = DetectType(data, size);
  if (type == kTypeUnknown) type = typeId;
  bool ok = false;
  switch (type) {
    case kTypeBmp: ok = decodeBmp(data, size); break;
    case kTypeJpg: ok = decodeJpeg(data, size); break;
    case kTypePng: ok = decodePng(data, size); break;
    case kTypeTif: ok = decodeTiff(data, size); break;
    default: break;
  }
  if (!ok) {
    Clear();
    return false;
  }
  type_ = type;
  return true;
}

bool Image::decodeBmp(const uint8_t* d, size_t n) {
  if (n < 14 + 12) return false;
  const uint32_t offset = le32(d + 10);
  const uint32_t headerSize = le32(d + 14);
  if (headerSize < 12 || 14 + size_t(headerSize) > n) return false;
  int32_t width, height;
  int bpp;
  uint32_t compression = 0, colours = 0;
  if (headerSize == 12) {  // OS/2 core header
    width = le16(d + 18);
    height = int16_t(le16(d + 20));
    bpp = le16(d + 24);
  } else {
    if (headerSize < 40) return false;
    width = int32_t(le32(d + 18));
    height = int32_t(le32(d + 22));
    bpp = le16(d + 28);
    compression = le32(d + 30);
    colours = le32(d + 46);
  }
  const bool topDown = height < 0;
  if (height == INT32_MIN) return false;
  height = topDown ? -height : height;
  if (compression != 0 && !(compression == 3 && (bpp == 32 || bpp == 16))) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;

  // Palette for indexed pictures.
  std::vector<uint8_t> palette;  // 4 bytes per entry, B G R x
  const size_t entrySize = headerSize == 12 ? 3 : 4;
  if (bpp <= 8) {
    size_t entries = colours ? colours : (size_t(1) << bpp);
    entries = std::min<size_t>(entries, size_t(1) << bpp);
    const size_t at = 14 + headerSize;
    if (at + entries * entrySize > n) return false;
    palette.assign((size_t(1) << bpp) * 4, 0);
    for (size_t i = 0; i < entries; ++i) std::memcpy(&palette[i * 4], d + at + i * entrySize, 3);
  }
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (compression == 3) {
    if (14 + 40 + 12 > n) return false;
    for (int i = 0; i < 3; ++i) masks[i] = le32(d + 54 + 4 * i);
  }
  if (width <= 0 || !allocate(width, height)) return false;
  const size_t srcStride = ((size_t(width) * bpp + 31) / 32) * 4;
  if (offset > n || srcStride * size_t(height) > n - offset) {
    Clear();
    return false;
  }
  auto channel = [](uint32_t v, uint32_t mask) -> uint8_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t max = mask >> shift;
    return uint8_t(((v & mask) >> shift) * 255 / max);
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = d + offset + srcStride * size_t(topDown ? height - 1 - y : y);
    uint8_t* o = GetBits(y);
    for (int x = 0; x < width; ++x, o += 3) {
      switch (bpp) {
        case 24: std::memcpy(o, s + 3 * x, 3); break;
        case 32:
        case 16: {
          uint32_t v = bpp == 32 ? le32(s + 4 * x) : le16(s + 2 * x);
          if (bpp == 32 && compression == 0) {
            std::memcpy(o, s + 4 * x, 3);
          } else {
            o[0] = channel(v, masks[2]);
            o[1] = channel(v, masks[1]);
            o[2] = channel(v, masks[0]);
          }
          break;
        }
        default: {
          const int perByte = 8 / bpp;
          const int shift = (perByte - 1 - x % perByte) * bpp;
          const int index = (s[x / perByte] >> shift) & ((1 << bpp) - 1);
          std::memcpy(o, &palette[size_t(index) * 4], 3);
        }
      }
    }
  }
  return true;
}

bool Image::Draw(unsigned long drawable, int left, int top, int right, int bottom) const {
  if (!IsValid()) return false;
  return display::drawBgrImage(drawable, bits_.data(), stride_, width_, height_, left, top,
                               right - left, bottom - top);
}

}  // namespace zq::imaging
