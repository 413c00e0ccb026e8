#include "devices/analysis/document_edges.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace zq::analysis {
namespace {

// A step is the document's side: brighter inside by a clear ratio and by a few
// grey levels at least (noise on a dark desk makes ratios of small numbers).
constexpr float kMinRatio = 1.12f;
constexpr float kMinLevels = 10.f;
constexpr float kMinSharpness = 0.55f;  // share of the step's contrast reached within 2 pixels each way
constexpr int kMaxSamples = 64;

// Up to this many steps per sample: the page's own side and, within reach,
// the edge of a dark heading or a photo printed near it (which may rise more
// steeply than the page from the desk).
constexpr int kMaxStepsPerSample = 3;

struct Steps {
  int count = 0;
  float offset[kMaxStepsPerSample] = {};  // along the inward normal, from the sample point
};

// The rises from outside to inside within `reach` of `p` along `n` that look
// like a document's side, strongest first.
Steps findSteps(const IntensitySampler& picture, cv::Point2f p, cv::Point2f n, int reach) {
  // Profile from -reach-7 to reach+7.
  float profile[2 * 64 + 15];
  const int span = std::min(reach, 64);
  for (int i = 0; i < 2 * span + 15; ++i) profile[i] = picture.at(p + n * static_cast<float>(i - span - 7));
  auto I = [&](int t) { return profile[t + span + 7]; };
  auto rise = [&](int t) { return I(t + 1) + I(t + 2) - I(t - 1) - I(t - 2); };
  struct Peak {
    float rise, offset;
  } peaks[2 * 64 + 1];
  int peakCount = 0;
  for (int t = -span; t <= span; ++t) {
    const float c = rise(t), l = rise(t - 1), r = rise(t + 1);
    if (c < 2 * kMinLevels || c < l || c <= r) continue;  // a local maximum (plateaus once)
    // The inside stays light beyond the step and the outside stays dark (a
    // thin light line on the desk, or a dark rule printed on the page, does
    // not), and the step is sharp: a shadow's edge rises slowly.
    const float inside = std::min(0.5f * (I(t + 2) + I(t + 3)), 0.5f * (I(t + 5) + I(t + 6)));
    const float outside = std::max(0.5f * (I(t - 2) + I(t - 3)), 0.5f * (I(t - 5) + I(t - 6)));
    if (inside < outside * kMinRatio || inside - outside < kMinLevels) continue;
    const float far = 0.5f * (I(t + 5) + I(t + 6) - I(t - 5) - I(t - 6));
    if (c < 2 * kMinSharpness * far) continue;
    float offset = static_cast<float>(t);
    const float denom = l - 2 * c + r;
    if (denom < 0) offset += std::clamp(0.5f * (l - r) / denom, -0.5f, 0.5f);
    peaks[peakCount++] = {c, offset};
  }
  const int keep = std::min(peakCount, kMaxStepsPerSample);
  std::partial_sort(peaks, peaks + keep, peaks + peakCount, [](const Peak& a, const Peak& b) { return a.rise > b.rise; });
  Steps s;
  s.count = keep;
  for (int i = 0; i < keep; ++i) s.offset[i] = peaks[i].offset;
  return s;
}

cv::Point2f inwardNormal(cv::Point2f a, cv::Point2f b) {
  const cv::Point2f d = b - a;
  const float len = std::hypot(d.x, d.y);
  return len > 0 ? cv::Point2f(-d.y / len, d.x / len) : cv::Point2f(0, 0);
}

int sampleCount(cv::Point2f a, cv::Point2f b, int maxSamples = kMaxSamples) {
  return std::clamp(static_cast<int>(cv::norm(b - a) / 4), std::min(8, maxSamples), maxSamples);
}

// Sample i of n along a side, keeping clear of the corners (rounded card
// corners, and the other side's step).
cv::Point2f samplePoint(cv::Point2f a, cv::Point2f b, int i, int n) {
  const float t = 0.05f + 0.9f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
  return a + (b - a) * t;
}

float cross(cv::Point2f a, cv::Point2f b) { return a.x * b.y - a.y * b.x; }

bool intersect(cv::Point2f p1, cv::Point2f d1, cv::Point2f p2, cv::Point2f d2, cv::Point2f& out) {
  const float cross = d1.x * d2.y - d1.y * d2.x;
  if (std::abs(cross) < 1e-3f) return false;
  const cv::Point2f w = p2 - p1;
  const float t = (w.x * d2.y - w.y * d2.x) / cross;
  out = p1 + d1 * t;
  return true;
}

// Tries lines through pairs of points spread over the side (a fixed set, so
// the result does not vary from run to run) and keeps the one with the most
// points within 1.5 pixels; fits those points again.
bool consensusLine(const std::vector<cv::Point2f>& points, size_t minAgreeing, cv::Vec4f& line) {
  constexpr float kTolerance = 1.5f;
  const int n = static_cast<int>(points.size());
  const int stride = std::max(1, n / 12);
  size_t bestCount = 0;
  cv::Point2f bestOrigin, bestDir;
  for (int i = 0; i < n; i += stride)
    for (int j = i + std::max(1, n / 4); j < n; j += stride) {
      const cv::Point2f d = points[j] - points[i];
      const float len = std::hypot(d.x, d.y);
      if (len < 1e-3f) continue;
      const cv::Point2f u = d * (1 / len);
      size_t count = 0;
      for (const auto& p : points) count += std::abs(cross(u, p - points[i])) <= kTolerance;
      if (count > bestCount) {
        bestCount = count;
        bestOrigin = points[i];
        bestDir = u;
      }
    }
  if (bestCount < minAgreeing) return false;
  std::vector<cv::Point2f> agreeing;
  for (const auto& p : points)
    if (std::abs(cross(bestDir, p - bestOrigin)) <= kTolerance) agreeing.push_back(p);
  cv::fitLine(agreeing, line, cv::DIST_L2, 0, 0.01, 0.01);
  return true;
}

}  // namespace

IntensitySampler::IntensitySampler(const cv::Mat& picture) : picture_(picture), bgr_(picture.type() == CV_8UC3) {
  CV_Assert(picture.type() == CV_8UC1 || picture.type() == CV_8UC3);
}

float IntensitySampler::pixel(int x, int y) const {
  x = std::clamp(x, 0, picture_.cols - 1);
  y = std::clamp(y, 0, picture_.rows - 1);
  if (!bgr_) return picture_.ptr<uint8_t>(y)[x];
  const uint8_t* p = picture_.ptr<uint8_t>(y) + 3 * x;
  return 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
}

float IntensitySampler::at(cv::Point2f p) const {
  const float fx = std::floor(p.x), fy = std::floor(p.y);
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const float ax = p.x - fx, ay = p.y - fy;
  if (!bgr_ && x >= 0 && y >= 0 && x + 1 < picture_.cols && y + 1 < picture_.rows) {
    const uint8_t* r0 = picture_.ptr<uint8_t>(y) + x;
    const uint8_t* r1 = r0 + picture_.step[0];
    const float top = r0[0] + (r0[1] - r0[0]) * ax, bottom = r1[0] + (r1[1] - r1[0]) * ax;
    return top + (bottom - top) * ay;
  }
  const float top = pixel(x, y) * (1 - ax) + pixel(x + 1, y) * ax;
  const float bottom = pixel(x, y + 1) * (1 - ax) + pixel(x + 1, y + 1) * ax;
  return top * (1 - ay) + bottom * ay;
}

double SideSupport::weakest() const { return *std::min_element(fraction.begin(), fraction.end()); }

double sideSupport(const IntensitySampler& picture, cv::Point2f a, cv::Point2f b, float slack, int maxSamples) {
  const int reach = std::max(1, static_cast<int>(std::ceil(slack)));
  const cv::Point2f n = inwardNormal(a, b);
  const int count = sampleCount(a, b, std::clamp(maxSamples, 1, kMaxSamples));
  int hits = 0;
  for (int i = 0; i < count; ++i) hits += findSteps(picture, samplePoint(a, b, i, count), n, reach).count > 0;
  return static_cast<double>(hits) / count;
}

SideSupport measureSupport(const IntensitySampler& picture, const Outline& outline, float slack, int maxSamples) {
  SideSupport s;
  for (int side = 0; side < 4; ++side) {
    const cv::Point2f a = outline[side], b = outline[(side + 1) % 4];
    s.fraction[side] = sideSupport(picture, a, b, slack, maxSamples);
    s.supportedLength += cv::norm(b - a) * s.fraction[side];
  }
  return s;
}

int lighterSides(const IntensitySampler& picture, const Outline& outline, float band) {
  constexpr int kAlong = 24, kAcross = 4;
  int lighter = 0;
  std::vector<float> in, out;
  for (int side = 0; side < 4; ++side) {
    const cv::Point2f a = outline[side], b = outline[(side + 1) % 4], n = inwardNormal(a, b);
    in.clear();
    out.clear();
    for (int i = 0; i < kAlong; ++i) {
      const cv::Point2f p = samplePoint(a, b, i, kAlong);
      for (int k = 1; k <= kAcross; ++k) {
        const float d = 3.f + (band - 3.f) * static_cast<float>(k) / kAcross;  // clear of the step itself
        in.push_back(picture.at(p + n * d));
        out.push_back(picture.at(p - n * d));
      }
    }
    std::nth_element(in.begin(), in.begin() + in.size() / 2, in.end());
    std::nth_element(out.begin(), out.begin() + out.size() / 2, out.end());
    const float inside = in[in.size() / 2], outside = out[out.size() / 2];
    lighter += inside >= outside * kMinRatio && inside - outside >= kMinLevels;
  }
  return lighter;
}

bool fitSides(const IntensitySampler& picture, Outline& outline, float reach, int maxSamples) {
  const int span = std::max(1, static_cast<int>(std::ceil(reach)));
  cv::Point2f point[4], dir[4];
  std::vector<cv::Point2f> steps;
  for (int side = 0; side < 4; ++side) {
    const cv::Point2f a = outline[side], b = outline[(side + 1) % 4], n = inwardNormal(a, b);
    const int count = sampleCount(a, b, std::clamp(maxSamples, 1, kMaxSamples));
    steps.clear();
    for (int i = 0; i < count; ++i) {
      const cv::Point2f p = samplePoint(a, b, i, count);
      const Steps s = findSteps(picture, p, n, span);
      for (int k = 0; k < s.count; ++k) steps.push_back(p + n * s.offset[k]);
    }
    if (steps.size() < std::max<size_t>(4, count / 4)) return false;
    // The line most step positions agree with (a finger's edge, a stripe of
    // the desk or a shadow may supply the others), then a least-squares fit
    // to those that agree.
    cv::Vec4f line;
    if (!consensusLine(steps, std::max<size_t>(4, count / 4), line)) return false;
    dir[side] = cv::Point2f(line[0], line[1]);
    point[side] = cv::Point2f(line[2], line[3]);
  }
  Outline fitted;
  for (int i = 0; i < 4; ++i) {
    const int prev = (i + 3) % 4;
    if (!intersect(point[prev], dir[prev], point[i], dir[i], fitted[i])) return false;
    // A corner cannot travel far when each side moved by at most `reach`,
    // unless two sides have become almost parallel.
    if (cv::norm(fitted[i] - outline[i]) > 6 * reach + 4) return false;
  }
  std::vector<cv::Point2f> poly(fitted.begin(), fitted.end());
  if (!cv::isContourConvex(poly)) return false;
  outline = fitted;
  return true;
}

}  // namespace zq::analysis
