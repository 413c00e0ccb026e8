// The document side of the engine: detection and drawing on preview frames,
// and the latest result for still capture, which asks for it without an image.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "devices/analysis/document_detector.h"

namespace zq::analysis {

/// What the preview call draws besides turning the frame.
enum class DocumentOverlay { kPresetRegion = 3, kSingleBox = 1, kNothing = 2 };

/// The latest detections, shared by every slot of the process (the queries take
/// no image). A found box survives a few frames in which detection missed, so a
/// still taken at that moment still crops and the outline does not flicker.
class DocumentResults {
 public:
  static constexpr int kHoldFrames = 3;

  void publishSingle(const std::vector<DocumentQuad>& found);
  void publishMulti(const std::vector<DocumentQuad>& found);
  std::vector<DocumentQuad> single() const;
  std::vector<DocumentQuad> multi() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<DocumentQuad> single_, multi_;
  int singleMisses_ = 0, multiMisses_ = 0;
};

DocumentResults& documentResults();

struct PreviewFrame {
  const uint8_t* src;
  uint8_t* dst;  // may be src
  int size, bits, width, height, rotation, thickness;
};

/// Single-box preview call: draws by `overlay` (region = x range A..B, y range
/// C..D counted from the bottom of the shown picture), turns the frame into
/// `dst`. Returns the number of boxes found (0 or 1), or -1 for a frame that
/// does not fit its buffer (then nothing is written).
int processDocumentFrame(const PreviewFrame& f, DocumentOverlay overlay, const int region[4]);

/// Multi-box preview call: finds up to 10 documents, draws them and, when
/// `faceBox` is given (left, top, right, bottom of the shown picture), that
/// box too. Returns the number of boxes, or -1 as above.
int processMultiBoxFrame(const PreviewFrame& f, const int* faceBox);

/// Corners and skew of a detected box as the still capture wants them: in
/// whole pixels of the shown picture, never 0 (0 means "no box" there).
void reportCorners(const DocumentQuad& q, int x[4], int y[4]);

}  // namespace zq::analysis
