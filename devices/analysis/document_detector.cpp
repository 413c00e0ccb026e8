#include "devices/analysis/document_detector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "devices/analysis/document_candidates.h"
#include "devices/analysis/document_edges.h"

namespace zq::analysis {
namespace {

constexpr int kWorkSide = 640;          // detection runs on a picture this long at most
constexpr double kMinAreaFraction = 0.01;
constexpr double kMaxAreaFraction = 0.97;
constexpr int kLineCandidates = 12;     // best line-closed quadrilaterals checked in full
constexpr double kFitReach = 0.025;     // first fit: how far (of the diagonal) a rough side may be off
constexpr double kMinSideSupport = 0.45;  // a hand may cover half a side, no more
constexpr double kMinMeanSupport = 0.7;
constexpr int kFirstFitSamples = 32;
constexpr double kMaxPaperSaturation = 0.3;
constexpr double kMinSaturationGap = 0.1;

double perimeter(const Outline& o) {
  double p = 0;
  for (int i = 0; i < 4; ++i) p += cv::norm(o[(i + 1) % 4] - o[i]);
  return p;
}

// Median colourfulness ((max - min) / max of the channels) of a grid of
// points spread over the inside of `o`, or over a band just outside it.
double medianSaturation(const cv::Mat& bgr, const Outline& o, float outward) {
  constexpr int kGrid = 12;
  cv::Point2f centre(0, 0);
  for (const auto& p : o) centre += p * 0.25f;
  std::vector<float> values;
  values.reserve(kGrid * kGrid);
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      const float u = (i + 0.5f) / kGrid, v = (j + 0.5f) / kGrid;
      const cv::Point2f top = o[0] + (o[1] - o[0]) * u, bottom = o[3] + (o[2] - o[3]) * u;
      cv::Point2f p = top + (bottom - top) * v;
      if (outward > 0) {  // the same point pushed out beyond the nearest side
        const cv::Point2f d = p - centre;
        const float len = std::max(1.f, std::hypot(d.x, d.y));
        p = centre + d * ((len + outward) / len);
        if (i > 0 && i < kGrid - 1 && j > 0 && j < kGrid - 1) continue;  // the outer ring only
      }
      const int x = std::clamp(static_cast<int>(p.x), 0, bgr.cols - 1), y = std::clamp(static_cast<int>(p.y), 0, bgr.rows - 1);
      const cv::Vec3b c = bgr.at<cv::Vec3b>(y, x);
      const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
      values.push_back(hi > 0 ? static_cast<float>(hi - lo) / hi : 0.f);
    }
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Paper is nearly colourless, or at least less colourful than the surface it
// lies on (a tinted card on wood); a patch of a coloured cloth framed by its
// own stripes is as colourful as the cloth around it.
bool paperColoured(const cv::Mat& bgr, const Outline& o, float band) {
  const double inside = medianSaturation(bgr, o, 0);
  return inside <= kMaxPaperSaturation || inside + kMinSaturationGap <= medianSaturation(bgr, o, 2 * band);
}

// True when every corner of `o` lies within 3 pixels of those of an outline
// already tried.
bool nearAny(const Outline& o, const std::vector<Outline>& tried) {
  for (const auto& t : tried) {
    bool near = true;
    for (int i = 0; i < 4 && near; ++i) near = cv::norm(o[i] - t[i]) <= 3;
    if (near) return true;
  }
  return false;
}

// A band of the surface's own pattern runs from border to border; a document
// lying on the desk does not.
bool spansPicture(const DocumentQuad& q, cv::Size size) {
  const cv::Rect2f bounds = cv::boundingRect(std::vector<cv::Point2f>(q.corners, q.corners + 4));
  return (bounds.x <= 2 && bounds.br().x >= size.width - 3) || (bounds.y <= 2 && bounds.br().y >= size.height - 3);
}

double overlap(const DocumentQuad& a, const DocumentQuad& b) {
  std::vector<cv::Point2f> pa(a.corners, a.corners + 4), pb(b.corners, b.corners + 4), inter;
  const float area = cv::intersectConvexConvex(pa, pb, inter, true);
  return area / std::min(a.area, b.area);
}

}  // namespace

DocumentQuad orderQuad(const cv::Point2f (&corners)[4]) {
  cv::Point2f centre(0, 0);
  for (const auto& p : corners) centre += p * 0.25f;
  cv::Point2f sorted[4];
  std::copy(corners, corners + 4, sorted);
  // Clockwise as seen on screen (y grows downwards): increasing angle.
  std::sort(sorted, sorted + 4, [&](const cv::Point2f& l, const cv::Point2f& r) {
    return std::atan2(l.y - centre.y, l.x - centre.x) < std::atan2(r.y - centre.y, r.x - centre.x);
  });
  // The top edge runs left to right: the one edge whose direction lies in [-45, 45).
  int start = 0;
  double best = 1e9, angle = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f d = sorted[(i + 1) % 4] - sorted[i];
    const double a = std::atan2(d.y, d.x) * 180.0 / CV_PI;
    if (std::abs(a) < best) {
      best = std::abs(a);
      start = i;
      angle = a;
    }
  }
  DocumentQuad q;
  for (int i = 0; i < 4; ++i) q.corners[i] = sorted[(start + i) % 4];
  q.angleDegrees = angle >= 45.0 ? angle - 90.0 : angle;
  std::vector<cv::Point2f> poly(q.corners, q.corners + 4);
  q.area = cv::contourArea(poly);
  return q;
}

std::vector<DocumentQuad> DocumentDetector::detect(const cv::Mat& bgr, int maxBoxes) {
  std::vector<DocumentQuad> found;
  if (bgr.empty() || bgr.type() != CV_8UC3 || maxBoxes <= 0) return found;
  const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(bgr.cols, bgr.rows));
  // (The reduced copy is our own buffer: never a view of the caller's picture,
  // which a later, larger frame would then be resized into.)
  if (scale < 1.0) cv::resize(bgr, small_, cv::Size(), scale, scale, cv::INTER_AREA);
  cv::cvtColor(scale < 1.0 ? small_ : bgr, gray_, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(gray_, gray_, cv::Size(5, 5), 0);
  const double imageArea = static_cast<double>(gray_.total());
  const double minArea = kMinAreaFraction * imageArea, maxArea = kMaxAreaFraction * imageArea;
  const IntensitySampler work(gray_);
  const cv::Mat& colour = scale < 1.0 ? small_ : bgr;

  // Each rough outline is moved onto the steps around it and kept when
  // every side shows enough of one.
  struct Checked {
    DocumentQuad quad;
    double score;
  };
  std::vector<Checked> checked;
  std::vector<Outline> tried;
  const float band = std::max(6.f, 0.04f * static_cast<float>(std::min(gray_.cols, gray_.rows)));
  const float reach = std::max(4.f, static_cast<float>(std::hypot(gray_.cols, gray_.rows) * kFitReach));
  auto check = [&](const std::vector<Outline>& rough) {
    for (const auto& r : rough) {
      cv::Point2f corners[4];
      std::copy(r.begin(), r.end(), corners);
      DocumentQuad q = orderQuad(corners);
      Outline o;
      std::copy(q.corners, q.corners + 4, o.begin());
      if (nearAny(o, tried)) continue;  // the same outline from another cue
      tried.push_back(o);
      if (!fitSides(work, o, reach, kFirstFitSamples) || !fitSides(work, o, 2)) continue;
      const SideSupport support = measureSupport(work, o, 2);
      const double mean = support.supportedLength / perimeter(o);
      if (support.weakest() < kMinSideSupport || mean < kMinMeanSupport) continue;
      std::copy(o.begin(), o.end(), corners);
      q = orderQuad(corners);
      if (q.area < minArea || q.area > maxArea || spansPicture(q, gray_.size())) continue;
      if (lighterSides(work, o, band) < 3) continue;  // one side may lie under a hand
      if (!paperColoured(colour, o, band)) continue;
      checked.push_back({q, support.supportedLength * mean});  // a side half on the desk costs twice
    }
  };

  // Light regions, and for a single page also quadrilaterals closed by long
  // straight steps, which still find a page that a hand or a shadow breaks
  // up as a region. (A region that checks out is no reason to skip them: the
  // paper between a printed photo and the page's edge checks out too.)
  check(regionCandidates(gray_, minArea, maxArea));
  if (maxBoxes == 1) check(lineCandidates(gray_, work, minArea, maxArea, kLineCandidates));

  std::sort(checked.begin(), checked.end(), [](const Checked& l, const Checked& r) { return l.score > r.score; });
  for (const auto& c : checked) {
    if (static_cast<int>(found.size()) >= maxBoxes) break;
    bool separate = true;
    for (const auto& f : found) separate = separate && overlap(c.quad, f) < 0.5;
    if (separate) found.push_back(c.quad);
  }

  // Back to the picture's own pixels, each side fitted again there for the
  // precision the reduced copy cannot give.
  const float back = static_cast<float>(1.0 / scale);
  const IntensitySampler full(bgr);
  for (auto& q : found) {
    Outline o;
    for (int i = 0; i < 4; ++i) o[i] = cv::Point2f((q.corners[i].x + 0.5f) * back - 0.5f, (q.corners[i].y + 0.5f) * back - 0.5f);
    if (scale < 1.0) fitSides(full, o, 1.5f * back + 1);
    cv::Point2f corners[4];
    std::copy(o.begin(), o.end(), corners);
    q = orderQuad(corners);
    q.picture = bgr.size();
  }
  return found;
}

}  // namespace zq::analysis
