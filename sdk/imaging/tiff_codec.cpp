// TIFF through libtiff: any layout libtiff can turn into RGBA is read;
// written as one image with the compression of the codec option (JPEG,
// CCITT Group 4, LZW, Deflate, PackBits or none), strips of the asked number
// of rows and the resolution in dots per inch.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "sdk/imaging/codecs.h"

namespace zq::imaging::codec {

namespace {

/// An encoded TIFF in memory, read from or grown by libtiff.
struct TiffMemory {
  // Reading uses data; writing uses out, whose buffer can move as it grows.
  const uint8_t* data = nullptr;  // reading
  std::vector<uint8_t>* out = nullptr;  // writing
  toff_t size = 0;
  toff_t pos = 0;
};

tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  // Reads during writing come from the growing vector, so libtiff can read back what it has
  // written.
  const uint8_t* base = m->out ? m->out->data() : m->data;
  if (m->pos >= m->size || n <= 0) return 0;
  const toff_t count = std::min<toff_t>(m->size - m->pos, toff_t(n));
  std::memcpy(buf, base + m->pos, count);
  m->pos += count;
  return tsize_t(count);
}
tsize_t tiffWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (!m->out || n < 0) return 0;
  const toff_t end = m->pos + toff_t(n);
  // A write past the end, or after a seek beyond it, grows the vector; bytes never written stay
  // zero.
  if (end > m->out->size()) m->out->resize(end);
  std::memcpy(m->out->data() + m->pos, buf, size_t(n));
  m->pos = end;
  // The size tracks the furthest byte written, so seeking back and overwriting does not shrink it.
  m->size = std::max<toff_t>(m->size, end);
  return n;
}
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  const toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  // Positions are not checked here; a read at or past size returns 0 bytes.
  m->pos = base + off;
  return m->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
// Returning 0 refuses mapping, so libtiff reads through tiffRead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* openMemory(TiffMemory& memory, const char* mode) {
  // Null handlers silence libtiff's messages; the setting is process-wide, not per file.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  return TIFFClientOpen("memory", mode, &memory, tiffRead, tiffWrite, tiffSeek, tiffClose,
                        tiffSize, tiffMap, tiffUnmap);
}

int dpiOf(float resolution, uint16_t unit) {
  // Rejects zero, negative, NaN and absurd values. 118.11 per centimetre gives int(300.0 + 0.5) =
  // 300 dpi. Without a unit the result is 0, so nothing is stored.
  if (!(resolution > 0) || resolution > 1e6f) return 0;
  if (unit == RESUNIT_CENTIMETER) return int(resolution * 2.54f + 0.5f);
  if (unit == RESUNIT_INCH) return int(resolution + 0.5f);
  return 0;
}

bool compressionSupported(uint32_t scheme) {
  // Values above 16 bits are rejected before the narrowing cast, so they cannot wrap onto a real
  // scheme.
  return scheme <= 0xFFFF && TIFFIsCODECConfigured(uint16_t(scheme));
}

}  // namespace

bool decodeTiff(const uint8_t* data, size_t size, Image& image) {
  TiffMemory memory{data, nullptr, toff_t(size), 0};
  TIFF* tif = openMemory(memory, "rm");
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, samples = 1, bits = 1, compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // Only one-sample grey photometrics load as grey; everything else, palette included, becomes
  // 24-bit.
  const bool grey = samples == 1 &&
                    (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  const int bpp = grey ? (bits == 1 ? 1 : 8) : 24;
  // Empty and oversized dimensions are refused before the raster of width × height words is
  // allocated.
  bool ok = width > 0 && height > 0 && width < (1u << 30) && height < (1u << 30) &&
            image.Create(int(width), int(height), bpp, kTypeTif);
  if (ok) {
    std::vector<uint32_t> raster(size_t(width) * height);
    // Bottom-left orientation puts the bottom row first, which matches the stored row order
    // written into GetBits(y).
    ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_BOTLEFT, 0) != 0;
    for (uint32_t y = 0; ok && y < height; ++y) {
      uint8_t* o = image.GetBits(int(y));
      const uint32_t* s = raster.data() + size_t(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        if (bpp == 24) {
          // The RGBA words are split into blue, green, red, the image's byte order.
          o[3 * x] = uint8_t(TIFFGetB(s[x]));
          o[3 * x + 1] = uint8_t(TIFFGetG(s[x]));
          o[3 * x + 2] = uint8_t(TIFFGetR(s[x]));
        } else if (bpp == 8) {
          // Grey pictures come back with R = G = B, so red alone gives the level.
          o[x] = uint8_t(TIFFGetR(s[x]));
        } else {
          image.SetPixelIndex(int(x), int(y), TIFFGetR(s[x]) >= 128 ? 1 : 0);
        }
      }
    }
  }
  if (ok) {
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    // The tag's default fills unit when the file omits it; the dpi is stored only when dpiOf finds
    // a positive value.
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && dpiOf(xres, unit) > 0)
      image.SetXDPI(dpiOf(xres, unit));
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && dpiOf(yres, unit) > 0)
      image.SetYDPI(dpiOf(yres, unit));
    // The next save keeps the file's compression unless told otherwise.
    image.SetCodecOption(compression, kTypeTif);
    uint32_t rows = 0;
    // A strip size covering the whole height is not kept, so a later save uses libtiff's default.
    if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows) && rows > 0 && rows < height)
      image.SetRowStripSize(int(rows));
  }
  TIFFClose(tif);
  return ok;
}

bool encodeTiff(const Image& image, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  const int w = image.GetWidth(), h = image.GetHeight();
  // Any grey image of another depth is written as 8-bit grey; anything not grey is written as
  // colour.
  const bool bilevel = image.GetBpp() == 1 && image.IsGrayScale();
  const bool grey = !bilevel && image.IsGrayScale();
  const bool colour = !bilevel && !grey;  // written as 24-bit RGB

  // A compression that cannot hold this picture falls back to the lossless
  // default: Group 4 is for 1-bit pictures only, JPEG for 8-bit samples.
  uint32_t scheme = image.GetCodecOption(kTypeTif);
  // Schemes this writer cannot use also fall back. For example, G4 asked for an 8-bit grey page
  // becomes LZW, and JPEG on a 1-bit page becomes G4.
  if (scheme == kTiffDefault || !compressionSupported(scheme) ||
      (scheme == kTiffCcittG4 && !bilevel) || (scheme == kTiffJpeg && bilevel) ||
      scheme == COMPRESSION_CCITTRLE || scheme == COMPRESSION_CCITTFAX3 ||
      scheme == COMPRESSION_OJPEG)
    scheme = bilevel ? kTiffCcittG4 : kTiffLzw;
  const bool jpeg = scheme == kTiffJpeg;

  out.clear();
  TiffMemory memory{nullptr, &out, 0, 0};
  TIFF* tif = openMemory(memory, "wm");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(colour ? 3 : 1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(scheme));
  // Fax readers expect white as 0 in a Group 4 page.
  const bool whiteIsZero = bilevel;
  if (colour) {
    // JPEG colour is stored as YCbCr; JPEGCOLORMODE_RGB below lets libtiff take RGB rows and
    // convert them.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, jpeg ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 whiteIsZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  }
  if (jpeg) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(int(image.GetJpegQualityF()), 1, 100));
    if (colour) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  // The horizontal predictor stores differences between neighbouring samples, which these two
  // schemes compress better.
  if (scheme == kTiffLzw || scheme == kTiffDeflate)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.GetXDPI()));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.GetYDPI()));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  uint32_t rows = image.GetRowStripSize() > 0 ? uint32_t(image.GetRowStripSize())
                                              : TIFFDefaultStripSize(tif, 0);
  // JPEG strips hold whole 16-row blocks (YCbCr subsampling) unless one
  // strip takes every row.
  if (jpeg && rows < uint32_t(h)) rows = std::min<uint32_t>(uint32_t(h), (rows + 15) / 16 * 16);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::min<uint32_t>(rows, uint32_t(h)));

  // 1-bit rows pack eight pixels per byte, rounding up; for example, width 10 needs 2 bytes.
  const size_t lineBytes = colour ? size_t(w) * 3 : bilevel ? (size_t(w) + 7) / 8 : size_t(w);
  // At least three bytes per pixel, whatever lineBytes says.
  std::vector<uint8_t> line(std::max<size_t>(lineBytes, size_t(w) * 3));
  bool ok = true;
  for (int i = 0; ok && i < h; ++i) {
    // The file is top-left oriented, so scanline i is the picture's row i from the top, stored row
    // h-1-i.
    const int y = h - 1 - i;
    if (colour) {
      bgrRow(image, y, line.data());
      // bgrRow fills blue first; swapping bytes 0 and 2 of each pixel gives the RGB order declared
      // above.
      for (int x = 0; x < w; ++x) std::swap(line[3 * size_t(x)], line[3 * size_t(x) + 2]);
    } else if (bilevel) {
      std::memcpy(line.data(), image.GetBits(y), lineBytes);
      if (whiteIsZero)  // stored 1 is white
        for (size_t b = 0; b < lineBytes; ++b) line[b] = uint8_t(~line[b]);
    } else {
      greyRow(image, y, line.data());
    }
    ok = TIFFWriteScanline(tif, line.data(), uint32_t(i), 0) >= 0;
  }
  // The directory holds the tags and strip offsets; without it the output is not a readable TIFF.
  ok = ok && TIFFWriteDirectory(tif) != 0;
  TIFFClose(tif);
  // Empty output counts as failure even when libtiff reported none.
  return ok && !out.empty();
}

}  // namespace zq::imaging::codec
