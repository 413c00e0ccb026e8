/*
 * Holds a picture as padded rows of 1, 4, 8 or 24 bits per pixel, with a palette for the indexed
 * depths, and moves it between files, memory buffers and the screen. Load reads a whole file and
 * passes it to Decode, which picks a codec from the content's signature, or from the given type
 * when none matches. Load and Decode both clear the image first and again on failure, so a failed
 * load leaves an invalid image. Create and allocate set the geometry that the codecs then fill
 * through GetBits and SetPalette; Draw widens other depths to 24 bits before handing rows to the
 * display.
 */
#include "sdk/imaging/image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/display/x11_draw.h"
#include "sdk/imaging/codecs.h"
#include "sdk/imaging/magick_codec.h"

namespace zq::imaging {

namespace {

// Pictures larger than this are refused rather than decoded into gigabytes.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr std::streamsize kMaxFileBytes = std::streamsize(1) << 30;

}  // namespace

Image::Image(const std::string& path, int typeId) { Load(path, typeId); }

Image::Image(const uint8_t* data, size_t size, int typeId) { Decode(data, size, typeId); }

// Clear calls this, so a reload does not inherit the previous picture's JPEG, TIFF or resolution
// settings.
void Image::resetSettings() {
  jpegQuality_ = kDefaultJpegQuality;
  tiffCompression_ = kTiffDefault;
  transIndex_ = -1;
  rowStripSize_ = 0;
  xDpi_ = yDpi_ = kDefaultDpi;
}

void Image::Clear() {
  width_ = height_ = bpp_ = stride_ = 0;
  type_ = kTypeUnknown;
  bits_.clear();
  palette_.clear();
  resetSettings();
}

bool Image::allocate(int width, int height, int bpp) {
  // The product is taken in 64 bits so that large sizes cannot overflow before the limit check.
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  // Example: width 3 at 1 bpp is 3 bits, padded to one 32-bit word of 4 bytes.
  stride_ = int(((int64_t(width) * bpp + 31) / 32) * 4);
  bits_.assign(size_t(stride_) * size_t(height), 0);
  palette_.clear();
  // Indexed images start with a grey ramp: at 4 bpp the entries are 0, 17, 34 ... 255.
  if (bpp <= 8) {
    const int n = 1 << bpp;
    palette_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      const auto v = uint8_t(i * 255 / (n - 1));
      palette_[size_t(i)] = {v, v, v, 0};
    }
  }
  return true;
}

bool Image::Create(int width, int height, int bpp, int typeId) {
  Clear();
  if (!allocate(width, height, bpp)) {
    // A failed allocate can leave fields half set, so everything is cleared again.
    Clear();
    return false;
  }
  type_ = typeId;
  return true;
}

// Moves only the geometry and buffers: this image's type and codec settings stay, and `other` ends
// up empty.
void Image::takePixels(Image&& other) {
  width_ = other.width_;
  height_ = other.height_;
  bpp_ = other.bpp_;
  stride_ = other.stride_;
  bits_ = std::move(other.bits_);
  palette_ = std::move(other.palette_);
  other.Clear();
}

size_t Image::GetSize() const {
  if (!IsValid()) return 0;
  // 40 counts an info header, then the palette and the rows.
  return 40 + palette_.size() * sizeof(RgbQuad) + bits_.size();
}

uint8_t* Image::GetBits(int row) {
  // Null for an invalid image or a row outside 0..height-1; rows lie stride_ bytes apart.
  if (!IsValid() || row < 0 || row >= height_) return nullptr;
  return bits_.data() + size_t(row) * size_t(stride_);
}

const uint8_t* Image::GetBits(int row) const {
  // Reuses the non-const lookup, which only computes an address and writes nothing.
  return const_cast<Image*>(this)->GetBits(row);
}

void Image::SetPalette(const RgbQuad* colours, int count) {
  if (!colours || palette_.empty()) return;
  // Copies at most the palette's length, so 300 colours fill a 256-entry palette; an image without
  // a palette (24 bpp) is left unchanged.
  count = std::clamp(count, 0, int(palette_.size()));
  std::copy(colours, colours + count, palette_.begin());
}

int Image::GetPixelIndex(int x, int y) const {
  if (bpp_ > 8 || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = GetBits(y);
  if (bpp_ == 8) return row[x];
  const int perByte = 8 / bpp_;
  // The first pixel sits in the high bits. Example: at 4 bpp x = 3 gives perByte 2 and shift 0, so
  // it is the low nibble of byte 1.
  const int shift = (perByte - 1 - x % perByte) * bpp_;
  return (row[x / perByte] >> shift) & ((1 << bpp_) - 1);
}

void Image::SetPixelIndex(int x, int y, int index) {
  if (bpp_ > 8 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* row = GetBits(y);
  const int mask = (1 << bpp_) - 1;
  // Out-of-range indexes wrap: 17 at 4 bpp stores 1.
  index &= mask;
  if (bpp_ == 8) {
    row[x] = uint8_t(index);
    return;
  }
  const int perByte = 8 / bpp_;
  const int shift = (perByte - 1 - x % perByte) * bpp_;
  uint8_t& b = row[x / perByte];
  b = uint8_t((b & ~(mask << shift)) | (index << shift));
}

RgbQuad Image::GetPixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  if (bpp_ == 24) {
    const uint8_t* p = GetBits(y) + 3 * x;
    return {p[0], p[1], p[2], 0};
  }
  // Indexed pixels go through the palette; coordinates outside the image give an all-zero quad.
  return palette_[size_t(GetPixelIndex(x, y))];
}

void Image::SetPixelColor(int x, int y, RgbQuad colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (bpp_ == 24) {
    uint8_t* p = GetBits(y) + 3 * x;
    p[0] = colour.blue, p[1] = colour.green, p[2] = colour.red;
    return;
  }
  // Chooses the nearest palette entry by squared distance; on a tie the lowest index wins.
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < palette_.size(); ++i) {
    const RgbQuad& c = palette_[i];
    const long d = long(c.blue - colour.blue) * (c.blue - colour.blue) +
                   long(c.green - colour.green) * (c.green - colour.green) +
                   long(c.red - colour.red) * (c.red - colour.red);
    if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = int(i);
  }
  SetPixelIndex(x, y, best);
}

void Image::SetCodecOption(uint32_t option, int typeId) {
  // Only TIFF keeps an option; other types ignore it, and GetCodecOption reports 0 for them.
  if (typeId == kTypeTif) tiffCompression_ = option;
}

uint32_t Image::GetCodecOption(int typeId) const {
  return typeId == kTypeTif ? tiffCompression_ : 0;
}

int Image::GetTypeIdFromName(const std::string& ending) {
  // Matching is exact and ignores case; an ending given with its dot matches nothing.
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

// The checks run in order, and the first one that matches decides.
int Image::DetectType(const uint8_t* d, size_t n) {
  if (!d) return kTypeUnknown;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return kTypeBmp;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kTypeJpg;
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return kTypePng;
  if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return kTypeTif;
  if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return kTypeGif;
  if (n >= 8 && std::memcmp(d, "\x8aMNG\r\n\x1a\n", 8) == 0) return kTypeMng;
  if (n >= 8 && std::memcmp(d, "\x8bJNG\r\n\x1a\n", 8) == 0) return kTypeMng;
  if (n >= 12 && std::memcmp(d, "\0\0\0\x0cjP  \r\n\x87\n", 12) == 0) return kTypeJp2;
  if (n >= 4 && std::memcmp(d, "\xff\x4f\xff\x51", 4) == 0) return kTypeJpc;
  if (n >= 4 && std::memcmp(d, "\x59\xa6\x6a\x95", 4) == 0) return kTypeRas;
  if (n >= 3 && std::memcmp(d, "PG ", 3) == 0) return kTypePgx;
  if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return kTypePnm;
  if (n >= 4 && std::memcmp(d, "\0\0\1\0", 4) == 0) return kTypeIco;
  if (n >= 3 && d[0] == 0x0A && d[1] <= 5 && d[2] == 1) return kTypePcx;
  // TGA and WBMP have no signature: only the given type names them.
  return kTypeUnknown;
}

bool Image::Load(const std::string& path, int typeId) {
  Clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamsize size = in.tellg();
  // Empty files and files larger than 1 GiB are refused before anything is read.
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
  // Example: PNG bytes passed with kTypeJpg decode as PNG, and type_ becomes PNG.
  if (type == kTypeUnknown) type = typeId;
  bool ok = false;
  switch (type) {
    case kTypeBmp: ok = codec::decodeBmp(data, size, *this); break;
    case kTypeJpg: ok = codec::decodeJpeg(data, size, *this); break;
    case kTypePng: ok = codec::decodePng(data, size, *this); break;
    case kTypeTif: ok = codec::decodeTiff(data, size, *this); break;
    // Every type without a codec of its own goes to magickDecode under the chosen type.
    default: ok = codec::magickDecode(data, size, type, *this); break;
  }
  // A codec that returns true without producing a valid image still counts as a failure.
  if (!ok || !IsValid()) {
    Clear();
    return false;
  }
  type_ = type;
  return true;
}

bool Image::Draw(unsigned long drawable, int left, int top, int right, int bottom) const {
  if (!IsValid()) return false;
  if (bpp_ != 24) {
    // The widening happens on a copy, so Draw stays const. The copy is 24-bit, so this recursion
    // goes only one level.
    Image colour = *this;
    return colour.IncreaseBpp(24) && colour.Draw(drawable, left, top, right, bottom);
  }
  // The target size comes from the rectangle: right - left by bottom - top.
  return display::drawBgrImage(drawable, bits_.data(), stride_, width_, height_, left, top,
                               right - left, bottom - top);
}

}  // namespace zq::imaging
