// CVelmoraDlg: the main window. Builds its controls from the dialog-unit
// table, shows the background picture and the colour buttons, switches
// between the normal and the full-screen layout, keeps the status overlay on
// the preview, and serves as the ShellView of the logic behind it.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>
#include <memory>

#include "app/shell/layout.h"
#include "app/shell/sdk_binding.h"
#include "app/shell/shell_core.h"
#include "app/shell/shell_view.h"
#include "app/shell/ui/colour_button_widget.h"
#include "app/shell/ui/picture_widget.h"
#include "app/shell/ui/qt_timer_host.h"
#include "app/shell/ui/verify_tips_dlg.h"

namespace zq::app {

class CVelmoraDlg : public QDialog, public ShellView {
  Q_OBJECT
 public:
  /// Message boxes and dialogs that tests replace.
  struct Hooks {
    std::function<void(const QString&)> message;  // OK box
    std::function<bool()> confirmExit;            // Yes/No question
    std::function<void(QWidget*)> openConfig;     // button 1069
    std::function<void(QWidget*)> openRecords;    // button 1005
  };

  /// `folder` is the program folder (config.ini, res/). `timers` defaults to
  /// Qt timers.
  explicit CVelmoraDlg(std::string folder, std::unique_ptr<TimerHost> timers = nullptr,
                       std::unique_ptr<TimerHost> overlayTimers = nullptr);
  ~CVelmoraDlg() override;

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  /// The folder of config.ini when it is not the program folder (before initDialog).
  void setConfigFolder(const std::string& folder) { core_.setConfigFolder(folder); }
  /// The verification cycle (not owned).
  void setCycle(CycleHooks* cycle) { core_.setCycle(cycle); }

  /// The window's initialisation, in its order: icon, configuration, caption,
  /// background and buttons (and the full-screen layout if configured),
  /// checkbox 1044, then the SDK binding and the rest (ShellCore::start).
  void initDialog(const std::string& sdkFile = kSdkLibraryName);

  /// A later start asked for the window: out of the minimised state, raised
  /// and activated.
  void bringToFront();

  /// Switches between the normal and the full-screen layout.
  void ApplyLayout(bool fullScreen);
  /// The screen size the layouts use (defaults to the window's screen; also
  /// stands for its usable area).
  void setScreenSizeForTesting(QSize size) { screenOverride_ = size; }

  ShellCore& core() { return core_; }
  SdkBinding& sdk() { return sdk_; }
  TimerHost& timers() { return *timers_; }
  LayoutSwitch& layoutSwitch() { return layout_; }
  QWidget* control(int id) const;
  /// Where control `id`'s text must fit (labels, checkboxes, buttons).
  QRect textRoomOf(int id) const { return textRoom(control(id)); }
  CVerifyTipsDlg* overlay() const { return overlay_; }

  // ShellView
  void messageBox(const std::string& text) override;
  bool confirmExit() override;
  ZQ_HWND controlWindow(int id) override;
  Placement controlClient(int id) override;
  void setText(int id, const std::string& utf8) override;
  void setChecked(int id, bool checked) override;
  bool isChecked(int id) override;
  void setControlEnabled(int id, bool enabled) override;
  void drawPictureFile(int id, const std::string& path, bool stretch) override;
  void showPlaceholder(int id) override;
  void fillBlack(int id) override;
  void showTips(const std::string& mainText, Rgb mainColour, const std::string& secondText,
                Rgb secondColour, bool blink) override;
  void setTopmost(bool on) override;
  void createOverlay() override;
  void destroyOverlay() override;
  void postIdentifyResult(const IdentifyResult& result) override;
  void endDialog() override;

  /// A size notice as the window system reports it.
  void onSizeNotice(LayoutSwitch::Notice notice);

 public slots:
  void accept() override;  // Enter: nothing
  void reject() override;  // Escape: the exit request

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  /// Shrinks the font of a label, checkbox or button whose text no longer
  /// fits its (scaled) control.
  void fitControlTexts();
  /// Where a control's own text must fit; empty for controls without one.
  QRect textRoom(QWidget* w) const;
  void loadLook();
  void followPreview();
  QRect previewScreenRect() const;
  QSize screenSize() const;
  QSize usableScreenSize() const;

  std::string folder_;
  std::unique_ptr<TimerHost> timers_;
  SdkBinding sdk_;
  ShellCore core_;
  LayoutSwitch layout_;
  Hooks hooks_;
  std::map<int, QWidget*> controls_;
  CVerifyTipsDlg* overlay_ = nullptr;
  std::unique_ptr<TimerHost> overlayTimers_;
  QImage placeholder_;
  QIcon icon_;
  QSize screenOverride_;
  bool ending_ = false;
};

}  // namespace zq::app
