#include "devices/analysis/document_candidates.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace zq::analysis {
namespace {

constexpr int kStrongLines = 16;          // long steps combined into quadrilaterals
constexpr double kParallelSine = 0.42;    // opposite sides within 25 degrees (tilted camera)
constexpr double kCornerSine = 0.7;       // adjacent sides at least 45 degrees apart
constexpr double kMinLineSupport = 0.5;   // share of a line that must be a step
constexpr double kMinQuickSupport = 0.35;

double cross(cv::Point2f a, cv::Point2f b) { return a.x * b.y - a.y * b.x; }

bool quadArea(const Outline& o, double minArea, double maxArea) {
  std::vector<cv::Point2f> poly(o.begin(), o.end());
  const double area = std::abs(cv::contourArea(poly));
  return area >= minArea && area <= maxArea;
}

void addContours(const cv::Mat& binary, double minArea, double maxArea, std::vector<Outline>& out) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  std::vector<cv::Point> hull, approx;
  for (const auto& c : contours) {
    const double area = cv::contourArea(c);
    if (area < minArea || area > maxArea) continue;
    cv::convexHull(c, hull);
    const double perimeter = cv::arcLength(hull, true);
    for (double eps = 0.01; eps <= 0.05; eps += 0.01) {
      cv::approxPolyDP(hull, approx, eps * perimeter, true);
      if (approx.size() <= 4) break;
    }
    Outline o;
    if (approx.size() == 4) {
      for (int i = 0; i < 4; ++i) o[i] = approx[i];
    } else {
      // Rounded corners or something lying over an edge: the tightest
      // rectangle is close enough for the sides to be fitted from.
      cv::Point2f pts[4];
      cv::minAreaRect(hull).points(pts);
      std::copy(pts, pts + 4, o.begin());
    }
    out.push_back(o);
  }
}

struct StepLine {
  cv::Point2f a, b;  // brighter to the right of a -> b
  cv::Point2f dir;
  double strength = 0;  // length weighted by the square of the share that is a step
};

// Long edge segments merged into lines and oriented by their step.
std::vector<StepLine> stepLines(const cv::Mat& grey, const IntensitySampler& picture) {
  // Print and the desk's thin grain and ruling (dark or light) are opened
  // and closed away first: a document's side is a step between two wide
  // regions and survives, and there are far fewer edges to follow.
  cv::Mat plain, edges;
  const cv::Mat thin = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::morphologyEx(grey, plain, cv::MORPH_OPEN, thin);
  cv::morphologyEx(plain, plain, cv::MORPH_CLOSE, thin);
  cv::Canny(plain, edges, 30, 90);
  const int minSide = std::min(grey.cols, grey.rows);
  std::vector<cv::Vec4i> segments;
  cv::HoughLinesP(edges, segments, 1, CV_PI / 180, 30, minSide * 0.1, minSide * 0.02 + 2);
  std::sort(segments.begin(), segments.end(), [](const cv::Vec4i& l, const cv::Vec4i& r) {
    return std::hypot(l[2] - l[0], l[3] - l[1]) > std::hypot(r[2] - r[0], r[3] - r[1]);
  });
  struct Merged {
    cv::Point2f origin, dir;
    float from, to;
  };
  std::vector<Merged> merged;
  for (const auto& s : segments) {
    const cv::Point2f p(static_cast<float>(s[0]), static_cast<float>(s[1])), q(static_cast<float>(s[2]), static_cast<float>(s[3]));
    const cv::Point2f d = (q - p) * static_cast<float>(1 / cv::norm(q - p));
    bool joined = false;
    for (auto& m : merged) {
      if (std::abs(cross(m.dir, d)) > 0.05) continue;
      if (std::abs(cross(m.dir, p - m.origin)) > 3 || std::abs(cross(m.dir, q - m.origin)) > 3) continue;
      const float tp = (p - m.origin).dot(m.dir), tq = (q - m.origin).dot(m.dir);
      m.from = std::min({m.from, tp, tq});
      m.to = std::max({m.to, tp, tq});
      joined = true;
      break;
    }
    if (!joined && merged.size() < 80) merged.push_back({p, d, 0.f, static_cast<float>(cv::norm(q - p))});
  }
  std::vector<StepLine> lines;
  for (const auto& m : merged) {
    StepLine l;
    l.a = m.origin + m.dir * m.from;
    l.b = m.origin + m.dir * m.to;
    const double forward = sideSupport(picture, l.a, l.b, 2, 24), backward = sideSupport(picture, l.b, l.a, 2, 24);
    if (backward > forward) std::swap(l.a, l.b);
    const double support = std::max(forward, backward);
    if (support < kMinLineSupport) continue;
    l.dir = (l.b - l.a) * static_cast<float>(1 / cv::norm(l.b - l.a));
    l.strength = support * support * cv::norm(l.b - l.a);
    lines.push_back(l);
  }
  std::sort(lines.begin(), lines.end(), [](const StepLine& l, const StepLine& r) { return l.strength > r.strength; });
  if (lines.size() > kStrongLines) lines.resize(kStrongLines);
  return lines;
}

bool meet(const StepLine& l, const StepLine& m, cv::Point2f& out) {
  const double c = cross(l.dir, m.dir);
  if (std::abs(c) < 1e-6) return false;
  const double t = cross(m.a - l.a, m.dir) / c;
  out = l.a + l.dir * static_cast<float>(t);
  return true;
}

// Share of the side a -> b that the line's found stretch covers, at least a third.
bool covered(cv::Point2f a, cv::Point2f b, const StepLine& l) {
  const float ta = (a - l.a).dot(l.dir), tb = (b - l.a).dot(l.dir), len = static_cast<float>(cv::norm(l.b - l.a));
  const float lo = std::max(std::min(ta, tb), 0.f), hi = std::min(std::max(ta, tb), len);
  return hi - lo >= std::abs(tb - ta) / 3;
}

}  // namespace

std::vector<Outline> regionCandidates(const cv::Mat& grey, double minArea, double maxArea) {
  std::vector<Outline> out;
  const cv::Mat small = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  const int open = std::max(5, std::min(grey.cols, grey.rows) / 30) | 1;
  const cv::Mat wide = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(open, open));
  cv::Mat mask;
  cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, small);
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, small);
  addContours(mask, minArea, maxArea, out);
  // The light's fall-off divided out, fingers and pens opened away.
  // The light is estimated on a copy 16 times smaller: the blur is as wide
  // as a quarter of the picture.
  cv::Mat tiny, light, flat;
  cv::resize(grey, tiny, cv::Size(std::max(1, grey.cols / 16), std::max(1, grey.rows / 16)), 0, 0, cv::INTER_AREA);
  cv::GaussianBlur(tiny, tiny, cv::Size(0, 0), std::min(tiny.cols, tiny.rows) / 4.0);
  cv::resize(tiny, light, grey.size(), 0, 0, cv::INTER_LINEAR);
  cv::divide(grey, light, flat, 128.0);
  cv::threshold(flat, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, small);
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, wide);
  addContours(mask, minArea, maxArea, out);
  return out;
}

std::vector<Outline> lineCandidates(const cv::Mat& grey, const IntensitySampler& picture, double minArea,
                                    double maxArea, int maxCandidates) {
  const auto lines = stepLines(grey, picture);
  const double minGap = std::min(grey.cols, grey.rows) * 0.1;
  // Opposite sides: nearly parallel, running against each other, each on the
  // other's bright side.
  std::vector<std::pair<int, int>> pairs;
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const auto &l = lines[i], &m = lines[j];
      if (std::abs(cross(l.dir, m.dir)) > kParallelSine || l.dir.dot(m.dir) > 0) continue;
      const cv::Point2f lm = (l.a + l.b) * 0.5f, mm = (m.a + m.b) * 0.5f;
      if (cross(l.dir, mm - l.a) < minGap || cross(m.dir, lm - m.a) < minGap) continue;
      pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
    }
  struct Scored {
    Outline outline;
    double score;
  };
  std::vector<Scored> scored;
  const cv::Rect2f frame(-2.f, -2.f, static_cast<float>(grey.cols + 4), static_cast<float>(grey.rows + 4));
  for (size_t p = 0; p < pairs.size(); ++p)
    for (size_t q = p + 1; q < pairs.size(); ++q) {
      const StepLine &l1 = lines[pairs[p].first], &l2 = lines[pairs[p].second];
      const StepLine &m1 = lines[pairs[q].first], &m2 = lines[pairs[q].second];
      if (std::abs(cross(l1.dir, m1.dir)) < kCornerSine) continue;
      // Clockwise: l1, then whichever of m1/m2 runs on from l1's end.
      const StepLine& after = cross(l1.dir, m1.dir) > 0 ? m1 : m2;
      const StepLine& before = &after == &m1 ? m2 : m1;
      Outline o;
      if (!meet(before, l1, o[0]) || !meet(l1, after, o[1]) || !meet(after, l2, o[2]) || !meet(l2, before, o[3]))
        continue;
      bool inside = true;
      for (const auto& c : o) inside = inside && frame.contains(c);
      if (!inside || !quadArea(o, minArea, maxArea)) continue;
      std::vector<cv::Point2f> poly(o.begin(), o.end());
      if (!cv::isContourConvex(poly)) continue;
      // Each side must run along a good part of its line's found stretch.
      if (!covered(o[0], o[1], l1) || !covered(o[1], o[2], after) || !covered(o[2], o[3], l2) || !covered(o[3], o[0], before))
        continue;
      const SideSupport s = measureSupport(picture, o, 2, 16);
      if (s.weakest() < kMinQuickSupport) continue;
      scored.push_back({o, s.supportedLength});
    }
  std::sort(scored.begin(), scored.end(), [](const Scored& l, const Scored& r) { return l.score > r.score; });
  std::vector<Outline> out;
  for (const auto& s : scored) {
    if (static_cast<int>(out.size()) >= maxCandidates) break;
    out.push_back(s.outline);
  }
  return out;
}

}  // namespace zq::analysis
