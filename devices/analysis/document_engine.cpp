/*
 * Runs document detection on preview frames and keeps the latest results for still capture. Each
 * preview call turns the frame into a top-down shown picture held in per-thread scratch, runs that
 * thread's own DocumentDetector, and publishes the quads to the process-wide DocumentResults. It
 * then draws what the store holds and turns the picture back into dst. A publish that finds
 * nothing keeps the previous list until more than kHoldFrames misses in a row, so what is drawn,
 * and what single() or multi() return, can outlive a failed detection.
 */
#include "devices/analysis/document_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/analysis/frame_ops.h"

namespace zq::analysis {
namespace {

// Cap on boxes asked of the detector in the multi-box call.
constexpr int kMaxBoxes = 10;

// Each preview slot calls from its own streaming thread: per-thread scratch.
thread_local DocumentDetector tDetector;
// Filled by frameToShown on every call; reusing it per thread avoids reallocating a full frame
// each time.
thread_local cv::Mat tShown;

void drawFound(cv::Mat& shown, const std::vector<DocumentQuad>& found, int thickness) {
  for (const auto& q : found) drawQuad(shown, q.corners, thickness, kDocumentColour);
}

/// The preset region as a box to draw, or false when it is empty.
bool presetBox(const int region[4], int shownRows, cv::Rect2f& box) {
  // A null region draws nothing.
  if (!region) return false;
  // Each pair may come in either order. For example, a=200, b=100, c=50, d=300 gives x 100..200
  // and y 50..300. A range of zero width or height draws nothing.
  const int left = std::min(region[0], region[1]), right = std::max(region[0], region[1]);
  const int low = std::min(region[2], region[3]), high = std::max(region[2], region[3]);
  if (right <= left || high <= low) return false;
  // C and D count rows from the bottom of the shown picture.
  const float top = static_cast<float>(shownRows - high), bottom = static_cast<float>(shownRows - low);
  // With shownRows 480, the y range 50..300 above gives top 180 and bottom 430.
  box = cv::Rect2f(cv::Point2f(static_cast<float>(left), top), cv::Point2f(static_cast<float>(right), bottom));
  return true;
}

}  // namespace

void DocumentResults::publishSingle(const std::vector<DocumentQuad>& found) {
  std::lock_guard lock(mutex_);
  if (!found.empty()) {
    // Only the first quad is kept; detect returns them largest first.
    single_.assign(found.begin(), found.begin() + 1);
    singleMisses_ = 0;
  } else if (++singleMisses_ > kHoldFrames) {
    single_.clear();
  }
}

void DocumentResults::publishMulti(const std::vector<DocumentQuad>& found) {
  std::lock_guard lock(mutex_);
  if (!found.empty()) {
    multi_ = found;
    multiMisses_ = 0;
  } else if (++multiMisses_ > kHoldFrames) {
    multi_.clear();
  }
}

std::vector<DocumentQuad> DocumentResults::single() const {
  std::lock_guard lock(mutex_);
  return single_;
}

std::vector<DocumentQuad> DocumentResults::multi() const {
  std::lock_guard lock(mutex_);
  return multi_;
}

void DocumentResults::clear() {
  std::lock_guard lock(mutex_);
  single_.clear();
  multi_.clear();
  // Resetting the miss counters lets the next session's first miss start the hold afresh.
  singleMisses_ = multiMisses_ = 0;
}

// One store for the whole process, built on first use; the still-capture queries read it without
// an image.
DocumentResults& documentResults() {
  static DocumentResults results;
  return results;
}

int processDocumentFrame(const PreviewFrame& f, DocumentOverlay overlay, const int region[4]) {
  // Returns -1 before anything is written to dst.
  if (!f.src || !f.dst || !frameFits(f.size, f.bits, f.width, f.height, f.rotation)) return -1;
  const int shownRows = shownSize(f.width, f.height, f.rotation).height;
  cv::Rect2f box;
  // A preset region with an empty or reversed range counts as nothing to draw, so such a frame can
  // take the plain-copy path below.
  const bool drawsBox = overlay == DocumentOverlay::kPresetRegion && presetBox(region, shownRows, box);
  if (f.rotation == 0 && overlay != DocumentOverlay::kSingleBox && !drawsBox) {
    // Nothing to find, draw or turn: the frame stays as it came, without the
    // round trip through a top-down copy (two full-frame passes at 1080p).
    if (f.dst != f.src) std::memmove(f.dst, f.src, static_cast<size_t>(rowStride(f.width)) * f.height);
    return 0;
  }
  frameToShown(f.src, f.width, f.height, f.rotation, tShown);
  int found = 0;
  if (overlay == DocumentOverlay::kSingleBox) {
    const auto quads = tDetector.detect(tShown, 1);
    documentResults().publishSingle(quads);
    // Draw what still capture would crop to (a held box included).
    drawFound(tShown, documentResults().single(), f.thickness);
    // This frame's count, so 0 can be returned while a held box is still drawn.
    found = static_cast<int>(quads.size());
  } else if (drawsBox) {
    drawBox(tShown, box, f.thickness, kRegionColour);
  }
  shownToFrame(tShown, f.dst);
  return found;
}

int processMultiBoxFrame(const PreviewFrame& f, const int* faceBox) {
  if (!f.src || !f.dst || !frameFits(f.size, f.bits, f.width, f.height, f.rotation)) return -1;
  frameToShown(f.src, f.width, f.height, f.rotation, tShown);
  const auto quads = tDetector.detect(tShown, kMaxBoxes);
  documentResults().publishMulti(quads);
  drawFound(tShown, documentResults().multi(), f.thickness);
  // The face box is drawn only when right > left and bottom > top.
  if (faceBox && faceBox[2] > faceBox[0] && faceBox[3] > faceBox[1]) {
    drawBox(tShown,
            cv::Rect2f(cv::Point2f(static_cast<float>(faceBox[0]), static_cast<float>(faceBox[1])),
                       cv::Point2f(static_cast<float>(faceBox[2]), static_cast<float>(faceBox[3]))),
            f.thickness, kFaceColour);
  }
  shownToFrame(tShown, f.dst);
  return static_cast<int>(quads.size());
}

void reportCorners(const DocumentQuad& q, int x[4], int y[4]) {
  const int width = q.picture.width, height = q.picture.height;
  for (int i = 0; i < 4; ++i) {
    // Clamping to 1..width-1 keeps 0 out of the reply. std::max(1, ...) keeps the upper bound at
    // least the lower for tiny pictures. For example, x -0.4 rounds to 0 and becomes 1; x 639.6 on
    // a 640-wide picture rounds to 640 and becomes 639.
    x[i] = std::clamp(static_cast<int>(std::lround(q.corners[i].x)), 1, std::max(1, width - 1));
    y[i] = std::clamp(static_cast<int>(std::lround(q.corners[i].y)), 1, std::max(1, height - 1));
  }
}

}  // namespace zq::analysis
