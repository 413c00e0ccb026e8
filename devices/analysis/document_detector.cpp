#include "devices/analysis/document_detector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace zq::analysis {
namespace {

constexpr int kWorkSide = 640;          // detection runs on a picture this long at most
constexpr double kMinAreaFraction = 0.01;
constexpr double kMaxAreaFraction = 0.97;

// A convex outline reduced to four corners, or nothing when it is not
// four-cornered enough to be a document.
bool quadFromContour(const std::vector<cv::Point>& contour, cv::Point2f (&out)[4]) {
  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  const double hullArea = cv::contourArea(hull);
  if (hullArea <= 0) return false;
  // Solid: the region fills its hull (a page, not a ring of texture).
  if (cv::contourArea(contour) < 0.85 * hullArea) return false;
  std::vector<cv::Point> approx;
  const double perimeter = cv::arcLength(hull, true);
  for (double eps = 0.01; eps <= 0.06; eps += 0.01) {
    cv::approxPolyDP(hull, approx, eps * perimeter, true);
    if (approx.size() <= 4) break;
  }
  if (approx.size() == 4 && cv::isContourConvex(approx)) {
    for (int i = 0; i < 4; ++i) out[i] = approx[i];
    return cv::contourArea(approx) > 0.9 * hullArea;
  }
  // Rounded card corners or a clipped edge: fall back to the tightest rectangle
  // when the region fills it well.
  const cv::RotatedRect rect = cv::minAreaRect(hull);
  if (hullArea < 0.9 * rect.size.area()) return false;
  rect.points(out);
  return true;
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
  if (bgr.empty() || maxBoxes <= 0) return found;
  const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(bgr.cols, bgr.rows));
  if (scale < 1.0)
    cv::resize(bgr, small_, cv::Size(), scale, scale, cv::INTER_AREA);
  else
    small_ = bgr;
  cv::cvtColor(small_, gray_, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(gray_, gray_, cv::Size(5, 5), 0);
  const double imageArea = static_cast<double>(gray_.total());

  std::vector<DocumentQuad> candidates;
  // A document is lighter than the surface around it and does not span the
  // whole picture (as a band of the surface's own pattern would).
  auto standsOut = [&](const DocumentQuad& q) {
    cv::Rect2f bounds = cv::boundingRect(std::vector<cv::Point2f>(q.corners, q.corners + 4));
    const bool spansX = bounds.x <= 2 && bounds.br().x >= gray_.cols - 3;
    const bool spansY = bounds.y <= 2 && bounds.br().y >= gray_.rows - 3;
    if (spansX || spansY) return false;
    cv::Point pts[4];
    for (int i = 0; i < 4; ++i) pts[i] = q.corners[i];
    inside_.create(gray_.size(), CV_8UC1);
    inside_.setTo(0);
    cv::fillConvexPoly(inside_, pts, 4, cv::Scalar(255));
    cv::dilate(inside_, ring_, cv::Mat(), cv::Point(-1, -1), 8);
    ring_ -= inside_;
    return cv::mean(gray_, inside_)[0] > cv::mean(gray_, ring_)[0] + 25;
  };
  auto collect = [&](const cv::Mat& binary) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
      const double area = cv::contourArea(c);
      if (area < kMinAreaFraction * imageArea || area > kMaxAreaFraction * imageArea) continue;
      cv::Point2f corners[4];
      if (!quadFromContour(c, corners)) continue;
      const DocumentQuad q = orderQuad(corners);
      if (standsOut(q)) candidates.push_back(q);
    }
  };

  // Light documents on a darker surface: brightness split by Otsu's threshold,
  // with text and texture removed by opening and closing.
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  cv::threshold(gray_, mask_, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::morphologyEx(mask_, mask_, cv::MORPH_CLOSE, kernel);
  cv::morphologyEx(mask_, mask_, cv::MORPH_OPEN, kernel);
  collect(mask_);
  // Documents without a brightness contrast: their closed outline of edges.
  if (candidates.empty()) {
    cv::Canny(gray_, edges_, 40, 120);
    cv::dilate(edges_, edges_, cv::Mat(), cv::Point(-1, -1), 2);
    collect(edges_);
  }

  std::sort(candidates.begin(), candidates.end(),
            [](const DocumentQuad& l, const DocumentQuad& r) { return l.area > r.area; });
  for (const auto& c : candidates) {
    if (static_cast<int>(found.size()) >= maxBoxes) break;
    bool separate = true;
    for (const auto& f : found) separate = separate && overlap(c, f) < 0.5;
    if (separate) found.push_back(c);
  }
  const float back = static_cast<float>(1.0 / scale);
  for (auto& q : found) {
    for (auto& p : q.corners) p = cv::Point2f((p.x + 0.5f) * back - 0.5f, (p.y + 0.5f) * back - 0.5f);
    q.area *= static_cast<double>(back) * back;
    q.picture = bgr.size();
  }
  return found;
}

}  // namespace zq::analysis
