// The seams between the main window and the logic behind it.
//  - ShellView: what the logic may do to the main window (texts, pictures,
//    checkbox, message boxes, the status overlay). The verification cycle
//    drives the window only through it.
//  - CycleHooks: what the verification cycle receives from the shell (its
//    timers, the face library's results on the UI thread, the infrared box).
#pragma once

#include <string>

#include "app/shell/app_config.h"
#include "app/shell/layout.h"
#include "sdk/include/zqscan.h"

namespace zq::app {

// Control ids of the main window.
inline constexpr int IDC_PREVIEW = 1001;
inline constexpr int IDC_IR_PREVIEW = 1082;
inline constexpr int IDC_IR_CHECK = 1044;
inline constexpr int IDC_BACKGROUND = 1065;
inline constexpr int IDC_CARD_PHOTO = 1029;
inline constexpr int IDC_LIVE_PHOTO = 1028;
inline constexpr int IDC_NAME = 1019;
inline constexpr int IDC_SEX = 1020;
inline constexpr int IDC_BIRTH = 1022;
inline constexpr int IDC_ID_NUMBER = 1024;
inline constexpr int IDC_VALIDITY = 1025;
inline constexpr int IDC_DETAIL = 1052;
inline constexpr int IDC_FORMAT = 1070;
inline constexpr int IDC_PROPERTY = 1071;
inline constexpr int IDC_CONFIG = 1069;
inline constexpr int IDC_RECORDS = 1005;
inline constexpr int IDC_EXIT = 2;

struct IdentifyResult {
  float similarity = 0, colourLiveness = 0, infraredLiveness = 0;
  int state = 0;
};

class ShellView {
 public:
  virtual ~ShellView() = default;
  /// Message box owned by the main window, default caption, OK button.
  virtual void messageBox(const std::string& text) = 0;
  /// The exit question; true only for Yes.
  virtual bool confirmExit() = 0;

  /// X11 window id of a control (previews), 0 when it has none.
  virtual ZQ_HWND controlWindow(int id) = 0;
  /// Client size of a control as (0, 0, width, height).
  virtual Placement controlClient(int id) = 0;

  virtual void setText(int id, const std::string& utf8) = 0;
  virtual void setChecked(int id, bool checked) = 0;
  virtual bool isChecked(int id) = 0;
  virtual void setControlEnabled(int id, bool enabled) = 0;

  /// Draws an image file into a picture control on white (DrawPictureFile).
  virtual void drawPictureFile(int id, const std::string& path, bool stretch) = 0;
  /// Shows the black empty-photo placeholder in a picture control.
  virtual void showPlaceholder(int id) = 0;
  /// Fills a picture control with solid black.
  virtual void fillBlack(int id) = 0;

  /// Stores a prompt for the status overlay (shown at its next tick).
  virtual void showTips(const std::string& mainText, Rgb mainColour, const std::string& secondText,
                        Rgb secondColour, bool blink) = 0;
  /// Keeps the main window above all others (or not), position kept.
  virtual void setTopmost(bool on) = 0;

  /// Creates, places and shows the status overlay over the preview.
  virtual void createOverlay() = 0;
  virtual void destroyOverlay() = 0;
  /// Runs deliverIdentifyResult of the shell on the UI thread; callable from
  /// any thread.
  virtual void postIdentifyResult(const IdentifyResult& result) = 0;
  /// Closes the main window; the program then ends with status 0.
  virtual void endDialog() = 0;
};

class CycleHooks {
 public:
  virtual ~CycleHooks() = default;
  /// Ticks of IDT_MODULE_START, IDT_CARD_POLL and IDT_RESET.
  virtual void onTimer(int id) = 0;
  /// A result of the face library, on the UI thread; never after the exit began.
  virtual void onIdentifyResult(const IdentifyResult& result) = 0;
  /// Checkbox 1044 was clicked (its new state is in the view).
  virtual void onInfraredClicked() = 0;
  /// First step of the teardown: release the photo bitmaps.
  virtual void onTeardown() {}
};

}  // namespace zq::app
