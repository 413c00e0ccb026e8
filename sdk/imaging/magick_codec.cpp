/*
 * Reads and writes the type ids that formatName maps to an ImageMagick format, turning its
 * top-down pixel rows into the image class's bottom-up rows and back. Decode and encode each run
 * initialise first, which starts the library once per process with size limits. Decoding flattens
 * transparency onto white, picks 1, 8 or 24 bits from the picture's kind and carries the
 * resolution over in dots per inch. Encoding greys or widens the rows and can mark one palette
 * colour transparent for GIF, ICO and MNG.
 */
#include "sdk/imaging/magick_codec.h"

#include <Magick++.h>
// MagickCore names pixel accessors as macros that clash with the image class.
#undef GetPixelIndex
#undef SetPixelIndex

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "sdk/imaging/codecs.h"

namespace zq::imaging::codec {

namespace {

// Pictures larger than this are refused before their pixels are decoded.
constexpr MagickCore::MagickSizeType kMaxSide = 1 << 16;
constexpr MagickCore::MagickSizeType kMaxArea = MagickCore::MagickSizeType(1) << 28;

void initialise() {
  static std::once_flag once;
  // call_once makes concurrent first calls wait until the library and its limits are set up.
  std::call_once(once, [] {
    // No signal handlers: the library lives in the caller's process.
    MagickCore::MagickCoreGenesis(nullptr, MagickCore::MagickFalse);
    Magick::ResourceLimits::width(kMaxSide);
    Magick::ResourceLimits::height(kMaxSide);
    Magick::ResourceLimits::area(kMaxArea);
    // Caps how many images one read may hold in a sequence.
    Magick::ResourceLimits::listLength(64);
  });
}

/// ImageMagick's format name for a type id; null when this codec has none.
const char* formatName(int typeId) {
  // An id missing here, such as BMP, JPEG, PNG, TIFF or WMF, makes decode and encode return false.
  switch (typeId) {
    case kTypeGif: return "GIF";
    case kTypeIco: return "ICO";
    case kTypeTga: return "TGA";
    case kTypePcx: return "PCX";
    case kTypeWbmp: return "WBMP";
    case kTypeJp2: return "JP2";
    case kTypeJpc: return "J2K";  // the bare code stream
    case kTypePgx: return "PGX";
    case kTypePnm: return "PNM";  // P6, P5 or P4 by the picture's kind
    case kTypeRas: return "SUN";
    case kTypeMng: return "MNG";
    default: return nullptr;
  }
}

bool carriesTransparency(int typeId) {
  return typeId == kTypeGif || typeId == kTypeIco || typeId == kTypeMng;
}

}  // namespace

bool magickHandles(int typeId) { return formatName(typeId) != nullptr; }

bool magickDecode(const uint8_t* data, size_t size, int typeId, Image& image) {
  if (!magickHandles(typeId) || !data || size == 0) return false;
  initialise();
  try {
    Magick::Image picture;
    picture.quiet(true);
    // The name is only a hint: a signature in the data wins.
    picture.magick(formatName(typeId));
    picture.read(Magick::Blob(data, size));
    const size_t w = picture.columns(), h = picture.rows();
    if (w == 0 || h == 0) return false;
    // Alpha is flattened onto white, as the image class has none; density and units are copied
    // because the fresh canvas lacks them.
    if (picture.matte()) {
      Magick::Image white(Magick::Geometry(w, h), Magick::Color("white"));
      white.composite(picture, 0, 0, Magick::OverCompositeOp);
      white.density(picture.density());
      white.resolutionUnits(picture.resolutionUnits());
      picture = white;
    }
    const Magick::ImageType kind = picture.type();
    // A grey picture becomes 8-bit, whose grey ramp palette from Create lets each intensity byte
    // be its own index; 1-bit takes index 1, white, for intensity from 128.
    const int bpp = kind == Magick::BilevelType ? 1 : kind == Magick::GrayscaleType ? 8 : 24;
    if (!image.Create(int(w), int(h), bpp, typeId)) return false;
    std::vector<uint8_t> rows(w * h * (bpp == 24 ? 3 : 1));
    picture.write(0, 0, w, h, bpp == 24 ? "BGR" : "I", Magick::CharPixel, rows.data());
    for (size_t i = 0; i < h; ++i) {
      // i counts from the top: i = 0 is y = h - 1.
      const int y = int(h - 1 - i);
      const uint8_t* in = rows.data() + i * w * (bpp == 24 ? 3 : 1);
      if (bpp == 1) {
        for (size_t x = 0; x < w; ++x) image.SetPixelIndex(int(x), y, in[x] >= 128 ? 1 : 0);
      } else {
        std::memcpy(image.GetBits(y), in, w * (bpp == 24 ? 3 : 1));
      }
    }
    double xres = picture.xResolution(), yres = picture.yResolution();
    // Per-centimetre values become per inch, 118.11 giving 300 after rounding; undefined units, or
    // values outside [1, 1e6), leave the DPI as it was.
    if (picture.resolutionUnits() == Magick::PixelsPerCentimeterResolution) xres *= 2.54, yres *= 2.54;
    if (picture.resolutionUnits() != Magick::UndefinedResolution) {
      if (xres >= 1 && xres < 1e6) image.SetXDPI(int(xres + 0.5));
      if (yres >= 1 && yres < 1e6) image.SetYDPI(int(yres + 0.5));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool magickEncode(const Image& image, int typeId, std::vector<uint8_t>& out) {
  const char* format = formatName(typeId);
  if (!format || !image.IsValid()) return false;
  initialise();
  const size_t w = size_t(image.GetWidth()), h = size_t(image.GetHeight());
  // Only indexed images with an even black-to-white palette go out as one intensity channel; 1-bit
  // ones are then typed bilevel.
  const bool grey = image.IsGrayScale();
  const size_t channels = grey ? 1 : 3;
  std::vector<uint8_t> rows(w * h * channels);
  for (size_t i = 0; i < h; ++i) {
    uint8_t* line = rows.data() + i * w * channels;
    const int y = int(h - 1 - i);
    grey ? greyRow(image, y, line) : bgrRow(image, y, line);
  }
  try {
    Magick::Image picture(w, h, grey ? "I" : "BGR", Magick::CharPixel, rows.data());
    picture.quiet(true);
    if (grey) picture.type(image.GetBpp() == 1 ? Magick::BilevelType : Magick::GrayscaleType);
    picture.density(Magick::Geometry(size_t(image.GetXDPI()), size_t(image.GetYDPI())));
    picture.resolutionUnits(Magick::PixelsPerInchResolution);
    if (typeId == kTypeJp2 || typeId == kTypeJpc)
      picture.quality(size_t(std::clamp(int(image.GetJpegQualityF()), 1, 100)));
    const long trans = image.GetTransIndex();
    // A 24-bit image has no palette, so its GetNumColors of 0 rules out any transparent index.
    if (carriesTransparency(typeId) && trans >= 0 && trans < image.GetNumColors()) {
      const RgbQuad c = image.GetPalette()[trans];
      // Every pixel of that colour turns transparent, also where another index shares it.
      picture.transparent(Magick::ColorRGB(c.red / 255.0, c.green / 255.0, c.blue / 255.0));
    }
    Magick::Blob blob;
    picture.write(&blob, format);
    if (blob.length() == 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(blob.data());
    out.assign(bytes, bytes + blob.length());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zq::imaging::codec
