// The widgets under the offscreen platform: pixels of the colour button,
// the photo drawing and the overlay; the main window's start-up, layouts,
// exit and configuration dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <cstdlib>

#include "app/shell/ui/colour_button_widget.h"
#include "app/shell/ui/config_dlg.h"
#include "app/shell/ui/picture_widget.h"
#include "app/shell/ui/velmora_dlg.h"
#include "app/shell/ui/fitted_label.h"
#include "app/shell/ui/translations.h"
#include "app/shell/ui/verify_tips_dlg.h"
#include "app/verify/cycle_texts.h"
#include "fake_sdk.h"
#include "test_dir.h"

// Qt's font database keeps fontconfig's pattern cache for the life of the
// process; fontconfig frees it only in FcFini, which Qt never calls.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace zq::test {
using namespace zq::app;

namespace {
// Builds one QApplication for the whole process on first call, so every test shares it. argc and
// argv are static because QApplication keeps references to them and they must outlive it.
// QT_QPA_PLATFORM is set before construction so Qt picks the offscreen platform and widgets can be
// grabbed without a display.
QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "shell_widgets_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Drops the alpha byte so a grabbed pixel compares as plain 0xRRGGBB.
QRgb px(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }
// Packs an Rgb the same way px does, e.g. {0, 162, 232} becomes 0x00a2e8.
QRgb rgb(Rgb c) { return (c.r << 16) | (c.g << 8) | c.b; }
}  // namespace

class WidgetTest : public ::testing::Test {
 protected:
  // Each test gets the shared application, a reset fake SDK and its own empty folder. TearDown
  // deletes that folder.
  void SetUp() override {
    qtApp();
    FakeSdk::reset();
    dir_ = freshTestDir("velmora-ui");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// ---- CClrButton ----------------------------------------------------------

TEST_F(WidgetTest, ColourButtonRingsInPixels) {
  CClrButton button("确定");
  button.resize(40, 20);
  // The second colour sets the face, and the ring colours are read back from colours(). With only
  // two colours, the disabled face comes from the palette, as checked below.
  button.SetColours({0, 0, 0}, {0, 162, 232});
  const ButtonColours& c = button.colours();
  QImage plain = button.grab().toImage();
  // 10 - 7 is row 3, inside the two one-pixel rings on the 20-high button.
  EXPECT_EQ(px(plain, 20, 10 - 7), rgb(c.face));        // face inside the rings
  EXPECT_EQ(px(plain, 0, 0), rgb(c.highlight));         // outer ring, top-left
  EXPECT_EQ(px(plain, 39, 19), rgb(c.darkShadow));      // outer ring, bottom-right
  EXPECT_EQ(px(plain, 39, 0), rgb(c.darkShadow));       // the right edge wins the corner
  EXPECT_EQ(px(plain, 1, 1), rgb(c.light));             // inner ring
  EXPECT_EQ(px(plain, 38, 18), rgb(c.shadow));
  EXPECT_EQ(px(plain, 2, 2), rgb(c.face));

  // Pressed swaps the rings: dark shadow outside and shadow inside, at both corners.
  button.setDown(true);
  QImage pressed = button.grab().toImage();
  EXPECT_EQ(px(pressed, 0, 0), rgb(c.darkShadow));
  EXPECT_EQ(px(pressed, 1, 1), rgb(c.shadow));
  EXPECT_EQ(px(pressed, 38, 18), rgb(c.shadow));
  button.setDown(false);

  // The default button gains an extra black outer ring, so the normal rings move one pixel inward.
  button.setDefault(true);
  QImage asDefault = button.grab().toImage();
  EXPECT_EQ(px(asDefault, 0, 0), 0u);                   // black ring first
  EXPECT_EQ(px(asDefault, 1, 1), rgb(c.highlight));
  EXPECT_EQ(px(asDefault, 38, 18), rgb(c.darkShadow));
  EXPECT_EQ(px(asDefault, 2, 2), rgb(c.light));
  button.setDefault(false);

  // Disabled: the system face colour, white and grey text.
  button.setEnabled(false);
  QImage disabled = button.grab().toImage();
  EXPECT_EQ(px(disabled, 20, 3), rgb(c.disabledFace));
  EXPECT_EQ(c.disabledFace, toRgb(button.palette().color(QPalette::Active, QPalette::Button)));
  // Disabled text is drawn in white and grey. A full scan only proves both colours appear
  // somewhere, without pinning the glyph positions.
  bool white = false, grey = false;
  for (int y = 0; y < disabled.height(); ++y)
    for (int x = 0; x < disabled.width(); ++x) {
      white |= px(disabled, x, y) == 0xffffffu;
      grey |= px(disabled, x, y) == 0x808080u;
    }
  EXPECT_TRUE(white);
  EXPECT_TRUE(grey);

  // Three colours: the disabled face is the one given.
  button.SetColours({0, 0, 0}, {0, 162, 232}, {0, 132, 202});
  // 0x0084ca is the packed form of the third colour {0, 132, 202}.
  EXPECT_EQ(px(button.grab().toImage(), 20, 3), 0x0084cau);
}

// ---- DrawPictureFile ---------------------------------------------------------

TEST_F(WidgetTest, DrawPictureFileFitsOnWhite) {
  // A 102 x 126 photo in a 100 x 100 box: the 126 rows shrink to 100, so the width shrinks to
  // about 80. That leaves white bands left and right, as the checks below show.
  QImage photo(102, 126, QImage::Format_RGB32);
  photo.fill(QColor(200, 0, 0));
  const QString path = QString::fromStdString((dir_ / "zp.bmp").string());
  ASSERT_TRUE(photo.save(path));
  PictureBox box(false);
  box.resize(100, 100);
  DrawPictureFile(&box, path, false);
  QImage shown = box.grab().toImage();
  EXPECT_EQ(px(shown, 8, 50), 0xffffffu);  // white left of x = 9
  EXPECT_EQ(px(shown, 9, 50), 0xc80000u);
  EXPECT_EQ(px(shown, 88, 50), 0xc80000u);  // 80 wide: 9..88
  EXPECT_EQ(px(shown, 89, 50), 0xffffffu);
  EXPECT_EQ(px(shown, 50, 0), 0xc80000u);  // full height
  EXPECT_EQ(px(shown, 50, 99), 0xc80000u);

  // Passing true fills the whole width as well, so the red reaches both side edges.
  DrawPictureFile(&box, path, true);
  shown = box.grab().toImage();
  EXPECT_EQ(px(shown, 0, 50), 0xc80000u);
  EXPECT_EQ(px(shown, 99, 50), 0xc80000u);

  DrawPictureFile(&box, QString::fromStdString((dir_ / "missing.jpg").string()), false);
  shown = box.grab().toImage();
  EXPECT_EQ(px(shown, 50, 50), 0xffffffu);  // unreadable: all white

  // A FIFO planted at the photo's name is no picture, and drawing does not wait for a writer.
  const auto fifo = dir_ / "fifo.bmp";
  // Opening a FIFO for reading blocks until a writer appears. If the drawing code opened it
  // blindly, this test would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  DrawPictureFile(&box, QString::fromStdString(fifo.string()), false);
  shown = box.grab().toImage();
  EXPECT_EQ(px(shown, 50, 50), 0xffffffu);
}

// ---- CVerifyTipsDlg ------------------------------------------------------------

class OverlayTest : public WidgetTest {
 protected:
  // The timer host's ownership moves into the overlay. The raw pointer stays valid while overlay_
  // lives and lets the test fire ticks by hand. The 642 x 482 rectangle matches the main window's
  // preview control.
  void SetUp() override {
    WidgetTest::SetUp();
    auto timers = std::make_unique<ManualTimerHost>();
    timers_ = timers.get();
    overlay_ = std::make_unique<CVerifyTipsDlg>(nullptr, std::move(timers));
    overlay_->createOn(QRect(0, 0, 642, 482));
  }
  // Pixels of a colour inside a rectangle of the canvas.
  int count(const QRect& r, QRgb colour) const {
    // QRect bottom() and right() are inclusive, so the loops cover exactly width x height pixels.
    int n = 0;
    const QImage& c = overlay_->canvas();
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += px(c, x, y) == colour;
    return n;
  }
  ManualTimerHost* timers_ = nullptr;
  std::unique_ptr<CVerifyTipsDlg> overlay_;
};

TEST_F(OverlayTest, GuidesTextsAndBlink) {
  // The overlay arms its tick at 500 ms as soon as it is created.
  EXPECT_EQ(timers_->period(IDT_OVERLAY_TICK), 500);
  const QImage& c = overlay_->canvas();
  ASSERT_EQ(c.size(), QSize(642, 482));
  // Dotted cyan cross-hair (3 on, 3 off) and the 240 x 320 face frame.
  EXPECT_EQ(px(c, 0, 240), 0x00ffffu);
  EXPECT_EQ(px(c, 2, 240), 0x00ffffu);
  EXPECT_EQ(px(c, 3, 240), 0u);
  EXPECT_EQ(px(c, 320, 0), 0x00ffffu);
  // Frame edges at x 200 and 439, y 80 and 399: dotted, so about half lit.
  EXPECT_GT(count(QRect(200, 81, 1, 318), 0x00ffffu), 140);
  EXPECT_GT(count(QRect(439, 81, 1, 318), 0x00ffffu), 140);
  EXPECT_GT(count(QRect(201, 80, 238, 1), 0x00ffffu), 100);
  EXPECT_GT(count(QRect(201, 399, 238, 1), 0x00ffffu), 100);
  // Column 441 lies outside the frame, so nothing there is cyan.
  EXPECT_EQ(count(QRect(441, 81, 1, 318), 0x00ffffu), 0);
  EXPECT_EQ(px(c, 640, 240), 0u);         // the line stops before w - 1
  EXPECT_EQ(px(c, 100, 300), 0u);         // black elsewhere: transparent

  // The last argument true makes the tips blink. ShowTips only stores the texts; nothing is drawn
  // until the next tick.
  overlay_->ShowTips("请刷身份证", kTipsGreen, "", kTipsBlue, true);
  EXPECT_EQ(count(QRect(0, 0, 640, 100), 0x00ff00u), 0);  // stored only
  // Ticks alternate: first texts, then guides only, then texts again.
  timers_->tick(IDT_OVERLAY_TICK);
  EXPECT_GT(count(QRect(0, 6, 640, 40), 0x00ff00u), 50);   // texts phase
  timers_->tick(IDT_OVERLAY_TICK);
  EXPECT_EQ(count(QRect(0, 0, 640, 100), 0x00ff00u), 0);   // guides only
  EXPECT_EQ(px(overlay_->canvas(), 320, 0), 0x00ffffu);
  timers_->tick(IDT_OVERLAY_TICK);
  EXPECT_GT(count(QRect(0, 6, 640, 40), 0x00ff00u), 50);

  // The mask shows exactly the non-black pixels.
  const QRegion mask = overlay_->mask();
  EXPECT_TRUE(mask.contains(QPoint(0, 240)));
  EXPECT_FALSE(mask.contains(QPoint(3, 240)));
  EXPECT_FALSE(mask.contains(QPoint(100, 300)));
}

TEST_F(OverlayTest, SecondTextAndNoRemainsOfALongerText) {
  // Passing false makes the tips steady, so a second tick still shows them.
  overlay_->ShowTips("[张三]身份证过期，5秒后复位很长很长的文字", kTipsRed, "身份证过期", kTipsRed, false);
  timers_->tick(IDT_OVERLAY_TICK);
  // The main text is too long for the band at rows 6..45, so it continues in rows 50..93.
  EXPECT_GT(count(QRect(0, 6, 300, 40), 0xff0000u), 50);      // too long for one line:
  EXPECT_GT(count(QRect(0, 50, 300, 44), 0xff0000u), 50);     // the rest on a second
  EXPECT_GT(count(QRect(215, 240, 300, 60), 0xff0000u), 50);  // second text below the centre
  timers_->tick(IDT_OVERLAY_TICK);                             // steady: still shown
  EXPECT_GT(count(QRect(215, 240, 300, 60), 0xff0000u), 50);

  // Replacing the long red tips with a short green one must clear every old pixel. Neither the red
  // wrap line nor the red second text may survive.
  overlay_->ShowTips("验证成功", kTipsGreen, "", kTipsBlue, false);
  timers_->tick(IDT_OVERLAY_TICK);
  EXPECT_EQ(count(QRect(0, 0, 640, 100), 0xff0000u), 0);
  EXPECT_EQ(count(QRect(215, 240, 305, 100), 0xff0000u), 0);
  EXPECT_EQ(count(QRect(300, 6, 340, 40), 0x00ff00u), 0);      // short text ends early
  EXPECT_GT(count(QRect(0, 6, 300, 40), 0x00ff00u), 50);
}

// ---- CVelmoraDlg -----------------------------------------------------------------

class MainWindowTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The window and its overlay get separate timer hosts, so window timers and overlay ticks are
    // driven independently.
    auto timers = std::make_unique<ManualTimerHost>();
    auto overlayTimers = std::make_unique<ManualTimerHost>();
    timers_ = timers.get();
    overlayTimers_ = overlayTimers.get();
    window_ = std::make_unique<CVelmoraDlg>(dir_.string(), std::move(timers), std::move(overlayTimers));
    CVelmoraDlg::Hooks hooks;
    // The hooks replace real message boxes, the exit question and both sub-dialogs. Tests then
    // record what would have been shown or opened.
    hooks.message = [this](const QString& t) { messages_.push_back(t.toStdString()); };
    hooks.confirmExit = [this] { return answerYes_; };
    hooks.openConfig = [this](QWidget*) { opened_.push_back("config"); };
    hooks.openRecords = [this](QWidget*) { opened_.push_back("records"); };
    window_->setHooks(hooks);
    // A fixed 1920 x 1080 screen makes the layout numbers independent of the offscreen screen.
    window_->setScreenSizeForTesting(QSize(1920, 1080));
  }
  QRect geometryOf(int id) const { return window_->control(id)->geometry(); }

  ManualTimerHost* timers_ = nullptr;
  ManualTimerHost* overlayTimers_ = nullptr;
  std::unique_ptr<CVelmoraDlg> window_;
  std::vector<std::string> messages_, opened_;
  bool answerYes_ = false;
};

TEST_F(MainWindowTest, WithoutTheSdkOneMessageThenThePrompt) {
  // The library cannot be found, so exactly one message is shown and the module start timer is
  // never armed.
  window_->initDialog("libZQscan.so");  // nothing of that name beside the tests
  ASSERT_EQ(messages_, std::vector<std::string>{"未找到 libZQscan.so"});
  EXPECT_EQ(window_->windowTitle(), QString("翊澄活体人证比对"));
  EXPECT_FALSE(timers_->active(IDT_MODULE_START));
  window_->show();
  // The overlay is only created when the start timer fires after show(). It takes the preview
  // control's size and starts with the stored prompt.
  ASSERT_TRUE(timers_->tick(IDT_OVERLAY_START));
  ASSERT_TRUE(window_->overlay()->created());
  EXPECT_EQ(window_->overlay()->geometry().size(), geometryOf(IDC_PREVIEW).size());
  EXPECT_EQ(window_->overlay()->tips().stored().mainText, "请刷身份证");
  overlayTimers_->tick(IDT_OVERLAY_TICK);
  int green = 0;
  const QImage& c = window_->overlay()->canvas();
  // Row 25 falls in the main text band, so green there means the prompt was drawn.
  for (int x = 0; x < 300; ++x) green += px(c, x, 25) == 0x00ff00u;
  EXPECT_GT(green, 0);
  // The SDK buttons and the checkbox do nothing; the others still open.
  for (int id : {IDC_FORMAT, IDC_PROPERTY, IDC_CONFIG, IDC_RECORDS})
    static_cast<QPushButton*>(window_->control(id))->click();
  // The messages count stays at one, so none of these clicks reported anything. Only the config
  // and records hooks ran, in click order.
  static_cast<QCheckBox*>(window_->control(IDC_IR_CHECK))->click();
  EXPECT_EQ(opened_, (std::vector<std::string>{"config", "records"}));
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(MainWindowTest, LooksAndColoursFromTheConfiguration) {
  // BG_G=10 overrides only the green part of the blue face, giving {0, 10, 232}. gray_live=1 turns
  // the checkbox on.
  writeFile(dir_ / "config.ini", "[UI]\nBG_G=10\n[identify]\ngray_live=1\n");
  window_->initDialog("libZQscan-absent.so");
  const auto* exitButton = static_cast<CClrButton*>(window_->control(IDC_EXIT));
  EXPECT_EQ(exitButton->colours().face, (Rgb{0, 10, 232}));
  EXPECT_EQ(exitButton->colours().text, (Rgb{0, 0, 0}));
  EXPECT_EQ(window_->control(1075)->palette().color(QPalette::Window), QColor(0, 10, 232));
  EXPECT_EQ(window_->control(1073)->palette().color(QPalette::Window), QColor(0, 10, 232));
  EXPECT_TRUE(static_cast<QCheckBox*>(window_->control(IDC_IR_CHECK))->isChecked());
  EXPECT_EQ(static_cast<QLabel*>(window_->control(1078))->text(), QString("身份号码："));
}

TEST_F(MainWindowTest, ControlsFromTheDialogUnitTable) {
  // These geometries exist right after construction, before initDialog.
  EXPECT_EQ(geometryOf(IDC_PREVIEW), QRect(15, 92, 642, 482));
  EXPECT_EQ(geometryOf(IDC_EXIT), QRect(540, 603, 117, 45));
  EXPECT_EQ(geometryOf(1052), QRect(674, 594, 392, 42));  // the band under the live photo
}

TEST_F(MainWindowTest, LayoutsScaleEveryControlAndMinimiseSkipsThem) {
  window_->initDialog("libZQscan-absent.so");
  window_->show();
  timers_->tick(IDT_OVERLAY_START);
  const QRect normalPreview = geometryOf(IDC_PREVIEW);
  window_->onSizeNotice(LayoutSwitch::Notice::Maximized);
  EXPECT_EQ(window_->geometry(), QRect(0, 0, 1920, 1080));
  // Each value scales by 1920/1100 across and 1080/700 down. For the exit button, 540 becomes 942,
  // 603 becomes 930, 117 becomes 204 and 45 becomes 69.
  EXPECT_EQ(geometryOf(IDC_PREVIEW), QRect(26, 141, 1120, 744));  // x 1920/1100, y 1080/700
  EXPECT_EQ(geometryOf(IDC_EXIT), QRect(942, 930, 204, 69));
  EXPECT_EQ(window_->overlay()->geometry().size(), QSize(1120, 744));

  // Minimise and restore: the overlay hides and comes back, no layout runs.
  window_->onSizeNotice(LayoutSwitch::Notice::Minimized);
  EXPECT_FALSE(window_->overlay()->isVisible());
  // Coming back from minimised only re-shows the overlay. The preview keeps its maximised geometry
  // because no layout ran.
  window_->onSizeNotice(LayoutSwitch::Notice::Maximized);
  EXPECT_TRUE(window_->overlay()->isVisible());
  EXPECT_EQ(geometryOf(IDC_PREVIEW), QRect(26, 141, 1120, 744));

  window_->onSizeNotice(LayoutSwitch::Notice::Restored);
  // The restored 1100 x 700 window is centred: (1920 - 1100) / 2 = 410 and (1080 - 700) / 2 = 190.
  EXPECT_EQ(window_->geometry(), QRect(410, 190, 1100, 700));
  const QRect back = geometryOf(IDC_PREVIEW);
  // Scaling up and back rounds twice, so the preview may differ by a pixel or two.
  EXPECT_LE(std::abs(back.left() - normalPreview.left()), 1);
  EXPECT_LE(std::abs(back.width() - normalPreview.width()), 2);
}

// The longest texts of the cycle, drawn at every window size the program
// lays out: each stays whole inside its area (the overlay's text areas, the
// detail box), shrunk or on two lines where it must.
TEST_F(WidgetTest, LongestTextsFitTheirAreasAtEveryWindowSize) {
  // Fills a format with the seconds value 5, and a name first when one is given. snprintf
  // truncates anything beyond the 256-byte buffer.
  const auto reset = [](const char* format, const char* name = nullptr) {
    char buf[256];
    if (name != nullptr)
      std::snprintf(buf, sizeof buf, format, name, 5);
    else
      std::snprintf(buf, sizeof buf, format, 5);
    return std::string(buf);
  };
  const std::vector<std::string> mainTexts = {
      kAdjustPrompt, reset(kRecordNotStoredTip), reset(kBadDatesTip, "阿依古丽·买买提艾力"),
      reset(kCardFileNotWrittenTip)};
  const std::vector<std::string> secondTexts = {kBadDatesDetail, kNotYetValidDetail, kPassSecond};
  const std::vector<std::string> details = {
      std::string(kComparingFailShown) + "相似度[27%]，彩色活体分数100分，红外活体分数100分",
      std::string(kPassShown) + "相似度[99%]，彩色活体分数100分，红外活体分数100分" + kRecordNotStoredDetail,
      kLostDuringComparison};
  // Bounding box of the pixels of `colour` in `image`.
  const auto inked = [](const QImage& image, const auto& isInk) {
    // An empty QRect united with a pixel gives that pixel, so the box grows from the first ink
    // found. It stays empty if there is none.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (isInk(image.pixel(x, y) & 0xffffff)) box |= QRect(x, y, 1, 1);
    return box;
  };
  // Four cases: the normal and full-screen layouts at 1920 x 1080, and the full-screen layout on
  // two smaller screens.
  const struct { QSize screen; bool full; } sizes[] = {
      {{1920, 1080}, false}, {{1920, 1080}, true}, {{1024, 768}, true}, {{800, 600}, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.screen.width());
    CVelmoraDlg window(dir_.string(), std::make_unique<ManualTimerHost>(), std::make_unique<ManualTimerHost>());
    window.setHooks({[](const QString&) {}, [] { return false; }, nullptr, nullptr});
    window.setScreenSizeForTesting(size.screen);
    window.initDialog("libZQscan-absent.so");
    // Smaller screens may already start full-screen, so ApplyLayout(true) runs only when it has
    // not.
    if (size.full && !window.layoutSwitch().fullScreen()) window.ApplyLayout(true);

    auto timers = std::make_unique<ManualTimerHost>();
    ManualTimerHost& ticks = *timers;
    // A separate overlay is drawn at the preview's size for this layout. Its geometry gives the
    // two text areas to check against.
    CVerifyTipsDlg overlay(nullptr, std::move(timers));
    overlay.createOn(QRect(QPoint(0, 0), window.control(IDC_PREVIEW)->size()));
    const OverlayGeometry g = overlayGeometry(overlay.canvas().width(), overlay.canvas().height());
    const QRect mainArea(g.mainTextArea.left, g.mainTextArea.top, g.mainTextArea.width(), g.mainTextArea.height());
    const QRect secondArea(g.secondTextArea.left, g.secondTextArea.top, g.secondTextArea.width(),
                           g.secondTextArea.height());
    for (size_t i = 0; i < mainTexts.size(); ++i) {
      SCOPED_TRACE(mainTexts[i]);
      // Red main text and green second text let each colour's bounding box be tested against its
      // own area. With i % 3, the fourth main text reuses the first second text.
      overlay.ShowTips(mainTexts[i], kTipsRed, secondTexts[i % secondTexts.size()], kTipsGreen, false);
      ticks.tick(IDT_OVERLAY_TICK);
      EXPECT_TRUE(overlay.mainFit().fits);
      EXPECT_TRUE(overlay.secondFit().fits);
      const QRect red = inked(overlay.canvas(), [](QRgb c) { return c == 0xff0000u; });
      const QRect green = inked(overlay.canvas(), [](QRgb c) { return c == 0x00ff00u; });
      EXPECT_TRUE(mainArea.contains(red)) << red.x() << "," << red.y() << " " << red.width() << "x" << red.height();
      EXPECT_TRUE(secondArea.contains(green)) << green.x() << "," << green.y() << " " << green.width() << "x"
                                              << green.height();
      // Whole: not clipped at the area's right edge, and no smaller than needed.
      EXPECT_LT(red.right(), mainArea.right());
      EXPECT_LT(green.right(), secondArea.right());
    }

    auto* detail = qobject_cast<FittedLabel*>(window.control(IDC_DETAIL));
    ASSERT_NE(detail, nullptr);
    for (const std::string& text : details) {
      SCOPED_TRACE(text);
      window.setText(IDC_DETAIL, text);
      EXPECT_TRUE(detail->fitted().fits);
      // The label shrinks its font to fit, but never below 11 pixels for these texts.
      EXPECT_GE(detail->fitted().pixelSize, 11);  // still readable
      // Ink: what is clearly darker than the blue background.
      const QRect ink = inked(detail->grab().toImage(), [](QRgb c) { return qGreen(c) < 100; });
      EXPECT_TRUE(detail->textArea().contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                                    << ink.height();
      EXPECT_GT(ink.left(), detail->textArea().left());  // not cut at either end
      EXPECT_LT(ink.right(), detail->textArea().right());
    }
  }
}

TEST_F(MainWindowTest, FullScreenAtStartUpMakesNoSdkCall) {
  writeFile(dir_ / "config.ini", "[UI]\nfullscreen=1\n");
  window_->initDialog("libZQscan-absent.so");
  // fullscreen=1 gives the same geometry as the maximised layout above, straight from initDialog.
  EXPECT_EQ(window_->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_TRUE(window_->layoutSwitch().fullScreen());
  EXPECT_EQ(geometryOf(IDC_PREVIEW), QRect(26, 141, 1120, 744));
}

TEST_F(MainWindowTest, SmallScreenStartsInTheScaledFullScreenLayout) {
  // At 1024 x 768 the window starts full-screen with no configuration entry.
  window_->setScreenSizeForTesting(QSize(1024, 768));
  window_->initDialog("libZQscan-absent.so");
  EXPECT_EQ(window_->geometry(), QRect(0, 0, 1024, 768));
  EXPECT_TRUE(window_->layoutSwitch().fullScreen());
  // Every control inside the screen, and its own text inside it.
  for (const ControlSpec& spec : mainWindowControls()) {
    QWidget* w = window_->control(spec.id);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(w->geometry())) << spec.id;
    const QRect room = window_->textRoomOf(spec.id);
    // Controls without a text room or without a text are skipped. For the rest, the text's advance
    // in the control's own font must fit the room's width.
    if (room.isEmpty() || spec.text[0] == '\0') continue;
    EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(QString::fromUtf8(spec.text)), room.width()) << spec.id;
  }
  window_->show();
  const QRect shown = window_->geometry();
  // With no normal window to return to, Restored leaves the geometry as shown.
  window_->onSizeNotice(LayoutSwitch::Notice::Restored);  // no normal window to go back to
  EXPECT_EQ(window_->geometry(), shown);
  EXPECT_EQ(geometryOf(IDC_PREVIEW).size(), QSize(598, 529));
}

TEST_F(MainWindowTest, EnterDoesNothingAndExitAsks) {
  window_->initDialog("libZQscan-absent.so");
  window_->show();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // A plain QDialog would treat Return as pressing its default button. Here the window stays open.
  QApplication::sendEvent(window_.get(), &enter);
  EXPECT_TRUE(window_->isVisible());
  answerYes_ = false;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape, which would reject a plain QDialog, goes through the exit question. With the answer
  // no, the window and its start timer stay.
  QApplication::sendEvent(window_.get(), &escape);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(timers_->active(IDT_OVERLAY_START));
  window_->close();  // the close command asks too
  EXPECT_TRUE(window_->isVisible());
  answerYes_ = true;
  // With yes, exiting hides the window, stops the start timer, destroys the overlay and leaves the
  // result Rejected.
  static_cast<QPushButton*>(window_->control(IDC_EXIT))->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(timers_->active(IDT_OVERLAY_START));
  EXPECT_EQ(window_->overlay(), nullptr);
  EXPECT_EQ(window_->result(), QDialog::Rejected);
}

// ---- Qt's own texts -----------------------------------------------------------

TEST_F(WidgetTest, QtsOwnTextsAndDatesInChinese) {
  // On failure the message prints the folder that was searched for translations.
  ASSERT_TRUE(loadChineseTranslations(qtApp())) << qtTranslationsFolder().toStdString();
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
  // remove('&') strips the mnemonic marker so only the visible text is compared.
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), QString("是(Y)"));
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QString("否(N)"));
  QCalendarWidget calendar;
  EXPECT_EQ(calendar.locale().language(), QLocale::Chinese);
  EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), QString("周一"));
  QDateEdit date(QDate(2026, 12, 15));
  EXPECT_EQ(date.locale().monthName(12), QString("十二月"));
}

// ---- CDialogConfig ------------------------------------------------------------

TEST_F(WidgetTest, ConfigDialogShowsAndSavesOnlyChanges) {
  const std::string path = (dir_ / "config.ini").string();
  IniFile ini(path);
  AppConfig config;
  // Only fields that differ from what is stored get written. The -1 is shown as an unchecked,
  // disabled box, so saving stores 0, and reset_time comes from the edited field.
  config.color_live = -1;
  config.BG_G = 10;
  CDialogConfig dialog(config, ini);
  std::vector<std::string> messages;
  dialog.setMessageHook([&](const QString& t) { messages.push_back(t.toStdString()); });
  EXPECT_EQ(dialog.windowTitle(), QString("系统配置"));
  EXPECT_EQ(dialog.edit(1012)->text(), QString("70"));
  EXPECT_FALSE(dialog.checkBox(1084)->isChecked());
  EXPECT_FALSE(dialog.checkBox(1084)->isEnabled());
  EXPECT_EQ(dialog.button(1072)->colours().disabledFace, (Rgb{0, 236, 202}));
  dialog.edit(1015)->setText("8");
  dialog.button(1072)->click();
  EXPECT_EQ(messages, std::vector<std::string>{"保存配置成功"});
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The file holds just the two changed keys under [identify], with nothing for BG_G or the
  // untouched threshold.
  EXPECT_EQ(readFile(path), "[identify]\nreset_time=8\ncolor_live=0\n");
  EXPECT_EQ(config.reset_time, 8);
  EXPECT_EQ(config.color_live, 0);

  // A cleared threshold is refused (it would let anyone pass), a read-only
  // file is left as it is, and the message says both.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
  CDialogConfig hostile(config, ini);
  hostile.setMessageHook([&](const QString& t) { messages.push_back(t.toStdString()); });
  hostile.edit(1012)->setText("");
  hostile.edit(1014)->setText("9");
  hostile.button(1072)->click();
  // The empty threshold is refused and keeps 70, while the valid timeout still reaches the
  // in-memory config even though the write fails.
  EXPECT_EQ(config.threshold, 70);
  EXPECT_EQ(config.timeout, 9);
  EXPECT_NE(messages.back().find("验证门限超出范围"), std::string::npos) << messages.back();
  EXPECT_NE(messages.back().find("未能保存"), std::string::npos) << messages.back();
  EXPECT_EQ(readFile(path), "[identify]\nreset_time=8\ncolor_live=0\n");
  // It stays open on the refused value for the operator to mend.
  EXPECT_NE(hostile.result(), QDialog::Accepted);
  EXPECT_EQ(hostile.edit(1012)->text(), QString(""));
  // Write permission is given back before the next dialog.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);

  // "关闭" closes without writing.
  CDialogConfig again(config, ini);
  again.edit(1012)->setText("90");
  // Button 1 closes without applying the edited 90, so neither the config nor the file changes.
  again.button(1)->click();
  EXPECT_EQ(config.threshold, 70);
  EXPECT_EQ(readFile(path), "[identify]\nreset_time=8\ncolor_live=0\n");
}

}  // namespace zq::test
