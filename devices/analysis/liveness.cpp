/*
 * Implements the colour motion check, the infrared presence check and the mode switch that
 * combines them. ColourLiveness folds the largest face of each sample into running ranges of
 * centre and log width, and starts over when the face jumps or changes size abruptly.
 * InfraredLiveness keeps the colour samples that have a face and every infrared sample, then pairs
 * them by time inside count(); the result is cached until the next add. LivenessChecks passes each
 * sample only to the checks its mode enables. The infrared pairing depends on infrared samples
 * being added in time order, because lower_bound searches that list.
 */
#include "devices/analysis/liveness.h"

#include <algorithm>
#include <cmath>

namespace zq::analysis {
namespace {

// Returns the face with the largest area, skipping boxes whose width or height is not positive. On
// equal areas the first box is kept. Returns null when no box qualifies, so callers must check the
// result.
const cv::Rect2f* largest(const std::vector<cv::Rect2f>& faces) {
  const cv::Rect2f* best = nullptr;
  for (const auto& f : faces)
    if (f.width > 0 && f.height > 0 && (!best || f.area() > best->area())) best = &f;
  return best;
}

cv::Point2f centreOf(const cv::Rect2f& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

void ColourLiveness::add(const LivenessSample& sample) {
  const cv::Rect2f* face = largest(sample.faces);
  if (!face) return;  // a frame without a face neither proves nor disproves motion
  const cv::Point2f c = centreOf(*face);
  if (faces_ > 0) {
    const float step = static_cast<float>(cv::norm(c - previousCentre_));
    const float ratio = face->width / previousWidth_;
    // Example: the previous width is 100. A centre step of 60 pixels exceeds 0.5 × 100, and a new
    // width of 160 gives a ratio of 1.6, above 1.5. Either one resets faces_, so the lines below
    // start fresh ranges on the new face.
    if (step > kJump * previousWidth_ || ratio > 1.5f || ratio < 1 / 1.5f) faces_ = 0;
  }
  previousCentre_ = c;
  previousWidth_ = face->width;
  // The width at each restart becomes the unit for x and y. A 200-pixel face moving 3 pixels
  // therefore gives 0.015, the same as a 100-pixel face moving 1.5 pixels. Taking the log of the
  // width turns a size change into a ratio as well: log(103) − log(100) ≈ 0.0296.
  if (faces_ == 0) referenceWidth_ = face->width;
  const float x = c.x / referenceWidth_, y = c.y / referenceWidth_, logW = std::log(face->width);
  if (faces_ == 0) {
    minX_ = maxX_ = x;
    minY_ = maxY_ = y;
    minLogW_ = maxLogW_ = logW;
  } else {
    minX_ = std::min(minX_, x), maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y), maxY_ = std::max(maxY_, y);
    minLogW_ = std::min(minLogW_, logW), maxLogW_ = std::max(maxLogW_, logW);
  }
  ++faces_;
}

float ColourLiveness::score() const {
  // A single face gives zero ranges, so fewer than two faces score 0. Example: a range of 0.015 ÷
  // 0.03 = 0.5, which is exactly the pass score.
  if (faces_ < 2) return 0.f;
  const float motion = std::max({maxX_ - minX_, maxY_ - minY_, maxLogW_ - minLogW_});
  return std::clamp(motion / kFullMotion, 0.f, 1.f);
}

// The kMinFaces count is taken since the last restart, not over the whole sequence.
bool ColourLiveness::passed() const { return faces_ >= kMinFaces && score() >= kPassScore; }

bool InfraredLiveness::consistent(const cv::Rect2f& colour, cv::Size colourPicture, const LivenessSample& infrared) {
  if (colourPicture.width <= 0 || colourPicture.height <= 0 || infrared.picture.width <= 0 ||
      infrared.picture.height <= 0)
    return false;
  // Positions and sizes are compared as fractions of each picture. An empty picture has already
  // returned false above, which keeps these divisions away from zero.
  const float cw = static_cast<float>(colourPicture.width), ch = static_cast<float>(colourPicture.height);
  const float iw = static_cast<float>(infrared.picture.width), ih = static_cast<float>(infrared.picture.height);
  const cv::Point2f cc = centreOf(colour);
  const float colourSize = colour.width / cw;
  for (const auto& f : infrared.faces) {
    if (f.width <= 0 || f.height <= 0) continue;
    const cv::Point2f ic = centreOf(f);
    const float size = f.width / iw;
    // One fitting infrared face is enough. The size test allows a factor of kSizeRatio either way:
    // a colour face at 0.2 of the width accepts infrared faces from about 0.133 to 0.3.
    if (std::abs(ic.x / iw - cc.x / cw) <= kPlaceTolerance && std::abs(ic.y / ih - cc.y / ch) <= kPlaceTolerance &&
        size <= colourSize * kSizeRatio && size * kSizeRatio >= colourSize)
      return true;
  }
  return false;
}

void InfraredLiveness::addColour(const LivenessSample& sample) {
  // Colour samples without a face are never stored, so count() can dereference largest() without a
  // null check.
  if (!largest(sample.faces)) return;  // nothing to pair
  colour_.push_back(sample);
  // Any new sample invalidates the cached counts.
  counted_ = false;
}

void InfraredLiveness::addInfrared(const LivenessSample& sample) {
  infrared_.push_back(sample);
  counted_ = false;
}

void InfraredLiveness::count() const {
  if (counted_) return;
  pairs_ = holding_ = 0;
  for (const auto& c : colour_) {
    // The infrared frame nearest in time (both lists are in time order).
    auto after = std::lower_bound(infrared_.begin(), infrared_.end(), c.time,
                                  [](const LivenessSample& s, auto t) { return s.time < t; });
    const LivenessSample* nearest = nullptr;
    auto gap = std::chrono::steady_clock::duration::max();
    auto consider = [&](const LivenessSample& s) {
      const auto d = s.time > c.time ? s.time - c.time : c.time - s.time;
      if (d <= kPairWindow && d < gap) {
        gap = d;
        nearest = &s;
      }
    };
    // Only the frames just after and just before the bound can be the nearest one. Because the
    // comparison is strict, an equal gap keeps the frame after.
    if (after != infrared_.end()) consider(*after);
    if (after != infrared_.begin()) consider(*std::prev(after));
    if (!nearest) continue;  // no infrared frame near it: unmeasured, not failed
    ++pairs_;
    if (consistent(*largest(c.faces), c.picture, *nearest)) ++holding_;
  }
  counted_ = true;
}

float InfraredLiveness::score() const {
  count();
  // The denominator is at least kMinPairs, so two pairs that both hold score 2/3 rather than 1.
  return static_cast<float>(holding_) / static_cast<float>(std::max(kMinPairs, pairs_));
}

bool InfraredLiveness::passed() const {
  count();
  // Example: 3 holding pairs out of 6 passes, while 3 out of 7 gives about 0.43 and fails.
  return holding_ >= kMinPairs && score() >= kPassScore;
}

// Mode 0, or any value other than 1, 2 or 3, leaves both checks off, so passed() returns true.
LivenessChecks::LivenessChecks(int mode)
    : colourOn_(mode == 1 || mode == 2), infraredOn_(mode == 1 || mode == 3) {}

void LivenessChecks::addColour(const LivenessSample& sample) {
  if (colourOn_) colour_.add(sample);
  if (infraredOn_) infrared_.addColour(sample);
}

void LivenessChecks::addInfrared(const LivenessSample& sample) {
  if (infraredOn_) infrared_.addInfrared(sample);
}

float LivenessChecks::colourScore() const { return colourOn_ ? colour_.score() : -1.f; }

float LivenessChecks::infraredScore() const { return infraredOn_ ? infrared_.score() : -1.f; }

bool LivenessChecks::passed() const {
  return (!colourOn_ || colour_.passed()) && (!infraredOn_ || infrared_.passed());
}

}  // namespace zq::analysis
