// Liveness checks of an identification, on what the preview hands the
// engine: the detected faces of the colour frames (stream 0) and of the
// infrared frames (stream 1) since the identification began. Plain logic on
// face boxes, so every decision can be replayed on made-up sequences.
//
// What each check can honestly tell:
// - Colour (motion): a live person at a counter is never perfectly still; a
//   photo on a stand or a frozen picture fed in as a camera is. The check
//   measures how far the face moves and changes size relative to its own
//   size. It does not catch a photo or a screen that someone moves, nor a
//   replayed video.
// - Infrared (presence): under the infrared camera's own lighting, skin
//   reflects near-infrared and shows as a face; a phone or monitor screen
//   emits none and shows a dark panel without a face. The infrared face must
//   sit where the colour face is (relative to each picture) and have its
//   size. It does not catch a paper print whose ink reflects infrared
//   (toner prints show their face in infrared), nor a mask.
#pragma once

#include <chrono>
#include <vector>

#include <opencv2/core.hpp>

namespace zq::analysis {

/// One detected frame reduced to what the checks read.
struct LivenessSample {
  std::chrono::steady_clock::time_point time;
  cv::Size picture;                // size of the picture the boxes are in
  std::vector<cv::Rect2f> faces;   // best first
};

/// Colour check: the face must move or change size by a share of its own
/// width within the window.
class ColourLiveness {
 public:
  /// Motion (the largest of the ranges of the face centre's x and y and of
  /// the log of its width, all relative to the face's width) that scores 1.
  static constexpr float kFullMotion = 0.03f;
  /// Score needed to pass (0.5: 1.5 % of the face width, about 2.5 pixels on
  /// a 170-pixel face).
  static constexpr float kPassScore = 0.5f;
  /// Faces needed before the check may pass.
  static constexpr int kMinFaces = 4;
  /// A jump larger than this share of the face width (or a size ratio beyond
  /// 1.5) between consecutive faces is another face taking over, not motion:
  /// the measurement starts again on it.
  static constexpr float kJump = 0.5f;

  void add(const LivenessSample& sample);
  float score() const;
  bool passed() const;

 private:
  int faces_ = 0;
  float referenceWidth_ = 0;
  cv::Point2f previousCentre_;
  float previousWidth_ = 0;
  float minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0, minLogW_ = 0, maxLogW_ = 0;
};

/// Infrared check: each colour face is paired with the infrared frame nearest
/// in time; a pair holds when that frame shows a face at the colour face's
/// place and size relative to the pictures.
class InfraredLiveness {
 public:
  /// Largest gap between a colour frame and its infrared partner.
  static constexpr std::chrono::milliseconds kPairWindow{300};
  /// Largest difference of the face centres, as a share of each picture's
  /// width and height (the two lenses sit side by side, not on one axis).
  static constexpr float kPlaceTolerance = 0.15f;
  /// Largest ratio between the two relative face widths.
  static constexpr float kSizeRatio = 1.5f;
  /// Pairs that must hold before the check may pass, and their share of all
  /// pairs needed to pass. Not every pair: the detector misses a face on a
  /// frame now and then (an infrared picture has less contrast), while a
  /// screen gives no face on any frame.
  static constexpr int kMinPairs = 3;
  static constexpr float kPassScore = 0.5f;

  void addColour(const LivenessSample& sample);
  void addInfrared(const LivenessSample& sample);
  float score() const;
  bool passed() const;

  /// True when `infrared` shows a face that fits the colour face `colour`.
  static bool consistent(const cv::Rect2f& colour, cv::Size colourPicture, const LivenessSample& infrared);

 private:
  void count() const;
  std::vector<LivenessSample> colour_, infrared_;  // both in time order
  mutable bool counted_ = true;
  mutable int pairs_ = 0, holding_ = 0;
};

/// The checks a liveness mode asks for: 0 none, 1 colour and infrared,
/// 2 colour, 3 infrared.
class LivenessChecks {
 public:
  explicit LivenessChecks(int mode);
  bool colourOn() const { return colourOn_; }
  bool infraredOn() const { return infraredOn_; }

  void addColour(const LivenessSample& sample);
  void addInfrared(const LivenessSample& sample);
  /// 0..1 for an enabled check (0 until it can be measured), -1 when off.
  float colourScore() const;
  float infraredScore() const;
  /// Every enabled check has passed (true when none is enabled).
  bool passed() const;

 private:
  bool colourOn_, infraredOn_;
  ColourLiveness colour_;
  InfraredLiveness infrared_;
};

}  // namespace zq::analysis
