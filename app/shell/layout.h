// Geometry of the main window: dialog units to pixels, the control table of
// the main window, the normal and full-screen layouts, and the fitting rules
// for photos and camera formats. Plain arithmetic, shared by the widgets.
#pragma once

#include <string>
#include <vector>

namespace zq::app {

/// A rectangle with exclusive right and bottom edges.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

/// Placement as x, y, width, height.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

/// Average character width and height of a dialog's font in pixels.
struct DialogBaseUnits {
  int x = 6, y = 12;
};
/// The main window's 9 pt font: 1.5 pixels per unit both ways.
inline constexpr DialogBaseUnits kMainWindowUnits{6, 12};
/// The configuration dialog's 8 pt font.
inline constexpr DialogBaseUnits kSmallDialogUnits{6, 13};

/// Dialog-unit rectangle (x, y, width, height) to pixels, rounded like the
/// classic mapping: x * base.x / 4, y * base.y / 8.
Rect dluToPixels(int x, int y, int width, int height, DialogBaseUnits base);

// DetailText: a read-only text centred in its box, fitted (smaller or on two
// lines) when long.
enum class ControlKind { Picture, SunkenPicture, GroupBox, CheckBox, Label, ReadOnlyEdit, DetailText, ColourButton };

struct ControlSpec {
  int id;
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, width, height;  // dialog units
};

/// The controls of the main window in their child order.
const std::vector<ControlSpec>& mainWindowControls();

inline constexpr int kNormalWidth = 1100;
inline constexpr int kNormalHeight = 700;

/// Target of a layout switch: the new window rectangle and the size the
/// controls are currently laid out for.
struct LayoutTarget {
  Rect window;
  int referenceWidth = 0, referenceHeight = 0;
  float sx = 1.0f, sy = 1.0f;
};
LayoutTarget layoutTarget(bool fullScreen, int screenWidth, int screenHeight);

/// Whether the normal 1100 x 700 window fits on a screen whose usable area is
/// `width` x `height`.
bool normalWindowFits(int width, int height);
/// The layout at start-up: full screen when configured, and also when the
/// normal window would be cut by the screen's edges (the full-screen layout
/// scales every control to the screen).
bool startFullScreen(int fullscreenSetting, int screenWidth, int screenHeight);

/// A child rectangle scaled by (sx, sy), each edge truncated.
Rect scaleRect(const Rect& r, float sx, float sy);

/// Where a w x h picture goes in a W x H control: the whole control when
/// stretched, otherwise fitted with its proportions and centred.
Placement fitPicture(int controlWidth, int controlHeight, int imageWidth, int imageHeight, bool stretch);

/// Where the preview picture of a new camera format goes in a W x H preview
/// control (the video format button's rule).
Placement fitFormat(int frameWidth, int frameHeight, int controlWidth, int controlHeight);

/// Decides what a size notice of the main window means, so the layout runs
/// once per real switch between normal and full screen and never for the
/// notices of creation, of the layout's own move, or of a return from the
/// minimised state.
class LayoutSwitch {
 public:
  enum class Notice { Minimized, Maximized, Restored, Other };
  enum class Action { None, Minimize, ReturnFromMinimize, LayoutFull, LayoutNormal };

  Action onSizeNotice(Notice notice);

  /// On a screen too small for the normal window a restore keeps the
  /// full-screen layout.
  void setNormalFits(bool fits) { normalFits_ = fits; }
  /// The window has been shown; notices before this are creation noise.
  void setShown() { shown_ = true; }
  /// Brackets the layout's own move; notices in between are ignored.
  void beginApply(bool fullScreen) { applying_ = true; full_ = fullScreen; }
  void endApply() { applying_ = false; }

  bool fullScreen() const { return full_; }
  bool minimizedPending() const { return minimizedPending_; }

 private:
  bool shown_ = false;
  bool applying_ = false;
  bool full_ = false;
  bool minimizedPending_ = false;
  bool normalFits_ = true;
};

}  // namespace zq::app
