// The SDK's image class: decoded pictures in the layout the SDK works in
// (rows bottom-up, each padded to a multiple of 4 bytes, y = 0 the bottom
// row, colours blue-green-red), with codecs from libjpeg-turbo, libpng and
// libtiff and a built-in BMP codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zq::imaging {

/// Image type ids (the codec's format numbers).
enum ImageType : int {
  kTypeUnknown = 0,
  kTypeBmp = 1,
  kTypeGif = 2,
  kTypeJpg = 3,
  kTypePng = 4,
  kTypeIco = 5,
  kTypeTif = 6,
  kTypeTga = 7,
  kTypePcx = 8,
  kTypeWbmp = 9,
  kTypeWmf = 10,
  kTypeJp2 = 11,
  kTypeJpc = 12,
  kTypePgx = 13,
  kTypePnm = 14,
  kTypeRas = 15,
  kTypeMng = 17,
};

class Image {
 public:
  Image() = default;
  /// Decodes the file; see Load.
  Image(const std::string& path, int typeId);
  /// Decodes an encoded picture held in memory; see Decode.
  Image(const uint8_t* data, size_t size, int typeId);

  /// Decodes a file as `typeId`; when the content is of another known type
  /// (or the id is unknown) the content decides. False leaves the image invalid.
  bool Load(const std::string& path, int typeId);
  bool Decode(const uint8_t* data, size_t size, int typeId);

  /// A blank (black) image of 24 bits per pixel.
  bool Create(int width, int height, int bpp, int typeId);
  void Clear();

  bool IsValid() const { return width_ > 0 && height_ > 0; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBpp() const { return bpp_; }
  int GetType() const { return type_; }
  /// Bytes per row, padded to a multiple of 4.
  int GetEffWidth() const { return stride_; }
  /// Start of row `row` counted from the bottom (0 = bottom row); null out of range.
  uint8_t* GetBits(int row = 0);
  const uint8_t* GetBits(int row = 0) const;

  /// Type id of a file ending ("jpg", "BMP", "tif" ...); kTypeUnknown when unknown.
  static int GetTypeIdFromName(const std::string& ending);
  /// Type id told by the first bytes of an encoded picture; kTypeUnknown if none.
  static int DetectType(const uint8_t* data, size_t size);

  /// Draws the image stretched to (left, top)-(right, bottom) of an X11
  /// drawable of the default display; the drawable clips. False when there
  /// is nothing to draw or no display.
  bool Draw(unsigned long drawable, int left, int top, int right, int bottom) const;

 private:
  bool allocate(int width, int height);
  bool decodeBmp(const uint8_t* data, size_t size);
  bool decodeJpeg(const uint8_t* data, size_t size);
  bool decodePng(const uint8_t* data, size_t size);
  bool decodeTiff(const uint8_t* data, size_t size);

  int width_ = 0;
  int height_ = 0;
  int bpp_ = 0;
  int stride_ = 0;
  int type_ = kTypeUnknown;
  std::vector<uint8_t> bits_;
};

}  // namespace zq::imaging
