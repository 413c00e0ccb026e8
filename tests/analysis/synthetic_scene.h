// Synthetic document scenes: pages and cards on a textured desk, turned and
// placed at random, with their true corners. Shared by tests and benchmarks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zq::analysis::testing {

struct Scene {
  cv::Mat bgr;
  std::vector<std::array<cv::Point2f, 4>> corners;  // clockwise from the page's own top-left
};

// Wood-like desk: grain stripes, knots of colour and sensor noise. The grain is
// drawn at a quarter of the size and enlarged, which keeps scenes cheap.
inline cv::Mat makeDesk(cv::Size size, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const cv::Size low((size.width + 3) / 4, (size.height + 3) / 4);
  cv::Mat grainMap(low, CV_8UC3);
  const double freq = 4 * (0.02 + 0.03 * u(rng)), wobble = (5 + 10 * u(rng)) / 4, phase = 6.28 * u(rng);
  const cv::Vec3d base(40 + 30 * u(rng), 70 + 30 * u(rng), 110 + 40 * u(rng));
  for (int y = 0; y < low.height; ++y) {
    auto* row = grainMap.ptr<cv::Vec3b>(y);
    for (int x = 0; x < low.width; ++x) {
      const double grain = std::sin(freq * (y + wobble * std::sin(0.04 * x + phase))) * 0.5 + 0.5;
      const double f = 0.75 + 0.35 * grain;
      for (int k = 0; k < 3; ++k) row[x][k] = cv::saturate_cast<uint8_t>(base[k] * f);
    }
  }
  cv::Mat desk;
  cv::resize(grainMap, desk, size, 0, 0, cv::INTER_LINEAR);
  cv::Mat noise(size, CV_16SC3), out;
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(8));
  desk.convertTo(out, CV_16SC3);
  out += noise;
  out.convertTo(desk, CV_8UC3);
  return desk;
}

// A printed page (or a card): light paper, lines of "text", a dark heading block.
inline cv::Mat makeSheet(cv::Size size, const cv::Scalar& paper, std::mt19937& rng) {
  cv::Mat sheet(size, CV_8UC3, paper);
  std::uniform_int_distribution<int> len(size.width / 4, size.width * 3 / 4);
  const int line = std::max(6, size.height / 30);
  cv::rectangle(sheet, cv::Rect(size.width / 10, size.height / 12, size.width / 2, line * 2), cv::Scalar(40, 40, 40),
                cv::FILLED);
  for (int y = size.height / 12 + line * 4; y + line < size.height * 9 / 10; y += line * 2)
    cv::rectangle(sheet, cv::Rect(size.width / 10, y, len(rng), std::max(2, line / 2)), cv::Scalar(30, 30, 30),
                  cv::FILLED);
  return sheet;
}

// Pastes `sheet` turned by `degrees` with its centre at `centre`; returns its corners.
inline std::array<cv::Point2f, 4> paste(cv::Mat& scene, const cv::Mat& sheet, cv::Point2f centre, double degrees) {
  const cv::Point2f sc(sheet.cols / 2.f, sheet.rows / 2.f);
  cv::Mat m = cv::getRotationMatrix2D(sc, -degrees, 1.0);  // positive: clockwise on screen
  m.at<double>(0, 2) += centre.x - sc.x;
  m.at<double>(1, 2) += centre.y - sc.y;
  cv::warpAffine(sheet, scene, m, scene.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  std::array<cv::Point2f, 4> c;
  const cv::Point2f src[4] = {{0, 0}, {float(sheet.cols), 0}, {float(sheet.cols), float(sheet.rows)},
                              {0, float(sheet.rows)}};
  for (int i = 0; i < 4; ++i)
    c[i] = cv::Point2f(static_cast<float>(m.at<double>(0, 0) * src[i].x + m.at<double>(0, 1) * src[i].y +
                                          m.at<double>(0, 2)),
                       static_cast<float>(m.at<double>(1, 0) * src[i].x + m.at<double>(1, 1) * src[i].y +
                                          m.at<double>(1, 2)));
  return c;
}

// A page of A4 proportions, fully inside the picture, turned by up to ±40°.
inline Scene pageScene(cv::Size size, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  Scene s;
  s.bgr = makeDesk(size, rng);
  const double degrees = -40 + 80 * u(rng);
  const double rad = std::abs(degrees) * CV_PI / 180;
  // Largest page that fits turned, then 45-90 % of that.
  const double fitH = std::min(size.height / (std::cos(rad) + std::sin(rad) / 1.414),
                               size.width / (std::sin(rad) + std::cos(rad) / 1.414));
  const double h = fitH * (0.45 + 0.45 * u(rng));
  const cv::Size page(static_cast<int>(h / 1.414), static_cast<int>(h));
  const double ext = (page.width * std::cos(rad) + page.height * std::sin(rad)) / 2;
  const double exty = (page.width * std::sin(rad) + page.height * std::cos(rad)) / 2;
  const cv::Point2f centre(static_cast<float>(ext + (size.width - 2 * ext) * u(rng)),
                           static_cast<float>(exty + (size.height - 2 * exty) * u(rng)));
  const int paper = 225 + static_cast<int>(25 * u(rng));
  s.corners.push_back(paste(s.bgr, makeSheet(page, cv::Scalar::all(paper), rng), centre, degrees));
  return s;
}

// 2-4 cards (ID-card proportions) laid apart on one desk.
inline Scene cardsScene(cv::Size size, int count, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  Scene s;
  s.bgr = makeDesk(size, rng);
  const int cols = count <= 2 ? 2 : 2, rows = count <= 2 ? 1 : 2;
  const double cellW = static_cast<double>(size.width) / cols, cellH = static_cast<double>(size.height) / rows;
  for (int i = 0; i < count; ++i) {
    const double cardW = std::min(cellW, cellH * 1.585) * (0.5 + 0.15 * u(rng));
    const cv::Size card(static_cast<int>(cardW), static_cast<int>(cardW / 1.585));
    const cv::Point2f centre(static_cast<float>(cellW * (i % cols + 0.5 + 0.1 * (u(rng) - 0.5))),
                             static_cast<float>(cellH * (i / cols + 0.5 + 0.1 * (u(rng) - 0.5))));
    const cv::Scalar paper(230 + 20 * u(rng), 215 + 30 * u(rng), 200 + 40 * u(rng));
    s.corners.push_back(paste(s.bgr, makeSheet(card, paper, rng), centre, -30 + 60 * u(rng)));
  }
  return s;
}

}  // namespace zq::analysis::testing
