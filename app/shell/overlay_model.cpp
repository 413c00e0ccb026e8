/*
 * Holds the current prompt, switches its texts on and off per tick while blinking, and computes
 * the overlay's pixel geometry around the window centre. showTips replaces the stored prompt but
 * leaves the blink phase where it was.
 */
#include "app/shell/overlay_model.h"

namespace zq::app {

void TipsState::showTips(const std::string& mainText, Rgb mainColour, const std::string& secondText,
                         Rgb secondColour, bool blink) {
  stored_ = {mainText, mainColour, secondText, secondColour};
  blink_ = blink;
}

TipsContent TipsState::tick() {
  if (!blink_) return stored_;
  TipsContent now = stored_;
  // In the off half only the texts are cleared. The colours stay.
  if (!phase_) {
    now.mainText.clear();
    now.secondText.clear();
  }
  phase_ = !phase_;
  return now;
}

OverlayGeometry overlayGeometry(int windowWidth, int windowHeight) {
  OverlayGeometry g;
  g.w = windowWidth - 2;
  g.h = windowHeight - 2;
  // Every offset is a fixed pixel count from the centre. For a 642 x 482 window, w = 640, cx =
  // 320, cy = 240, and the face frame is {200, 80, 440, 400}.
  const int cx = g.w / 2, cy = g.h / 2;
  g.textBand = {0, 0, g.w, 100};
  g.secondTextBox = {cx - 105, cy, cx + 200, cy + 100};
  g.mainTextAt = {0, 6};
  g.secondTextAt = {cx - 105, cy};
  g.mainTextArea = {g.mainTextAt.x, g.mainTextAt.y, g.textBand.right, g.textBand.bottom};
  g.secondTextArea = g.secondTextBox;
  g.hLineFrom = {0, cy};
  g.hLineTo = {g.w - 1, cy};
  g.vLineFrom = {cx, 0};
  g.vLineTo = {cx, g.h - 1};
  g.faceFrame = {cx - 120, cy - 160, cx + 120, cy + 160};
  return g;
}

}  // namespace zq::app
