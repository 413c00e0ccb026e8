// JPEG, PNG and TIFF decoding of the image class through their reference
// libraries; each turns the picture into bottom-up BGR rows.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "sdk/imaging/image.h"

namespace zq::imaging {

namespace {

// mgr must stay the first member: libjpeg passes only its address, which jpegFail casts back to
// reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Libjpeg's default error exit ends the process; this jumps back to decodeJpegInto's setjmp, which
// destroys the decompressor and answers false.
void jpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Kept free of objects with destructors: longjmp leaves this frame.
bool decodeJpegInto(const uint8_t* data, size_t size, Image& image,
                    bool (*allocate)(Image&, int, int)) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  err.mgr.output_message = jpegNoOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // The libjpeg-turbo BGR extension emits three bytes per pixel in the image's own order, so
  // scanlines go into rows untouched.
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  if (!allocate(image, int(info.output_width), int(info.output_height))) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const int height = int(info.output_height);
  // libjpeg delivers the top row first; scanline n goes to row height - 1 - n from the bottom, so
  // with height 100 scanline 0 fills row 99.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.GetBits(height - 1 - int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The callback handed to decodeJpegInto: a blank 24-bit picture to match the BGR output, recorded
// as JPEG.
bool allocateBlank(Image& image, int width, int height) {
  return image.Create(width, height, 24, kTypeJpg);
}

struct TiffMemory {
  const uint8_t* data;
  toff_t size;
  toff_t pos;
};

// Copies at most the bytes left after pos; at or past the end it reports 0 bytes, which libtiff
// treats as a short read.
tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (m->pos >= m->size) return 0;
  toff_t left = m->size - m->pos;
  toff_t count = std::min<toff_t>(left, toff_t(n));
  std::memcpy(buf, m->data + m->pos, count);
  m->pos += count;
  return tsize_t(count);
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// Offsets count from the start, the cursor or the end, so SEEK_END with offset 0 lands on size.
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  m->pos = base + off;
  return m->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

bool Image::decodeJpeg(const uint8_t* data, size_t size) {
  return decodeJpegInto(data, size, *this, allocateBlank);
}

bool Image::decodePng(const uint8_t* data, size_t size) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return false;
  // Set only after begin_read, which fills format with the file's own layout; the finish call then
  // converts to three-byte BGR.
  png.format = PNG_FORMAT_BGR;
  if (!allocate(int(png.width), int(png.height))) {
    png_image_free(&png);
    return false;
  }
  // A negative row stride makes libpng store the rows bottom-up; the buffer
  // argument still names the start of the memory. Transparency is laid on white.
  png_color white = {255, 255, 255};
  png_int_32 stride = -png_int_32(stride_);
  bool ok = png_image_finish_read(&png, &white, bits_.data(), stride, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

// These handlers are process-wide in libtiff, so clearing them silences TIFF messages for every
// caller, not just this decode.
bool Image::decodeTiff(const uint8_t* data, size_t size) {
  TiffMemory memory{data, toff_t(size), 0};
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFClientOpen("memory", "rm", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose,
                             tiffSize, tiffMap, tiffUnmap);
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // Each side is kept under 2^30 so the int casts stay positive; the raster below holds width
  // times height 32-bit pixels.
  bool ok = width > 0 && height > 0 && width < (1u << 30) && height < (1u << 30) &&
            allocate(int(width), int(height));
  if (ok) {
    std::vector<uint32_t> raster(size_t(width) * height);
    // ORIENTATION_BOTLEFT puts the bottom row first in the raster, so raster row y is image row y;
    // each packed pixel's alpha is dropped when unpacked.
    ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_BOTLEFT, 0) != 0;
    for (uint32_t y = 0; ok && y < height; ++y) {
      uint8_t* o = GetBits(int(y));
      const uint32_t* s = raster.data() + size_t(y) * width;
      for (uint32_t x = 0; x < width; ++x, o += 3) {
        o[0] = uint8_t(TIFFGetB(s[x]));
        o[1] = uint8_t(TIFFGetG(s[x]));
        o[2] = uint8_t(TIFFGetR(s[x]));
      }
    }
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace zq::imaging
