// The SDK's image class: decoded pictures in the layout the SDK works in
// (rows bottom-up, each padded to a multiple of 4 bytes, y = 0 the bottom
// row, colours blue-green-red), 24-bit colour or 1, 4 or 8 bits per pixel
// indexing a palette; encoders and decoders for every image type id, and
// the in-place transforms still capture applies before saving.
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

/// TIFF codec options: the TIFF compression scheme numbers.
enum TiffCompression : uint32_t {
  kTiffDefault = 0,  // LZW, or CCITT Group 4 for a 1-bit image
  kTiffNone = 1,
  kTiffCcittG4 = 4,
  kTiffLzw = 5,
  kTiffJpeg = 7,
  kTiffDeflate = 8,
  kTiffPackBits = 32773,
};

/// One palette entry or pixel colour, in the byte order of a BMP palette.
struct RgbQuad {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  bool operator==(const RgbQuad&) const = default;
};

class Image {
 public:
  static constexpr float kDefaultJpegQuality = 90.0f;
  static constexpr int kDefaultDpi = 96;

  Image() = default;
  /// Decodes the file; see Load.
  Image(const std::string& path, int typeId);
  /// Decodes an encoded picture held in memory; see Decode.
  Image(const uint8_t* data, size_t size, int typeId);

  /// Decodes a file as `typeId`; when the content is of another known type
  /// (or the id is unknown) the content decides. False leaves the image invalid.
  bool Load(const std::string& path, int typeId);
  bool Decode(const uint8_t* data, size_t size, int typeId);

  /// A blank (black) image of 24 bits per pixel, or of 1, 4 or 8 bits with a
  /// grey ramp palette. Resets the encoder settings to their defaults.
  bool Create(int width, int height, int bpp, int typeId);
  void Clear();

  bool IsValid() const { return width_ > 0 && height_ > 0; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBpp() const { return bpp_; }
  int GetType() const { return type_; }
  /// Bytes per row, padded to a multiple of 4.
  int GetEffWidth() const { return stride_; }
  /// Bytes of the picture as a device-independent bitmap: the 40-byte info
  /// header, the palette and the rows.
  size_t GetSize() const;
  /// Start of row `row` counted from the bottom (0 = bottom row); null out of range.
  uint8_t* GetBits(int row = 0);
  const uint8_t* GetBits(int row = 0) const;

  /// Palette of an indexed image (null for 24-bit) and its size in bytes.
  RgbQuad* GetPalette() { return palette_.empty() ? nullptr : palette_.data(); }
  const RgbQuad* GetPalette() const { return palette_.empty() ? nullptr : palette_.data(); }
  int GetPaletteSize() const { return int(palette_.size() * sizeof(RgbQuad)); }
  int GetNumColors() const { return int(palette_.size()); }
  /// Replaces up to 2^bpp entries of an indexed image's palette.
  void SetPalette(const RgbQuad* colours, int count);

  /// Pixel access, y = 0 the bottom row. Out of range: index 0, black, no change.
  int GetPixelIndex(int x, int y) const;
  void SetPixelIndex(int x, int y, int index);
  RgbQuad GetPixelColor(int x, int y) const;
  /// Indexed images take the nearest palette entry.
  void SetPixelColor(int x, int y, RgbQuad colour);

  // Transforms, in place. False (and the image unchanged) when invalid.
  /// Quarter turn counter-clockwise.
  bool RotateLeft();
  /// Quarter turn clockwise.
  bool RotateRight();
  bool Rotate180();
  /// Left-right mirror. The arguments exist for callers written against
  /// selections and alpha channels, which this class does not have.
  bool Mirror(bool selectionOnly = false, bool withAlpha = true);
  /// Top-bottom flip.
  bool Flip();
  /// Keeps left <= x < right and top <= y < bottom, y counted from the top
  /// row. Reversed edges are put in order and all are clamped to the image;
  /// an empty rectangle changes nothing and answers false.
  bool Crop(int left, int top, int right, int bottom);

  // Colour depth.
  /// 8-bit image with a grey ramp palette (index = grey level); a 1-bit
  /// black-and-white image is already grey and stays as it is.
  bool GrayScale();
  /// An indexed image whose palette runs evenly from black to white.
  bool IsGrayScale() const;
  /// Raises an indexed image to 24 bits (the only depth it raises to).
  bool IncreaseBpp(int bpp);
  /// Lowers to 1 bit (the only depth it lowers to): black and white, with
  /// Floyd-Steinberg error diffusion when `errorDiffusion`, else a threshold
  /// at mid grey. `palette` (two entries) replaces black and white when given.
  bool DecreaseBpp(int bpp, bool errorDiffusion, const RgbQuad* palette = nullptr,
                   int importantColours = 0);

  // Settings for the next save or encode; decoding sets what the file tells.
  void SetJpegQualityF(float quality) { jpegQuality_ = quality; }
  float GetJpegQualityF() const { return jpegQuality_; }
  /// For TIFF: a TiffCompression number. Other types keep the value unused.
  void SetCodecOption(uint32_t option, int typeId);
  uint32_t GetCodecOption(int typeId) const;
  /// Palette index written as transparent by PNG and GIF; -1 none.
  void SetTransIndex(long index) { transIndex_ = index; }
  long GetTransIndex() const { return transIndex_; }
  /// Rows per TIFF strip; 0 lets the encoder choose.
  void SetRowStripSize(int rows) { rowStripSize_ = rows < 0 ? 0 : rows; }
  int GetRowStripSize() const { return rowStripSize_; }
  void SetXDPI(int dpi) { xDpi_ = dpi > 0 ? dpi : kDefaultDpi; }
  void SetYDPI(int dpi) { yDpi_ = dpi > 0 ? dpi : kDefaultDpi; }
  int GetXDPI() const { return xDpi_; }
  int GetYDPI() const { return yDpi_; }

  /// Encodes to `typeId` with the current settings and replaces the file
  /// whole: the bytes go to a temporary file beside it that is renamed over
  /// the name, so a failed save leaves an existing file as it was and a
  /// symbolic link at the name is replaced, not followed. False when the type
  /// has no encoder (WMF/EMF, unknown ids) or the file cannot be written.
  bool Save(const std::string& path, int typeId) const;
  /// Encodes into memory the caller releases with FreeMemory.
  bool Encode(uint8_t*& buffer, int32_t& size, int typeId) const;
  bool Encode(std::vector<uint8_t>& out, int typeId) const;
  static void FreeMemory(void* buffer);

  /// Type id of a file ending ("jpg", "BMP", "tif" ...); kTypeUnknown when unknown.
  static int GetTypeIdFromName(const std::string& ending);
  /// Type id told by the first bytes of an encoded picture; kTypeUnknown if none.
  static int DetectType(const uint8_t* data, size_t size);

  /// Draws the image stretched to (left, top)-(right, bottom) of an X11
  /// drawable of the default display; the drawable clips. False when there
  /// is nothing to draw or no display.
  bool Draw(unsigned long drawable, int left, int top, int right, int bottom) const;

 private:
  friend struct ImageAccess;
  bool allocate(int width, int height, int bpp);
  void resetSettings();
  /// Moves `other`'s pixels and palette into this image, keeping the settings.
  void takePixels(Image&& other);
  bool decodeBmp(const uint8_t* data, size_t size);

  int width_ = 0;
  int height_ = 0;
  int bpp_ = 0;
  int stride_ = 0;
  int type_ = kTypeUnknown;
  std::vector<uint8_t> bits_;
  std::vector<RgbQuad> palette_;

  float jpegQuality_ = kDefaultJpegQuality;
  uint32_t tiffCompression_ = kTiffDefault;
  long transIndex_ = -1;
  int rowStripSize_ = 0;
  int xDpi_ = kDefaultDpi;
  int yDpi_ = kDefaultDpi;
};

}  // namespace zq::imaging
