// What the status overlay shows and where: the stored prompt, the blink
// cycle, and the geometry of the text areas, the cross-hair and the face
// frame. The overlay window paints from this.
#pragma once

#include <string>

#include "app/shell/app_config.h"
#include "app/shell/layout.h"

namespace zq::app {

inline constexpr Rgb kTipsGreen{0, 255, 0};
inline constexpr Rgb kTipsRed{255, 0, 0};
inline constexpr Rgb kTipsBlue{0, 0, 255};
inline constexpr Rgb kGuideCyan{0, 255, 255};

struct TipsContent {
  std::string mainText;  // UTF-8
  Rgb mainColour = kTipsGreen;
  std::string secondText;
  Rgb secondColour = kTipsBlue;
};

class TipsState {
 public:
  /// Stores the prompt; the next tick shows it.
  void showTips(const std::string& mainText, Rgb mainColour, const std::string& secondText,
                Rgb secondColour, bool blink);
  /// One blink tick: what to draw now (texts, or no texts in the off half of a
  /// blink), advancing the blink phase.
  TipsContent tick();
  /// What a full repaint draws: the stored texts whatever the phase.
  const TipsContent& stored() const { return stored_; }
  bool blink() const { return blink_; }
  bool phase() const { return phase_; }

 private:
  TipsContent stored_;
  bool blink_ = true;
  bool phase_ = true;  // set: the texts come next
};

struct Point {
  int x = 0, y = 0;
};

struct OverlayGeometry {
  int w = 0, h = 0;          // window size less 2
  Rect textBand;             // erased before each redraw
  Rect secondTextBox;        // erased before each redraw
  Point mainTextAt;          // top left of the main text
  Point secondTextAt;        // top left of the second text
  Rect mainTextArea;         // where the main text must fit (inside the band)
  Rect secondTextArea;       // where the second text must fit (its box)
  Point hLineFrom, hLineTo;  // cross-hair, end points excluded
  Point vLineFrom, vLineTo;
  Rect faceFrame;            // the 240 x 320 face frame outline
};

OverlayGeometry overlayGeometry(int windowWidth, int windowHeight);

inline constexpr int kMainTextPixels = 36;
inline constexpr int kSecondTextPixels = 48;
/// A text too long for its area shrinks (and may take two lines), down to
/// these sizes.
inline constexpr int kMainTextSmallestPixels = 14;
inline constexpr int kSecondTextSmallestPixels = 16;
/// Dot pattern of the guides: 3 pixels on, 3 off.
inline constexpr int kGuideDot = 3;

}  // namespace zq::app
