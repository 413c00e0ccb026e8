// The Qt dialog plugin, reached through the SDK's exports in a Qt host
// (offscreen platform); a timer plays the user. The plugin is taken from the
// staged folder, where it ships beside libZQscan.so.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <functional>
#include <thread>

#include "../sdk/sdk_fixture.h"
#include "sdk/core/dialog_plugin_loader.h"

// Qt's font database keeps fontconfig's pattern cache for the life of the
// process; fontconfig frees it only in FcFini, which Qt never calls.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // LeakSanitizer reads this hook at startup and ignores any leak whose stack passes through
  // libfontconfig.so.
  return "leak:libfontconfig.so\n";
}

namespace zq::test {

constexpr ZQ_HWND kWindow = 0x4200001;

// One QApplication serves the whole process; it is made on first use and never deleted. argc and
// argv are static because QApplication keeps references to them, and the platform variable is set
// first because Qt reads it when the application is constructed.
QApplication& app() {
  static int argc = 1;
  static char name[] = "dialog_plugin_test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *instance;
}

/// Runs `act` on the next modal dialog once it shows.
void whenModal(std::function<void(QWidget*)> act) {
  // The export under test blocks in the dialog's own modal loop, which still fires this timer.
  // Polling every 20 ms finds the dialog once it shows. The timer is stopped and released through
  // deleteLater before act runs, so act runs once and the timer is not deleted inside its own
  // signal.
  auto* timer = new QTimer(&app());
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(20);
}

void press(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

class DialogPluginTest : public SdkTest {
 protected:
  void SetUp() override {
    app();
    const char* stage = std::getenv("ZQ_STAGE_DIR");
    ASSERT_NE(stage, nullptr) << "run through ctest (ZQ_STAGE_DIR)";
    sdk::setDialogPluginPathForTesting(std::string(stage) + "/libZQscan_dialogs.so");
    SdkTest::SetUp();
    platform->setWindowSize(kWindow, 800, 600);
    auto& cam = platform->addCamera("Document Camera", "0ac8", "3500");
    // The dialog names each control's widget control- plus its id. Control 1, with range 0 to 255,
    // shows as a slider, and control 2, with range 0 to 1, shows as a check box, as the tests find
    // them.
    cam.controls = {
        media::CameraControl{1, "Brightness", 0, 255, 1, 128, 128, false},
        media::CameraControl{2, "Exposure, Auto Priority", 0, 1, 1, 0, 0, true},
    };
    ASSERT_EQ(InitDll(1), 1);
    ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
    // Calls made while starting the preview are dropped, so the tests see only what the dialog
    // caused.
    platform->clearCalls();
  }
};

TEST_F(DialogPluginTest, PropertyDialogChangesTheRunningCamera) {
  QString title;
  whenModal([&](QWidget* dialog) {
    title = dialog->windowTitle();
    dialog->findChild<QSlider*>("control-1")->setValue(200);
    dialog->findChild<QCheckBox*>("control-2")->setChecked(true);
    press(dialog, QDialogButtonBox::Ok);
  });
  // The handler is armed before this call because the call does not return until the dialog is
  // closed.
  EXPECT_EQ(PropertyDlgForPreview(1), 1);
  EXPECT_EQ(title, QStringLiteral("视频属性"));
  EXPECT_TRUE(platform->called("SetControl:1=200"));
  EXPECT_TRUE(platform->called("SetControl:2=1"));
  EXPECT_EQ(GetVideoStatus(1), 2);  // the preview ran on
  EXPECT_FALSE(platform->called("Stop"));
}

TEST_F(DialogPluginTest, PropertyDialogCancelPutsTheValuesBack) {
  whenModal([&](QWidget* dialog) {
    dialog->findChild<QSlider*>("control-1")->setValue(40);
    press(dialog, QDialogButtonBox::Cancel);
  });
  EXPECT_EQ(PropertyDlgForPreview(1), 1);
  auto calls = platform->calls();
  // The slider's value reaches the camera while the dialog is still open, so Cancel must write the
  // starting value 128 back after it.
  auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c); };
  ASSERT_NE(at("SetControl:1=40"), calls.end());
  ASSERT_NE(at("SetControl:1=128"), calls.end());
  EXPECT_LT(at("SetControl:1=40"), at("SetControl:1=128"));
}

TEST_F(DialogPluginTest, FormatDialogChoiceTakesEffectInTheRebuiltPreview) {
  QStringList subtypes;
  whenModal([&](QWidget* dialog) {
    auto* subtype = dialog->findChild<QComboBox*>("subtype");
    for (int i = 0; i < subtype->count(); ++i) subtypes << subtype->itemText(i);
    subtype->setCurrentIndex(subtype->findText("MJPG"));
    auto* size = dialog->findChild<QComboBox*>("size");
    size->setCurrentIndex(size->findText(QStringLiteral("1280 × 720")));
    press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(FormatDlgForPreview(1), 1);
  EXPECT_EQ(subtypes, (QStringList{"YUY2", "MJPG"}));
  EXPECT_TRUE(platform->called("SetFormat=MJPG 1280x720"));
  EXPECT_EQ(GetVParam(1, 1), 1280);
  EXPECT_EQ(GetVParam(1, 2), 720);
  EXPECT_EQ(GetVideoStatus(1), 2);
}

TEST_F(DialogPluginTest, FormatDialogCancelKeepsTheFormat) {
  whenModal([&](QWidget* dialog) { press(dialog, QDialogButtonBox::Cancel); });
  EXPECT_EQ(FormatDlgForPreview(1), 1);
  EXPECT_FALSE(platform->called("SetFormat=MJPG 1280x720"));
  EXPECT_EQ(GetVParam(1, 1), 640);
  EXPECT_EQ(GetVideoStatus(1), 2);
}

TEST_F(DialogPluginTest, ReportsShowAQtMessageBoxInAQtHost) {
  // Removing the hook lets the SDK show its own box.
  sdk::setMessageBoxHook(nullptr);  // the SDK's own box
  ShowErrorBox(1);
  QString shown;
  whenModal([&](QWidget* box) {
    shown = box->findChild<QLabel*>("qt_msgbox_label")->text();
    static_cast<QDialog*>(box)->accept();
  });
  // On this thread the report opens the box and waits in it, so the handler armed above is what
  // closes it.
  zq::sdk::reportError("MC Run Error!");
  EXPECT_EQ(shown, QStringLiteral("MC Run Error!"));

  // From a streaming thread the box goes to the user-interface thread and
  // the caller does not wait for it.
  shown.clear();
  std::thread worker([] { zq::sdk::reportError("不能设置媒体类型!"); });
  // The join finishes before any box shows, which proves the worker did not wait; the box arrives
  // later as a queued event.
  worker.join();
  whenModal([&](QWidget* box) {
    shown = box->findChild<QLabel*>("qt_msgbox_label")->text();
    static_cast<QDialog*>(box)->accept();
  });
  // Events are pumped for at most 100 rounds of 20 ms plus a 10 ms sleep, about three seconds, or
  // until the handler has read the box.
  for (int i = 0; i < 100 && shown.isEmpty(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shown, QStringLiteral("不能设置媒体类型!"));
}

}  // namespace zq::test
