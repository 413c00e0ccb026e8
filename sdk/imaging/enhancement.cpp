#include "sdk/imaging/enhancement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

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
    for (int k = o0; k < o1; ++k) at(k) = int(v0 + double(k - o0) * (v1 - v0) / step);
  }
  const int last = first + (kBlocks - 1) * step;
  for (int k = last; k < length; ++k) at(k) = at(last);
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

  // One table per paper level u: v -> trunc(v * min(level / u, 2)), at most
  // 255. The quotient is taken exactly, so paper at exactly the background
  // level reaches the whiten level (binary rounding of 255 / 200 would leave
  // 200 at 254).
  std::vector<std::array<uint8_t, 256>> table(256);
  std::array<bool, 256> built{};
  auto gainTable = [&](int u) -> const uint8_t* {
    if (!built[size_t(u)]) {
      for (int v = 0; v < 256; ++v) {
        const long scaled = level > 2L * u ? 2L * v : long(v) * level / u;
        table[size_t(u)][size_t(v)] = uint8_t(std::clamp(scaled, 0L, 255L));
      }
      built[size_t(u)] = true;
    }
    return table[size_t(u)].data();
  };
  std::vector<const uint8_t*> rowTables(static_cast<size_t>(q));
  for (int gr = 0; gr < p; ++gr) {
    for (int gc = 0; gc < q; ++gc) {
      const int u = std::clamp(cell(gr, gc), 0, 255);
      rowTables[size_t(gc)] = u == 0 ? nullptr : gainTable(u);
    }
    for (int y = 4 * gr; y < 4 * gr + 4; ++y) {
      uint8_t* px = image.ptr(y);
      for (int gc = 0; gc < q; ++gc, px += 12) {
        const uint8_t* t = rowTables[size_t(gc)];
        if (!t) continue;
        for (int k = 0; k < 12; ++k) px[k] = t[px[k]];
      }
    }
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
