#include "sdk/imaging/enhancement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zq::imaging {

namespace {

// OpenCV's 8-bit colour-to-grey conversion (BT.601 luma in 14-bit fixed
// point, rounded), bit for bit; WhitenBackground reads only every 16th pixel
// and converts just those.
inline int greyOf(const uint8_t* bgr) {
  return (bgr[0] * 1868 + bgr[1] * 9617 + bgr[2] * 4899 + (1 << 13)) >> 14;
}

constexpr int kBlocks = 10;

// Linear interpolation between ten centres along one line of the grid:
// `at(k)` is the k-th cell of the line (`length` cells), the centres lie at
// step / 2 + l * step. Before the first centre and from the last one on the
// centre's value is copied.
template <typename Cell>
void interpolateLine(int length, int step, Cell at) {
  const int first = step / 2;
  for (int k = 0; k < first; ++k) at(k) = at(first);
  for (int l = 1; l < kBlocks; ++l) {
    const int o0 = first + (l - 1) * step, o1 = first + l * step;
    const int v0 = at(o0), v1 = at(o1);
    // trunc(v0 + n / step) for a non-negative result is v0 plus the floor of
    // n / step: the same value as in floating point, without a division there.
    for (int k = o0; k < o1; ++k) {
      const int n = (k - o0) * (v1 - v0);
      at(k) = v0 + (n >= 0 ? n / step : -((-n + step - 1) / step));
    }
  }
  const int last = first + (kBlocks - 1) * step;
  for (int k = last; k < length; ++k) at(k) = at(last);
}

// trunc(v * gain + 0.001) saturated to 0..255 for the 12 bytes of each 4 x 4
// block's row (4 pixels, 3 channels) along one pixel row of q blocks.
#if defined(__SSE2__)
inline __m128i scale16(__m128i v, __m128 g0, __m128 g1, __m128 g2, __m128 g3) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 nudge = _mm_set1_ps(0.001f);
  const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
  const __m128i a = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), g0), nudge));
  const __m128i b = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), g1), nudge));
  const __m128i c = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), g2), nudge));
  const __m128i d = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), g3), nudge));
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}
#endif

void scaleRow(uint8_t* px, const float* blockGains, int q) {
  int gc = 0;
#if defined(__SSE2__)
  // Four blocks are 48 bytes, three vectors; every group of 4 bytes lies in
  // one block, so each float vector takes one block's gain.
  for (; gc + 4 <= q; gc += 4, px += 48) {
    const __m128 g0 = _mm_set1_ps(blockGains[gc]), g1 = _mm_set1_ps(blockGains[gc + 1]);
    const __m128 g2 = _mm_set1_ps(blockGains[gc + 2]), g3 = _mm_set1_ps(blockGains[gc + 3]);
    auto* v = reinterpret_cast<__m128i*>(px);
    const __m128i v0 = _mm_loadu_si128(v), v1 = _mm_loadu_si128(v + 1), v2 = _mm_loadu_si128(v + 2);
    _mm_storeu_si128(v, scale16(v0, g0, g0, g0, g1));
    _mm_storeu_si128(v + 1, scale16(v1, g1, g1, g2, g2));
    _mm_storeu_si128(v + 2, scale16(v2, g2, g3, g3, g3));
  }
#endif
  for (; gc < q; ++gc, px += 12)
    for (int k = 0; k < 12; ++k)
      px[k] = uint8_t(std::clamp(int(px[k] * blockGains[gc] + 0.001f), 0, 255));
}

}  // namespace

cv::Mat AdaptiveBinarize(const cv::Mat& image, int blockSize, double offset) {
  cv::Mat grey;
  if (image.channels() == 3)
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 1)
    grey = image;
  else
    return {};
  cv::Mat binary;
  cv::adaptiveThreshold(grey, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                        blockSize, offset);
  return binary;
}

void WhitenBackground(cv::Mat& image, int level) {
  if (image.empty() || image.type() != CV_8UC3) return;
  const int h = image.rows, w = image.cols;
  const int p = h / 4, q = w / 4;  // grid: one cell per 4 x 4 pixels
  const int r = p / 10, s = q / 10;  // cells per block
  if (r == 0 || s == 0) return;      // below 40 pixels the blocks would be empty
  const int threshold = int(p * q * 0.05 / 100);

  // Paper level of each block: the grey level at which the count of samples
  // from the top down first reaches the threshold.
  std::array<std::array<int, kBlocks>, kBlocks> paper{};
  for (int i = 0; i < kBlocks; ++i)
    for (int j = 0; j < kBlocks; ++j) {
      std::array<int, 256> histogram{};
      for (int row = p * i / 10; row < p * (i + 1) / 10; ++row) {
        const uint8_t* line = image.ptr(4 * row);
        for (int col = q * j / 10; col < q * (j + 1) / 10; ++col) ++histogram[greyOf(line + 12 * col)];
      }
      int sum = 0;
      for (int v = 255; v >= 0; --v) {
        sum += histogram[size_t(v)];
        if (sum >= threshold) {
          paper[size_t(i)][size_t(j)] = v;
          break;
        }
      }
    }

  std::vector<int> grid(size_t(p) * size_t(q), 0);
  auto cell = [&](int row, int col) -> int& { return grid[size_t(row) * size_t(q) + size_t(col)]; };
  for (int i = 0; i < kBlocks; ++i)
    for (int j = 0; j < kBlocks; ++j) cell(i * r + r / 2, j * s + s / 2) = paper[size_t(i)][size_t(j)];
  for (int j = 0; j < kBlocks; ++j) {
    const int col = j * s + s / 2;
    interpolateLine(p, r, [&](int row) -> int& { return cell(row, col); });
  }
  for (int row = 0; row < p; ++row)
    interpolateLine(q, s, [&](int col) -> int& { return cell(row, col); });

  // Each 4 x 4 block is scaled by g = level / u (at most 2; u = 0: left as
  // it is) and truncated. The quotient v * level / u is exact in float (both
  // below 2^24), and a true value that is not whole lies at least 1/255 from
  // the next whole number, so v * g plus a thousandth truncates to exactly
  // the whole part: paper at exactly the background level reaches the whiten
  // level instead of one below it through the rounding of g.
  std::vector<float> gains(static_cast<size_t>(q));
  for (int gr = 0; gr < p; ++gr) {
    for (int gc = 0; gc < q; ++gc) {
      const int u = cell(gr, gc);
      gains[size_t(gc)] = u == 0 ? 1.0f : level > 2L * u ? 2.0f : float(level) / float(u);
    }
    for (int y = 4 * gr; y < 4 * gr + 4; ++y) scaleRow(image.ptr(y), gains.data(), q);
  }
}

void AdjustContrastBrightness(cv::Mat& image, double contrast, double brightness) {
  if (image.empty() || image.depth() != CV_8U) return;
  const double offset = brightness - (contrast - 1) * 127;
  cv::Mat table(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) {
    const double value = std::trunc(v * contrast + offset);
    table.at<uint8_t>(v) = uint8_t(std::isnan(value) ? 0 : std::clamp(value, 0.0, 255.0));
  }
  cv::LUT(image, table, image);
}

}  // namespace zq::imaging
