// JPEG through libjpeg-turbo: baseline JFIF with the resolution in its
// density fields; grey pictures stay one-component.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "sdk/imaging/codecs.h"

namespace zq::imaging::codec {

namespace {

// mgr stays first so jpegFail can cast the error pointer libjpeg passes back to this struct and
// reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Error exit jumps to the caller's setjmp instead of ending the process; warnings and messages are
// dropped.
void quietErrors(jpeg_error_mgr* mgr) {
  mgr->error_exit = jpegFail;
  mgr->emit_message = jpegQuiet;
  mgr->output_message = jpegNoOutput;
}

// JFIF unit 1 is dots per inch and 2 dots per centimetre, so 118 per centimetre gives int(299.72 +
// 0.5) = 300; unit 0 only states an aspect ratio and gives 0, which leaves the image's DPI
// unchanged.
int dpiOf(int unit, unsigned density) {
  if (unit == 1) return int(density);
  if (unit == 2) return int(density * 2.54 + 0.5);
  return 0;
}

// Kept free of objects with destructors: longjmp leaves this frame.
bool decode(const uint8_t* data, size_t size, Image& image) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  quietErrors(&err.mgr);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Grey files stay one sample per pixel in an 8-bit image, whose grey ramp palette makes each
  // sample its own index.
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  if (!image.Create(int(info.output_width), int(info.output_height), grey ? 8 : 24, kTypeJpg)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const int height = int(info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.GetBits(height - 1 - int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  // Density counts only when a JFIF marker was read.
  if (info.saw_JFIF_marker) {
    if (int x = dpiOf(info.density_unit, info.X_density); x > 0) image.SetXDPI(x);
    if (int y = dpiOf(info.density_unit, info.Y_density); y > 0) image.SetYDPI(y);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Kept free of objects with destructors: longjmp leaves this frame. `rows`
// holds one top-down row per scanline, `grey` tells its layout.
bool encode(const Image& image, const uint8_t* const* rows, bool grey, unsigned char** out,
            unsigned long* outSize) {
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  quietErrors(&err.mgr);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates and grows *out with malloc; the caller frees it whether or not encoding
  // finished.
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = JDIMENSION(image.GetWidth());
  info.image_height = JDIMENSION(image.GetHeight());
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  const float q = image.GetJpegQualityF();
  // A non-finite quality falls back to 90; others are truncated and clamped, so 0.5 gives 1 and
  // 150 gives 100. TRUE keeps the quantisation tables within baseline range.
  jpeg_set_quality(&info, std::isfinite(q) ? std::clamp(int(q), 1, 100) : 90, TRUE);
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;  // dots per inch
  // The density fields are 16-bit, hence the clamp.
  info.X_density = UINT16(std::clamp(image.GetXDPI(), 1, 65535));
  info.Y_density = UINT16(std::clamp(image.GetYDPI(), 1, 65535));
  jpeg_start_compress(&info, TRUE);
  // rows[n] is scanline n, counted from the top.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows[info.next_scanline]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool decodeJpeg(const uint8_t* data, size_t size, Image& image) {
  return decode(data, size, image);
}

bool encodeJpeg(const Image& image, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  const int w = image.GetWidth(), h = image.GetHeight();
  // 24-bit rows and grey 8-bit rows are handed over as they lie; other
  // depths are expanded first.
  const bool grey = image.IsGrayScale();
  // Grey 8-bit indices equal grey levels under the ramp palette, so those rows and 24-bit BGR rows
  // go out unconverted; a grey 1-bit image is still expanded.
  const bool direct = (image.GetBpp() == 24) || (grey && image.GetBpp() == 8);
  std::vector<uint8_t> expanded;
  std::vector<const uint8_t*> rows(size_t(h), nullptr);
  if (!direct) expanded.resize(size_t(w) * (grey ? 1 : 3) * size_t(h));
  for (int i = 0; i < h; ++i) {
    // i counts scanlines from the top, y rows from the bottom: i = 0 is row h - 1.
    const int y = h - 1 - i;
    if (direct) {
      rows[size_t(i)] = image.GetBits(y);
      continue;
    }
    uint8_t* r = expanded.data() + size_t(i) * size_t(w) * (grey ? 1 : 3);
    grey ? greyRow(image, y, r) : bgrRow(image, y, r);
    rows[size_t(i)] = r;
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encode(image, rows.data(), grey, &buffer, &size);
  // buffer is freed even on failure, since the error may come after libjpeg allocated it.
  if (ok && buffer) out.assign(buffer, buffer + size);
  std::free(buffer);
  // An empty result counts as failure.
  return ok && !out.empty();
}

}  // namespace zq::imaging::codec
