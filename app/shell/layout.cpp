/*
 * Turns the main window's dialog-unit control table into pixel rectangles, picks the window
 * rectangle and scale factors for the normal or full-screen layout, fits pictures and camera
 * frames into controls with their proportions kept, and interprets the window's size notices.
 * dluToPixels rounds through mulDiv, while layoutTarget's sx and sy are meant for scaleRect, which
 * scales each child rectangle edge by edge. LayoutSwitch carries state between notices: whether
 * the window is shown, whether a layout move is running, the current mode, a pending minimise, and
 * whether the normal window fits.
 */
#include "app/shell/layout.h"

#include <cstdint>

namespace zq::app {
namespace {

// a * b / c rounded half away from zero, as the classic MulDiv.
int mulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so that a large a * b cannot overflow int before the division.
  const int64_t p = static_cast<int64_t>(a) * b;
  // Adding or subtracting half of c before truncating division rounds halves away from zero when c
  // is positive: mulDiv(5, 6, 4) = (30 + 2) / 4 = 8 and mulDiv(-5, 6, 4) = (-30 - 2) / 4 = -8,
  // where plain division would give 7 and -7.
  const int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<int>(q);
}

}  // namespace

Rect dluToPixels(int x, int y, int width, int height, DialogBaseUnits base) {
  // Right and bottom are the rounded origin plus the rounded size, not rounded x + width. For
  // example (10, 61, 428, 321) at base (6, 12) gives left 15, top (732 + 4) / 8 = 92, right 15 +
  // 642 = 657 and bottom 92 + 482 = 574.
  const int l = mulDiv(x, base.x, 4), t = mulDiv(y, base.y, 8);
  return {l, t, l + mulDiv(width, base.x, 4), t + mulDiv(height, base.y, 8)};
}

const std::vector<ControlSpec>& mainWindowControls() {
  using K = ControlKind;
  // A function-local static is built once, on the first call, and the returned reference stays
  // valid for the whole run.
  static const std::vector<ControlSpec> controls = {
      {1065, K::Picture, "", 0, 0, 15, 14},
      {1001, K::SunkenPicture, "", 10, 61, 428, 321},
      {1080, K::GroupBox, "红外活体检测视频", 448, 6, 264, 156},
      {1082, K::Picture, "", 521, 18, 187, 138},
      {1044, K::CheckBox, "红外活体检测", 456, 77, 62, 12},
      {1073, K::GroupBox, "身份证信息", 448, 170, 264, 114},
      {1029, K::SunkenPicture, "", 461, 182, 69, 85},
      {1075, K::Label, "姓名：", 541, 182, 39, 12},
      {1076, K::Label, "性别：", 541, 204, 32, 12},
      {1077, K::Label, "出生：", 541, 222, 35, 11},
      {1078, K::Label, "身份号码：", 541, 244, 52, 12},
      {1079, K::Label, "有效期：", 540, 264, 47, 12},
      {1019, K::ReadOnlyEdit, "", 597, 184, 114, 14},
      {1020, K::ReadOnlyEdit, "", 597, 204, 114, 14},
      {1022, K::ReadOnlyEdit, "", 597, 224, 114, 14},
      {1024, K::ReadOnlyEdit, "", 597, 244, 114, 14},
      {1025, K::ReadOnlyEdit, "", 596, 264, 114, 14},
      {1074, K::GroupBox, "验证信息", 448, 296, 264, 132},
      {1028, K::SunkenPicture, "", 544, 308, 69, 85},
      // The detail line takes the free band under the live photo, so a long
      // verdict (similarity and both liveness scores) has room for two lines.
      {1052, K::DetailText, "", 449, 396, 261, 28},
      {1070, K::ColourButton, "视频格式", 8, 402, 78, 30},
      {1071, K::ColourButton, "视频属性", 95, 402, 78, 30},
      {1069, K::ColourButton, "系统配置", 183, 402, 78, 30},
      {1005, K::ColourButton, "记录管理", 270, 402, 78, 30},
      {2, K::ColourButton, "退出系统", 360, 402, 78, 30},
  };
  return controls;
}

LayoutTarget layoutTarget(bool fullScreen, int screenWidth, int screenHeight) {
  LayoutTarget t;
  // For full screen the controls are scaled from the normal size to the screen: on 1920 x 1080, sx
  // = 1920 / 1100 ≈ 1.745 and sy = 1080 / 700 ≈ 1.543.
  if (fullScreen) {
    t.referenceWidth = kNormalWidth;
    t.referenceHeight = kNormalHeight;
    t.window = {0, 0, screenWidth, screenHeight};
  } else {
    // Going back to normal, the controls are scaled from the screen size down to the centred
    // window. On 1920 x 1080 the window is {410, 190, 1510, 890} and sx = 1100 / 1920 ≈ 0.573.
    t.referenceWidth = screenWidth;
    t.referenceHeight = screenHeight;
    t.window = {(screenWidth - kNormalWidth) / 2, (screenHeight - kNormalHeight) / 2,
                (screenWidth + kNormalWidth) / 2, (screenHeight + kNormalHeight) / 2};
  }
  // A zero reference size leaves the scale at its default of 1.
  if (t.referenceWidth > 0) t.sx = static_cast<float>(t.window.width()) / static_cast<float>(t.referenceWidth);
  if (t.referenceHeight > 0) t.sy = static_cast<float>(t.window.height()) / static_cast<float>(t.referenceHeight);
  return t;
}

bool normalWindowFits(int width, int height) { return width >= kNormalWidth && height >= kNormalHeight; }

bool startFullScreen(int fullscreenSetting, int screenWidth, int screenHeight) {
  // Any nonzero setting forces full screen. A 1024 x 768 screen also does, because 1024 < 1100.
  return fullscreenSetting != 0 || !normalWindowFits(screenWidth, screenHeight);
}

Rect scaleRect(const Rect& r, float sx, float sy) {
  // Each edge is truncated on its own, so two controls of equal width can end up a pixel apart in
  // width.
  return {static_cast<int>(static_cast<float>(r.left) * sx), static_cast<int>(static_cast<float>(r.top) * sy),
          static_cast<int>(static_cast<float>(r.right) * sx), static_cast<int>(static_cast<float>(r.bottom) * sy)};
}

Placement fitPicture(int W, int H, int w, int h, bool stretch) {
  // The whole control is used when stretching, or when the image or control height is not
  // positive.
  if (stretch || w <= 0 || h <= 0 || H <= 0) return {0, 0, W, H};
  const float a = static_cast<float>(w) / static_cast<float>(h);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  // An image wider in proportion than the control fills its width and is centred vertically. A 400
  // x 200 image in 200 x 200 has a = 2 > 1, so height 100 and y 50, giving {0, 50, 200, 100}.
  // Otherwise it fills the height and is centred horizontally.
  if (fw / fh < a) {
    const float height = fw / a;
    return {0, static_cast<int>((fh - height) / 2), W, static_cast<int>(height)};
  }
  const float width = a * fh;
  return {static_cast<int>((fw - width) / 2), 0, static_cast<int>(width), H};
}

Placement fitFormat(int frameWidth, int frameHeight, int W, int H) {
  // The same fitting, except that the size is truncated to int before centring. A 640 x 480 frame
  // in 400 x 400 has A ≈ 1.33 > 1, so h = 300 and y = 50. Equal proportions take the full-height
  // branch.
  if (frameHeight <= 0 || H <= 0) return {0, 0, W, H};
  const float A = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  if (A > fw / fh) {
    const int h = static_cast<int>(fw / A);
    return {0, (H - h) / 2, W, h};
  }
  const int w = static_cast<int>(fh * A);
  return {(W - w) / 2, 0, w, H};
}

LayoutSwitch::Action LayoutSwitch::onSizeNotice(Notice notice) {
  // Notices before setShown or between beginApply and endApply never cause an action.
  if (!shown_ || applying_) return Action::None;
  switch (notice) {
    case Notice::Minimized:
      // The flag makes the next maximise or restore report only the return from minimise, not a
      // relayout.
      minimizedPending_ = true;
      return Action::Minimize;
    case Notice::Maximized:
    case Notice::Restored: {
      if (minimizedPending_) {
        minimizedPending_ = false;
        return Action::ReturnFromMinimize;
      }
      // A restore on a screen where the normal window does not fit still asks for full screen.
      const bool wantFull = notice == Notice::Maximized || !normalFits_;
      // full_ is the mode that beginApply last recorded.
      if (wantFull == full_) return Action::None;  // already laid out so
      return wantFull ? Action::LayoutFull : Action::LayoutNormal;
    }
    case Notice::Other:
      break;
  }
  return Action::None;
}

}  // namespace zq::app
