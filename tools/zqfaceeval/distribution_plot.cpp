/*
 * Draws genuine and impostor distance histograms on a 960 x 540 BGR canvas with OpenCV, and saves
 * a picture as PNG on request. histogram turns each list into shares per 0.02 of distance up to
 * 1.2, with one extra slot for non-finite distances. drawDistributions scales both lists to a
 * shared peak, then draws the grid, translucent bars with outlines, a dashed line per PlotMark at
 * its setting's boundaryDistance, and a legend. writePng is a separate call on the returned
 * picture.
 */
#include "tools/zqfaceeval/distribution_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/zqfaceeval/error_rates.h"

namespace zq::faceeval {
namespace {

// 1.2 / 0.02 = 60, so kBins must change together with these two.
constexpr float kMaxDistance = 1.2f, kBin = 0.02f;
constexpr int kBins = 60;  // kMaxDistance / kBin
// OpenCV scalars are blue, green, red, so kGenuine is green and kImpostor red.
const cv::Scalar kGenuine(60, 160, 40), kImpostor(40, 40, 210), kInk(40, 40, 40), kGrid(225, 225, 225);
// Marks take these colours in turn, the fourth reusing the first.
const cv::Scalar kMarkColours[] = {cv::Scalar(200, 90, 0), cv::Scalar(120, 120, 120), cv::Scalar(0, 150, 200)};

// Shares per bin; the last entry counts attempts without a face.
std::vector<double> histogram(const std::vector<float>& distances) {
  // kBins + 1 slots: index 60 collects non-finite distances, which the plot shows as the no-face
  // bar.
  std::vector<double> h(kBins + 1, 0);
  for (float d : distances) {
    if (!std::isfinite(d)) {
      h[kBins] += 1;
      continue;
    }
    // d = 0.05 goes to bin 2 (0.05 / 0.02 = 2.5, truncated). Distances of 1.2 and more land in bin
    // 59 and negative ones in bin 0, rather than being dropped.
    h[std::clamp(static_cast<int>(d / kBin), 0, kBins - 1)] += 1;
  }
  // Empty input keeps all zeros and skips the division. Otherwise each list's shares add up to 1.
  if (!distances.empty())
    for (auto& v : h) v /= static_cast<double>(distances.size());
  return h;
}

void text(cv::Mat& m, const std::string& s, cv::Point at, double scale = 0.45, cv::Scalar colour = kInk) {
  cv::putText(m, s, at, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 1, cv::LINE_AA);
}

}  // namespace

cv::Mat drawDistributions(const std::vector<float>& genuine, const std::vector<float>& impostor,
                          const std::vector<PlotMark>& marks, const std::string& title) {
  const int width = 960, height = 540, left = 70, right = 30, top = 60, bottom = 70;
  const int plotW = width - left - right, plotH = height - top - bottom;
  // 860 - 20 - 860 / 61 = 826 pixels for the 60 distance bins, leaving a gap and room for the
  // no-face bar at the right.
  const int noFaceGap = 20, barsW = plotW - noFaceGap - plotW / (kBins + 1);
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
  const auto g = histogram(genuine), im = histogram(impostor);
  // The y scale starts at 5% and rounds the highest share up to a tenth: 0.23 becomes 0.3, and the
  // 0.05 floor becomes 0.1.
  double peak = 0.05;
  for (size_t i = 0; i < g.size(); ++i) peak = std::max({peak, g[i], im[i]});
  peak = std::ceil(peak * 10) / 10;

  // Distance 0 maps to x = 70 and 1.2 to 896. Share 0 maps to the axis at y = 470 and the peak to
  // y = 60.
  auto xOf = [&](double distance) { return left + static_cast<int>(std::lround(distance / kMaxDistance * barsW)); };
  auto yOf = [&](double share) { return top + plotH - static_cast<int>(std::lround(share / peak * plotH)); };

  // Grid and axes.
  for (int i = 0; i <= 10; ++i) {
    // Eleven lines at tenths of the peak, with even ones labelled. With a peak of 0.3 the labels
    // read 0%, 6%, 12%, 18%, 24%, 30%.
    const double share = peak * i / 10;
    const int y = yOf(share);
    cv::line(m, {left, y}, {left + plotW, y}, kGrid, 1);
    char label[16];
    std::snprintf(label, sizeof label, "%.0f%%", share * 100);
    if (i % 2 == 0) text(m, label, {left - 50, y + 5}, 0.4);
  }
  // Ticks every 0.1 of distance, from 0 to 1.2.
  for (int i = 0; i <= 12; ++i) {
    const double d = i / 10.0;
    const int x = xOf(d);
    cv::line(m, {x, top + plotH}, {x, top + plotH + 5}, kInk, 1);
    char label[16];
    std::snprintf(label, sizeof label, "%.1f", d);
    text(m, label, {x - 10, top + plotH + 20}, 0.4);
  }
  cv::line(m, {left, top + plotH}, {left + plotW, top + plotH}, kInk, 1);
  cv::line(m, {left, top}, {left, top + plotH}, kInk, 1);
  text(m, "distance of the closest live capture (smaller: more alike)", {left + plotW / 2 - 220, height - 20}, 0.5);
  text(m, title, {left, 25}, 0.55);

  // Bars: outlines over translucent fills, so both kinds stay visible where
  // they overlap.
  cv::Mat fill = m.clone();
  // 826 / 60 = 13 pixels against a pitch of about 13.77, so neighbouring bars are separated by a
  // gap of about one pixel.
  const int binW = std::max(2, barsW / kBins);
  auto bars = [&](const std::vector<double>& h, const cv::Scalar& colour) {
    for (int i = 0; i <= kBins; ++i) {
      if (h[i] <= 0) continue;
      // Bin i starts at xOf(i * 0.02). The no-face bar is pinned to the plot's right edge.
      const int x0 = i < kBins ? xOf(i * kBin) : left + plotW - binW;
      const cv::Rect r(x0, yOf(h[i]), binW, top + plotH - yOf(h[i]));
      cv::rectangle(fill, r, colour, cv::FILLED);
    }
  };
  // In the fill copy genuine is painted after impostor, so overlaps take the genuine colour. The
  // impostor outline still shows its height.
  bars(im, kImpostor);
  bars(g, kGenuine);
  // 45% of the filled copy is blended into the canvas, so the bars are tinted while the grid shows
  // through.
  cv::addWeighted(fill, 0.45, m, 0.55, 0, m);
  auto outline = [&](const std::vector<double>& h, const cv::Scalar& colour) {
    for (int i = 0; i <= kBins; ++i) {
      if (h[i] <= 0) continue;
      const int x0 = i < kBins ? xOf(i * kBin) : left + plotW - binW;
      cv::rectangle(m, cv::Rect(x0, yOf(h[i]), binW, top + plotH - yOf(h[i])), colour, 1);
    }
  };
  // Outlines are drawn at full strength after the blend, genuine last so its edge lies on top.
  outline(im, kImpostor);
  outline(g, kGenuine);
  text(m, "no face", {left + plotW - binW - 18, top + plotH + 38}, 0.38);

  // Operating points.
  int line = 0;
  for (const auto& mark : marks) {
    const cv::Scalar colour = kMarkColours[line % 3];
    // A boundary past 1.2 is drawn at the right end of the axis, while the label gives the true
    // distance.
    const float d = boundaryDistance(mark.setting);
    const int x = xOf(std::min(d, kMaxDistance));
    // Dashes 5 pixels long every 8 pixels; the last one is cut at the axis.
    for (int y = top; y < top + plotH; y += 8) cv::line(m, {x, y}, {x, std::min(y + 5, top + plotH)}, colour, 2);
    char label[96];
    std::snprintf(label, sizeof label, "%s: setting %d (distance %.3f)", mark.label.c_str(), mark.setting, d);
    // Labels stack 18 pixels apart, one row per mark. Their x is capped at 660 to leave 300 pixels
    // of width.
    text(m, label, {std::min(x + 6, width - 300), top + 16 + 18 * line}, 0.45, colour);
    ++line;
  }

  // Legend.
  const int lx = left + plotW - 250, ly = top + 70;
  // The legend sits 250 pixels in from the plot's right edge and 70 below its top.
  cv::rectangle(m, cv::Rect(lx, ly, 14, 14), kGenuine, cv::FILLED);
  text(m, "genuine (" + std::to_string(genuine.size()) + " attempts)", {lx + 20, ly + 12});
  cv::rectangle(m, cv::Rect(lx, ly + 22, 14, 14), kImpostor, cv::FILLED);
  text(m, "impostor (" + std::to_string(impostor.size()) + " attempts)", {lx + 20, ly + 34});
  text(m, "accepted: left of a setting's line", {lx, ly + 58}, 0.4);
  return m;
}

// imwrite chooses the format from the path's extension. A cv::Exception it throws is reported as
// false, like a failed write.
bool writePng(const cv::Mat& picture, const std::string& path) {
  try {
    return cv::imwrite(path, picture);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace zq::faceeval
