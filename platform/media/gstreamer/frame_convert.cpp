#include "platform/media/gstreamer/frame_convert.h"

#include <libyuv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zq::media::gst {

namespace {

const libyuv::YuvConstants* constantsOf(YuvMatrix matrix, bool fullRange) {
  switch (matrix) {
    case YuvMatrix::Bt709: return fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case YuvMatrix::Bt2020: return fullRange ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    case YuvMatrix::Bt601: break;
  }
  return fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

int planesOf(CameraLayout layout) {
  switch (layout) {
    case CameraLayout::I420:
    case CameraLayout::YV12:
    case CameraLayout::Y42B:
    case CameraLayout::Y444: return 3;
    case CameraLayout::NV12:
    case CameraLayout::NV21: return 2;
    default: return 1;
  }
}

// Rows of a packed 4:2:2 picture are split into planes a strip at a time, so
// the planar rows stay in the cache between the two steps.
constexpr int kStripRows = 16;

/// How much blue one step of U adds: 2 (1 - Kb), scaled by 255 / 224 for
/// limited-range chroma.
double exactBlueFromU(YuvMatrix matrix, bool fullRange) {
  const double kb = matrix == YuvMatrix::Bt709 ? 0.0722 : matrix == YuvMatrix::Bt2020 ? 0.0593 : 0.114;
  return 2 * (1 - kb) * (fullRange ? 1.0 : 255.0 / 224.0);
}

/// dst = 128 + (src - 128) * k / 4096, rounded and saturated.
void stretchChroma(const uint8_t* src, uint8_t* dst, int count, int k) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), two = _mm_set1_epi16(2);
  const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(k));
  for (; i + 16 <= count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), half);
    __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), half);
    // The high half of (v * 64) * k is v * k / 1024; two more bits round.
    lo = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(lo, 6), factor), two), 2);
    hi = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(hi, 6), factor), two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_add_epi16(lo, half), _mm_add_epi16(hi, half)));
  }
#endif
  for (; i < count; ++i) dst[i] = static_cast<uint8_t>(std::clamp(128 + (((src[i] - 128) * k + 2048) >> 12), 0, 255));
}

}  // namespace

bool describeCameraFrame(const GstVideoFrame& frame, CameraPicture& picture) {
  const GstVideoInfo* info = &frame.info;
  bool semiPlanar = false, planar = false;
  switch (GST_VIDEO_INFO_FORMAT(info)) {
    case GST_VIDEO_FORMAT_YUY2: picture.layout = CameraLayout::YUY2; break;
    case GST_VIDEO_FORMAT_UYVY: picture.layout = CameraLayout::UYVY; break;
    case GST_VIDEO_FORMAT_YVYU: picture.layout = CameraLayout::YVYU; break;
    case GST_VIDEO_FORMAT_I420: picture.layout = CameraLayout::I420, planar = true; break;
    case GST_VIDEO_FORMAT_YV12: picture.layout = CameraLayout::YV12, planar = true; break;
    case GST_VIDEO_FORMAT_Y42B: picture.layout = CameraLayout::Y42B, planar = true; break;
    case GST_VIDEO_FORMAT_Y444: picture.layout = CameraLayout::Y444, planar = true; break;
    case GST_VIDEO_FORMAT_NV12: picture.layout = CameraLayout::NV12, semiPlanar = true; break;
    case GST_VIDEO_FORMAT_NV21: picture.layout = CameraLayout::NV21, semiPlanar = true; break;
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA: picture.layout = CameraLayout::BGRx; break;
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_RGBA: picture.layout = CameraLayout::RGBx; break;
    case GST_VIDEO_FORMAT_BGR: picture.layout = CameraLayout::BGR; break;
    case GST_VIDEO_FORMAT_RGB: picture.layout = CameraLayout::RGB; break;
    default: return false;
  }
  if (GST_VIDEO_INFO_IS_YUV(info)) {
    switch (info->colorimetry.matrix) {
      case GST_VIDEO_COLOR_MATRIX_BT601: picture.matrix = YuvMatrix::Bt601; break;
      case GST_VIDEO_COLOR_MATRIX_BT709: picture.matrix = YuvMatrix::Bt709; break;
      case GST_VIDEO_COLOR_MATRIX_BT2020: picture.matrix = YuvMatrix::Bt2020; break;
      default: return false;
    }
    switch (info->colorimetry.range) {
      case GST_VIDEO_COLOR_RANGE_0_255: picture.fullRange = true; break;
      case GST_VIDEO_COLOR_RANGE_16_235: picture.fullRange = false; break;
      default: return false;
    }
  }
  picture.width = GST_VIDEO_INFO_WIDTH(info);
  picture.height = GST_VIDEO_INFO_HEIGHT(info);
  if (planar) {
    for (int c = 0; c < 3; ++c) {
      picture.plane[c] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
      picture.stride[c] = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
    }
  } else {
    for (int p = 0; p < (semiPlanar ? 2 : 1); ++p) {
      picture.plane[p] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
      picture.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
    }
  }
  return true;
}

int FrameConverter::blueCorrection(YuvMatrix matrix, bool fullRange) {
  int& k = blueCorrection_[static_cast<int>(matrix)][fullRange ? 1 : 0];
  if (k) return k;
  // libyuv's x86 kernels hold each chroma coefficient in a signed byte of
  // 1/64 steps, so a blue coefficient above 2 (limited-range BT.709 and
  // BT.2020) is cut to 2 and saturated blues and yellows lose up to 16
  // levels. Measure what the kernel adds for U = 240 at black and, where it
  // falls short by more than 1 %, widen U by that much beforehand.
  const uint8_t black = fullRange ? 0 : 16;
  const uint8_t y[2] = {black, black}, u[1] = {240}, v[1] = {128};
  uint8_t bgr[6] = {};
  libyuv::I422ToRGB24Matrix(y, 2, u, 1, v, 1, bgr, 6, constantsOf(matrix, fullRange), 2, 1);
  const double exact = exactBlueFromU(matrix, fullRange) * 112;
  const double ratio = bgr[0] > 0 ? std::min(exact, 255.0) / bgr[0] : 1.0;
  k = std::abs(ratio - 1) > 0.01 ? static_cast<int>(std::lround(ratio * 4096)) : kNoCorrection;
  return k;
}

bool FrameConverter::toBottomUpBgr(const CameraPicture& in, uint8_t* dst, int dstStride) {
  const int w = in.width, h = in.height;
  if (w <= 0 || h <= 0 || !dst || dstStride < w * 3) return false;
  for (int p = 0; p < planesOf(in.layout); ++p)
    if (!in.plane[p]) return false;
  // The picture's top row goes last: write downwards from the last row up.
  uint8_t* out = dst + static_cast<ptrdiff_t>(h - 1) * dstStride;
  const int outStride = -dstStride;
  const libyuv::YuvConstants* k = constantsOf(in.matrix, in.fullRange);
  const uint8_t *const* s = in.plane;
  const int* ss = in.stride;
  const bool yuv = in.layout != CameraLayout::BGRx && in.layout != CameraLayout::RGBx &&
                   in.layout != CameraLayout::BGR && in.layout != CameraLayout::RGB;
  const int correction = yuv ? blueCorrection(in.matrix, in.fullRange) : kNoCorrection;
  switch (in.layout) {
    case CameraLayout::YUY2:
    case CameraLayout::UYVY:
    case CameraLayout::YVYU: {
      const int cw = (w + 1) / 2;
      const size_t need = static_cast<size_t>(w + 2 * cw) * kStripRows;
      if (strip_.size() < need) strip_.resize(need);
      uint8_t* y = strip_.data();
      uint8_t* u = y + static_cast<size_t>(w) * kStripRows;
      uint8_t* v = u + static_cast<size_t>(cw) * kStripRows;
      // YVYU is YUY2 with the chroma samples swapped.
      uint8_t* first = in.layout == CameraLayout::YVYU ? v : u;
      uint8_t* second = in.layout == CameraLayout::YVYU ? u : v;
      for (int row = 0; row < h; row += kStripRows) {
        const int n = std::min(kStripRows, h - row);
        const uint8_t* src = s[0] + static_cast<ptrdiff_t>(row) * ss[0];
        if (in.layout == CameraLayout::UYVY)
          libyuv::UYVYToI422(src, ss[0], y, w, first, cw, second, cw, w, n);
        else
          libyuv::YUY2ToI422(src, ss[0], y, w, first, cw, second, cw, w, n);
        if (correction != kNoCorrection) stretchChroma(u, u, cw * n, correction);
        libyuv::I422ToRGB24Matrix(y, w, u, cw, v, cw, out + static_cast<ptrdiff_t>(row) * outStride, outStride, k, w,
                                  n);
      }
      return true;
    }
    case CameraLayout::I420:
    case CameraLayout::YV12:
    case CameraLayout::Y42B:
    case CameraLayout::Y444: {
      auto convert = [&](const uint8_t* y, int ys, const uint8_t* u, int us, const uint8_t* v, int vs, uint8_t* o,
                         int rows) {
        if (in.layout == CameraLayout::Y42B) return libyuv::I422ToRGB24Matrix(y, ys, u, us, v, vs, o, outStride, k, w, rows);
        if (in.layout == CameraLayout::Y444) return libyuv::I444ToRGB24Matrix(y, ys, u, us, v, vs, o, outStride, k, w, rows);
        return libyuv::I420ToRGB24Matrix(y, ys, u, us, v, vs, o, outStride, k, w, rows);
      };
      if (correction == kNoCorrection) return convert(s[0], ss[0], s[1], ss[1], s[2], ss[2], out, h) == 0;
      // Strips of rows with their U rows widened into a small buffer (an
      // even number of rows, so a 4:2:0 strip starts on a chroma row).
      const int cw = in.layout == CameraLayout::Y444 ? w : (w + 1) / 2;
      const int shift = in.layout == CameraLayout::I420 || in.layout == CameraLayout::YV12 ? 1 : 0;
      if (strip_.size() < static_cast<size_t>(cw) * kStripRows) strip_.resize(static_cast<size_t>(cw) * kStripRows);
      for (int row = 0; row < h; row += kStripRows) {
        const int n = std::min(kStripRows, h - row);
        const int c0 = row >> shift, cn = ((row + n + shift) >> shift) - c0;
        for (int r = 0; r < cn; ++r)
          stretchChroma(s[1] + static_cast<ptrdiff_t>(c0 + r) * ss[1], strip_.data() + static_cast<size_t>(r) * cw, cw,
                        correction);
        if (convert(s[0] + static_cast<ptrdiff_t>(row) * ss[0], ss[0], strip_.data(), cw,
                    s[2] + static_cast<ptrdiff_t>(c0) * ss[2], ss[2], out + static_cast<ptrdiff_t>(row) * outStride,
                    n) != 0)
          return false;
      }
      return true;
    }
    case CameraLayout::NV12:
      if (correction != kNoCorrection) return false;  // GStreamer's converter keeps the colours
      return libyuv::NV12ToRGB24Matrix(s[0], ss[0], s[1], ss[1], out, outStride, k, w, h) == 0;
    case CameraLayout::NV21:
      if (correction != kNoCorrection) return false;
      return libyuv::NV21ToRGB24Matrix(s[0], ss[0], s[1], ss[1], out, outStride, k, w, h) == 0;
    // libyuv names pixels by the order in a little-endian word: its ARGB is
    // B, G, R, A in memory, its RGB24 is B, G, R and its RAW is R, G, B.
    case CameraLayout::BGRx:
      return libyuv::ARGBToRGB24(s[0], ss[0], out, outStride, w, h) == 0;
    case CameraLayout::RGBx:
      // R, G, B, x read as libyuv's ARGB and written as its RAW comes out B, G, R.
      return libyuv::ARGBToRAW(s[0], ss[0], out, outStride, w, h) == 0;
    case CameraLayout::RGB:
      return libyuv::RAWToRGB24(s[0], ss[0], out, outStride, w, h) == 0;
    case CameraLayout::BGR:
      for (int row = 0; row < h; ++row)
        std::memcpy(out + static_cast<ptrdiff_t>(row) * outStride, s[0] + static_cast<ptrdiff_t>(row) * ss[0],
                    static_cast<size_t>(w) * 3);
      return true;
  }
  return false;
}

bool FrameConverter::stretchBgrToBgrx(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* dst,
                                      int dstStride, int boxWidth, int boxHeight) {
  if (!top || !dst || width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  if (row_.size() < static_cast<size_t>(width) * 4) row_.resize(static_cast<size_t>(width) * 4);
  int shownRow = -1;  // source row the previous box row came from
  for (int y = 0; y < boxHeight; ++y) {
    // The source row under the centre of this box row.
    const int sy = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * height / (2 * static_cast<int64_t>(boxHeight)));
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstStride;
    if (sy == shownRow) {  // enlarged: repeat the row just drawn
      std::memcpy(d, d - dstStride, static_cast<size_t>(boxWidth) * 4);
      continue;
    }
    shownRow = sy;
    const uint8_t* s = top + sy * stride;
    if (boxWidth == width) {
      libyuv::RGB24ToARGB(s, 0, d, 0, width, 1);
    } else {
      libyuv::RGB24ToARGB(s, 0, row_.data(), 0, width, 1);
      libyuv::ARGBScale(row_.data(), width * 4, width, 1, d, boxWidth * 4, boxWidth, 1, libyuv::kFilterNone);
    }
  }
  return true;
}

}  // namespace zq::media::gst
