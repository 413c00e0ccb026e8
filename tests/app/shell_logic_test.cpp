#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "app/shell/colour_button_model.h"
#include "app/shell/layout.h"
#include "app/shell/overlay_model.h"
#include "app/shell/sdk_binding.h"
#include "app/shell/shell_core.h"
#include "app/shell/single_instance.h"
#include "app/shell/text_fit.h"
#include "fake_sdk.h"
#include "test_dir.h"

namespace zq::test {
using namespace zq::app;

// ---- single instance -------------------------------------------------------

TEST(SingleInstance, SecondGuardSeesTheFirstAndTheLockIsFreedAfterIt) {
  const auto dir = freshTestDir("velmora-lock");
  {
    SingleInstanceGuard first(dir.string());
    ASSERT_EQ(first.result(), SingleInstanceGuard::Result::First);
    EXPECT_EQ(first.lockPath(), (dir / "QP_FACER_DEMO").string());
    SingleInstanceGuard second(dir.string());
    EXPECT_EQ(second.result(), SingleInstanceGuard::Result::AlreadyRunning);
  }
  SingleInstanceGuard again(dir.string());
  EXPECT_EQ(again.result(), SingleInstanceGuard::Result::First);
  // A folder that cannot hold the lock: run unguarded rather than refuse.
  SingleInstanceGuard nowhere((dir / "missing").string());
  EXPECT_EQ(nowhere.result(), SingleInstanceGuard::Result::Unguarded);
  std::filesystem::remove_all(dir);
}

// A later start asks the first to bring its window forward and hears back;
// anything else on the socket raises nothing, and with the first gone the
// question fails at once.
TEST(SingleInstance, ALaterStartBringsTheFirstForward) {
  const auto dir = freshTestDir("velmora-show");
  {
    SingleInstanceGuard first(dir.string());
    ASSERT_EQ(first.result(), SingleInstanceGuard::Result::First);
    ASSERT_GE(first.requestFd(), 0);
    const auto readable = [&first] {
      pollfd p{first.requestFd(), POLLIN, 0};
      return ::poll(&p, 1, 5000) == 1;
    };
    SingleInstanceGuard later(dir.string());
    ASSERT_EQ(later.result(), SingleInstanceGuard::Result::AlreadyRunning);
    EXPECT_EQ(later.requestFd(), -1);
    std::atomic<bool> answered{false};
    std::thread asking([&] { answered = SingleInstanceGuard::askToShow(later.runtimeDir()); });
    ASSERT_TRUE(readable());
    EXPECT_TRUE(first.takeRequest());
    asking.join();
    EXPECT_TRUE(answered);

    // Some other client: no window, and its connection is closed.
    const int c = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir / SingleInstanceGuard::kSocketName).string();
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(c, "raise everything\n", 17), 17);
    ASSERT_TRUE(readable());
    EXPECT_FALSE(first.takeRequest());
    char b = 0;
    EXPECT_LE(::read(c, &b, 1), 0);  // closed (reset: its rest was never read)
    ::close(c);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / SingleInstanceGuard::kSocketName));
  EXPECT_FALSE(SingleInstanceGuard::askToShow(dir.string(), 100));
  std::filesystem::remove_all(dir);
}

// Without a private runtime folder the lock goes to a folder of the user's
// own; a folder others can write, or that another user made, is never used.
TEST(SingleInstance, LockFolderIsAlwaysPrivate) {
  const auto dir = freshTestDir("velmora-lockdir");
  const std::string shared = (dir / "shared").string();
  std::filesystem::create_directories(shared);
  std::filesystem::permissions(shared, std::filesystem::perms::all);  // like /tmp without the sticky bit
  const std::string cache = (dir / "cache").string();
  const std::string chosen = SingleInstanceGuard::privateLockDir(shared.c_str(), cache.c_str(), nullptr);
  EXPECT_EQ(chosen, cache + "/velmora");
  struct stat st {};
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(SingleInstanceGuard::privateLockDir(nullptr, nullptr, nullptr), "");
  EXPECT_EQ(SingleInstanceGuard::privateLockDir(shared.c_str(), shared.c_str(), nullptr), "");
  if (::geteuid() == 0) {
    // Pre-created by another user: refused, not used and not skipped silently.
    const std::string foreign = (dir / "foreign").string();
    std::filesystem::create_directories(foreign + "/velmora");
    ASSERT_EQ(::chown((foreign + "/velmora").c_str(), 65534, 65534), 0);
    EXPECT_EQ(SingleInstanceGuard::privateLockDir(nullptr, foreign.c_str(), nullptr), "");
  }
  std::filesystem::remove_all(dir);
}

// ---- SDK binding -----------------------------------------------------------

TEST(SdkBindingTest, AbsentLibraryGivesOneMessageAndNoCalls) {
  SdkBinding sdk;
  std::vector<std::string> messages;
  EXPECT_FALSE(sdk.bind("libZQscan-absent.so", [&](const std::string& t) { messages.push_back(t); }));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "未找到 libZQscan-absent.so");
  EXPECT_FALSE(sdk.bound());
  EXPECT_EQ(sdk.initDllForFI(2), 0);  // every wrapper answers 0 without a call
  EXPECT_EQ(sdk.zqrcUnit(), 0);
  EXPECT_FALSE(sdk.unbind());
}

TEST(SdkBindingTest, ResolvesTheTwentyNamesInOrderThenTheOptionalOnes) {
  SdkBinding sdk;
  std::vector<std::string> asked;
  sdk.bindWith([&](const char* name) -> void* {
    asked.emplace_back(name);
    return nullptr;
  });
  ASSERT_EQ(asked.size(), 23u);
  EXPECT_EQ(asked.front(), "BeginVideo");
  EXPECT_EQ(asked[5], "SetPosi");
  EXPECT_EQ(asked[13], "ZQFIStartIdentifyThread");
  EXPECT_EQ(asked[19], "ZQRCUnit");
  EXPECT_EQ(asked[20], "GetVEvent");
  EXPECT_EQ(asked[21], "GetVideoStatus");
  EXPECT_EQ(asked[22], "ZQRCGetPortState");
  EXPECT_EQ(sdk.missingNames().size(), 20u);  // the optional ones are not required
  // Missing optional entries: no event, states unknown, nothing called.
  EXPECT_EQ(sdk.getVEvent(2), 0);
  EXPECT_EQ(sdk.getVideoStatus(2), -1);
  EXPECT_EQ(sdk.zqrcGetPortState(), -1);
}

TEST(SdkBindingTest, LibraryLackingNamesNeverCallsThem) {
  // The stub exports InitDllForFI, BeginVideo and UnInitDll only.
  const std::string stub = std::string(ZQ_TEST_STUB_DIR) + "/libpartial_sdk_stub.so";
  SdkBinding sdk;
  std::vector<std::string> messages;
  ASSERT_TRUE(sdk.bind(stub, [&](const std::string& t) { messages.push_back(t); }));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(sdk.bind(stub, nullptr));  // already held: true at once
  EXPECT_EQ(sdk.missingNames().size(), 17u);
  EXPECT_TRUE(sdk.has(SdkEntry::BeginVideo));
  EXPECT_FALSE(sdk.has(SdkEntry::ZQRCUnit));
  EXPECT_EQ(sdk.initDllForFI(2), 1);
  EXPECT_EQ(sdk.beginVideo(2, 0, 0), 1);
  // Missing entry points answer 0 and are never called (a call would crash).
  EXPECT_EQ(sdk.zqfiCreate(2), 0);
  EXPECT_EQ(sdk.zqrcInit(), 0);
  EXPECT_EQ(sdk.setPosi(2, 0, 0, 1, 1), 0);
  EXPECT_EQ(sdk.zqfiStartIdentifyThread("zp.bmp", 0.7f, 0, 0, 5, "x.jpg", nullptr), 0);
  EXPECT_EQ(sdk.unInitDll(2), 1);
  EXPECT_TRUE(sdk.unbind());
  EXPECT_FALSE(sdk.bound());
}

// ---- shell core ------------------------------------------------------------

class FakeView : public ShellView {
 public:
  std::vector<std::string> log;
  bool answerYes = false;
  std::map<int, bool> checked, enabled;
  TipsContent tips;
  bool blink = false;
  Placement preview{0, 0, 642, 482}, infrared{0, 0, 281, 207};

  void messageBox(const std::string& t) override { log.push_back("message:" + t); }
  bool confirmExit() override {
    log.push_back("confirmExit");
    return answerYes;
  }
  ZQ_HWND controlWindow(int id) override { return static_cast<ZQ_HWND>(id); }
  Placement controlClient(int id) override { return id == IDC_PREVIEW ? preview : infrared; }
  void setText(int, const std::string&) override {}
  void setChecked(int id, bool c) override { checked[id] = c; }
  bool isChecked(int id) override { return checked[id]; }
  void setControlEnabled(int id, bool e) override { enabled[id] = e; }
  void drawPictureFile(int, const std::string&, bool) override {}
  void showPlaceholder(int) override {}
  void fillBlack(int) override {}
  void showTips(const std::string& m, Rgb mc, const std::string& s, Rgb sc, bool b) override {
    tips = {m, mc, s, sc};
    blink = b;
  }
  void setTopmost(bool) override {}
  void createOverlay() override { log.push_back("createOverlay"); }
  void destroyOverlay() override { FakeSdk::calls().push_back("destroyOverlay"); }
  void postIdentifyResult(const IdentifyResult& r) override { posted.push_back(r); }
  void endDialog() override { FakeSdk::calls().push_back("endDialog"); }
  std::vector<IdentifyResult> posted;
};

class RecordingCycle : public CycleHooks {
 public:
  std::vector<int> ticks;
  std::vector<IdentifyResult> results;
  void onTimer(int id) override { ticks.push_back(id); }
  void onIdentifyResult(const IdentifyResult& r) override { results.push_back(r); }
  void onInfraredClicked() override {}
  void onTeardown() override { FakeSdk::calls().push_back("releaseBitmaps"); }
};

class ShellCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSdk::reset();
    dir_ = freshTestDir("velmora-core");
    core_ = std::make_unique<ShellCore>(view_, timers_, sdk_, dir_.string());
    timers_.setHandler([this](int id) { core_->onTimer(id); });
    core_->setCycle(&cycle_);
  }
  void TearDown() override {
    core_.reset();
    std::filesystem::remove_all(dir_);
  }
  void startBound(std::set<std::string> missing = {}) {
    core_->loadConfig();
    sdk_.bindWith(FakeSdk::resolver(std::move(missing)));
    core_->start();
  }
  FakeView view_;
  ManualTimerHost timers_;
  SdkBinding sdk_;
  RecordingCycle cycle_;
  std::unique_ptr<ShellCore> core_;
  std::filesystem::path dir_;
};

TEST_F(ShellCoreTest, StartOpensTheColourCameraAndArmsTheTimers) {
  startBound();
  // The picture is placed by its box, not by the size its window has so far.
  EXPECT_EQ(FakeSdk::calls(),
            (std::vector<std::string>{"InitDllForFI(2)", "BeginVideo(2)", "SetPosi(2,0,0,642,482)"}));
  EXPECT_EQ(timers_.period(IDT_MODULE_START), 10);
  EXPECT_EQ(timers_.period(IDT_OVERLAY_START), 20);
  EXPECT_TRUE(view_.log.empty());
  EXPECT_EQ(view_.tips.mainText, "请刷身份证");
  EXPECT_EQ(view_.tips.mainColour, (Rgb{0, 255, 0}));
  EXPECT_TRUE(view_.tips.secondText.empty());
  EXPECT_TRUE(view_.blink);
  EXPECT_EQ(ShellCore::resultTarget(), core_.get());
  // The overlay start is a one-shot that creates the overlay; the module
  // start goes to the cycle.
  EXPECT_TRUE(timers_.tick(IDT_OVERLAY_START));
  EXPECT_FALSE(timers_.active(IDT_OVERLAY_START));
  EXPECT_EQ(view_.log, std::vector<std::string>{"createOverlay"});
  timers_.tick(IDT_MODULE_START);
  EXPECT_EQ(cycle_.ticks, std::vector<int>{IDT_MODULE_START});
  // So does the retry of a lost device: without it a camera never comes back.
  timers_.start(IDT_DEVICE_RETRY, kDeviceRetryMs);
  timers_.tick(IDT_DEVICE_RETRY);
  EXPECT_EQ(cycle_.ticks, (std::vector<int>{IDT_MODULE_START, IDT_DEVICE_RETRY}));
  // Without a cycle the module start is stopped rather than left ticking.
  core_->setCycle(nullptr);
  timers_.tick(IDT_MODULE_START);
  EXPECT_FALSE(timers_.active(IDT_MODULE_START));
}

TEST_F(ShellCoreTest, CameraFailureMarksLivenessUnavailable) {
  FakeSdk::beginVideo = 0;
  writeFile(dir_ / "config.ini", "[identify]\ngray_live=1\n");
  view_.checked[IDC_IR_CHECK] = true;
  std::vector<std::string> journal;
  core_->setJournal([&](std::string_view event, std::string_view text) {
    journal.push_back(std::string(event) + " " + std::string(text));
    EXPECT_TRUE(view_.log.empty());  // noted before the box waits for OK
  });
  startBound();
  EXPECT_EQ(journal, std::vector<std::string>{"message 视频打开失败，请检查视频是否正确连接！"});
  EXPECT_EQ(core_->config().color_live, -1);
  EXPECT_EQ(core_->config().gray_live, 0);
  EXPECT_FALSE(view_.checked[IDC_IR_CHECK]);
  EXPECT_FALSE(view_.enabled[IDC_IR_CHECK]);
  EXPECT_EQ(view_.log, std::vector<std::string>{"message:视频打开失败，请检查视频是否正确连接！"});
  EXPECT_TRUE(timers_.active(IDT_MODULE_START));  // the module start still runs
  EXPECT_EQ(readFile(dir_ / "config.ini"), "[identify]\ngray_live=1\n");  // not written
}

TEST_F(ShellCoreTest, WithoutTheSdkOnlyTheOverlayStarts) {
  core_->loadConfig();
  std::vector<std::string> journal;
  core_->setJournal([&](std::string_view event, std::string_view text) {
    journal.push_back(std::string(event) + " " + std::string(text));
  });
  core_->start("libZQscan-absent.so");
  EXPECT_EQ(view_.log, std::vector<std::string>{"message:未找到 libZQscan-absent.so"});
  EXPECT_EQ(journal, std::vector<std::string>{"message 未找到 libZQscan-absent.so"});
  EXPECT_EQ(timers_.activeIds(), std::vector<int>{IDT_OVERLAY_START});
  EXPECT_EQ(view_.tips.mainText, "请刷身份证");
  core_->videoFormat();
  core_->videoProperty();
  core_->previewsFollowLayout();
  EXPECT_TRUE(FakeSdk::calls().empty());
}

TEST_F(ShellCoreTest, ExitAnsweredNoChangesNothing) {
  startBound();
  timers_.start(IDT_CARD_POLL, 1000);
  FakeSdk::calls().clear();
  view_.answerYes = false;
  EXPECT_FALSE(core_->requestExit());
  EXPECT_TRUE(timers_.active(IDT_CARD_POLL));
  EXPECT_TRUE(timers_.active(IDT_OVERLAY_START));
  EXPECT_FALSE(core_->closing());
  EXPECT_TRUE(FakeSdk::calls().empty());
}

TEST_F(ShellCoreTest, ExitAnsweredYesTearsDownInOrder) {
  startBound();
  timers_.start(IDT_CARD_POLL, 1000);
  timers_.start(IDT_RESET, 5000);
  timers_.start(IDT_DEVICE_RETRY, kDeviceRetryMs);
  FakeSdk::calls().clear();
  view_.answerYes = true;
  EXPECT_TRUE(core_->requestExit());
  EXPECT_TRUE(core_->closing());
  for (int id : {IDT_RESET, IDT_CARD_POLL, IDT_OVERLAY_START, IDT_DEVICE_RETRY}) EXPECT_FALSE(timers_.active(id));
  EXPECT_EQ(FakeSdk::calls(),
            (std::vector<std::string>{"releaseBitmaps", "ZQRCUnit()", "ZQFIStopDetectFace(2)",
                                      "ZQFIStopDetectFace(3)", "ZQFIRelease()", "UnInitDll(2)",
                                      "UnInitDll(3)", "destroyOverlay", "endDialog"}));
  // A result arriving now changes nothing.
  IdentifyResultCallback(0.9f, -1, -1, 1);
  EXPECT_TRUE(view_.posted.empty());
  core_->deliverIdentifyResult({0.9f, -1, -1, 1});
  EXPECT_TRUE(cycle_.results.empty());
}

TEST_F(ShellCoreTest, TeardownSkipsMissingEntryPoints) {
  startBound({"ZQRCUnit", "ZQFIRelease", "UnInitDll"});
  FakeSdk::calls().clear();
  core_->teardown();
  EXPECT_EQ(FakeSdk::calls(),
            (std::vector<std::string>{"releaseBitmaps", "ZQFIStopDetectFace(2)",
                                      "ZQFIStopDetectFace(3)", "destroyOverlay", "endDialog"}));
}

TEST_F(ShellCoreTest, ResultCallbackReachesTheCycleThroughThePublishedTarget) {
  startBound();
  IdentifyResultCallback(0.8567f, 0.5f, -1, 0);
  ASSERT_EQ(view_.posted.size(), 1u);
  EXPECT_FLOAT_EQ(view_.posted[0].similarity, 0.8567f);
  EXPECT_EQ(view_.posted[0].state, 0);
  core_->deliverIdentifyResult(view_.posted[0]);
  ASSERT_EQ(cycle_.results.size(), 1u);
  EXPECT_FLOAT_EQ(cycle_.results[0].colourLiveness, 0.5f);
}

TEST_F(ShellCoreTest, FormatButtonFitsAChangedFormat) {
  startBound();
  FakeSdk::calls().clear();
  core_->videoFormat();  // same format again: nothing more
  EXPECT_EQ(FakeSdk::calls(), std::vector<std::string>{"FormatDlgForPreview(2)"});

  sdk_.bindWith(FakeSdk::resolver());
  FakeSdk::calls().clear();
  FakeSdk::vparamWidth = 1280;
  FakeSdk::vparamHeight = 720;
  core_->videoFormat();  // 1280 x 720 -> 640 x 480 into 642 x 482
  EXPECT_EQ(FakeSdk::calls(),
            (std::vector<std::string>{"FormatDlgForPreview(2)", "SetPosi(2,0,0,642,481)"}));
  core_->videoProperty();
  core_->previewsFollowLayout();
  EXPECT_EQ(FakeSdk::calls().back(), "SetPosi(3,0,0,281,207)");
  EXPECT_EQ(FakeSdk::calls()[2], "PropertyDlgForPreview(2)");
  EXPECT_EQ(FakeSdk::calls()[3], "SetPosi(2,0,0,642,482)");
}

// ---- layout arithmetic -----------------------------------------------------

TEST(Layout, DialogUnitsFillTheNormalWindow) {
  EXPECT_EQ(dluToPixels(0, 0, 730, 439, kMainWindowUnits), (Rect{0, 0, 1095, 659}));
  EXPECT_EQ(dluToPixels(10, 61, 428, 321, kMainWindowUnits), (Rect{15, 92, 657, 574}));
  EXPECT_EQ(mainWindowControls().size(), 25u);
  EXPECT_EQ(mainWindowControls().front().id, 1065);
  EXPECT_EQ(mainWindowControls().back().id, 2);
}

TEST(Layout, TargetsAndScaling) {
  const LayoutTarget full = layoutTarget(true, 1920, 1080);
  EXPECT_EQ(full.window, (Rect{0, 0, 1920, 1080}));
  EXPECT_FLOAT_EQ(full.sx, 1920.0f / 1100.0f);
  EXPECT_FLOAT_EQ(full.sy, 1080.0f / 700.0f);
  const LayoutTarget normal = layoutTarget(false, 1921, 1081);
  EXPECT_EQ(normal.window, (Rect{410, 190, 1510, 890}));
  EXPECT_EQ(normal.referenceWidth, 1921);
  // Edges are truncated after scaling.
  EXPECT_EQ(scaleRect({15, 92, 657, 574}, full.sx, full.sy), (Rect{26, 141, 1146, 885}));
  EXPECT_EQ(scaleRect({26, 141, 1146, 885}, normal.sx, normal.sy), (Rect{14, 91, 656, 573}));
}

TEST(Layout, FittingPhotosAndFormats) {
  EXPECT_EQ(fitPicture(100, 100, 102, 126, false), (Placement{9, 0, 80, 100}));
  EXPECT_EQ(fitPicture(100, 100, 200, 100, false), (Placement{0, 25, 100, 50}));
  EXPECT_EQ(fitPicture(100, 100, 102, 126, true), (Placement{0, 0, 100, 100}));
  EXPECT_EQ(fitFormat(640, 480, 642, 482), (Placement{0, 0, 642, 481}));
  EXPECT_EQ(fitFormat(480, 640, 642, 482), (Placement{140, 0, 361, 482}));
}

// The normal window only where it fits whole; else the scaled full screen.
TEST(Layout, StartLayoutChoice) {
  const struct { int setting, width, height; bool full; } rows[] = {
      {0, 1920, 1080, false}, {0, 1100, 700, false},  // fits, to the pixel
      {0, 1024, 768, true},   {0, 1366, 690, true},   // too narrow; too low (a panel)
      {0, 800, 600, true},    {1, 1920, 1080, true},  // configured
      {-3, 1280, 1024, true},                         // any nonzero setting
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    EXPECT_EQ(startFullScreen(r.setting, r.width, r.height), r.full);
  }
  // On a small screen a restore keeps the full-screen layout.
  LayoutSwitch s;
  s.setShown();
  s.setNormalFits(false);
  s.beginApply(true);
  s.endApply();
  EXPECT_EQ(s.onSizeNotice(LayoutSwitch::Notice::Restored), LayoutSwitch::Action::None);
  EXPECT_EQ(s.onSizeNotice(LayoutSwitch::Notice::Maximized), LayoutSwitch::Action::None);
}

TEST(Layout, SwitchRunsOncePerRealSwitch) {
  using N = LayoutSwitch::Notice;
  using A = LayoutSwitch::Action;
  LayoutSwitch s;
  EXPECT_EQ(s.onSizeNotice(N::Restored), A::None);  // creation noise before the first show
  s.setShown();
  EXPECT_EQ(s.onSizeNotice(N::Restored), A::None);  // already normal
  EXPECT_EQ(s.onSizeNotice(N::Maximized), A::LayoutFull);
  s.beginApply(true);
  EXPECT_EQ(s.onSizeNotice(N::Restored), A::None);  // the layout's own move
  s.endApply();
  EXPECT_EQ(s.onSizeNotice(N::Maximized), A::None);
  // Minimise and restore: no layout.
  EXPECT_EQ(s.onSizeNotice(N::Minimized), A::Minimize);
  EXPECT_TRUE(s.minimizedPending());
  EXPECT_EQ(s.onSizeNotice(N::Maximized), A::ReturnFromMinimize);
  EXPECT_FALSE(s.minimizedPending());
  EXPECT_EQ(s.onSizeNotice(N::Restored), A::LayoutNormal);
  s.beginApply(false);
  s.endApply();
  EXPECT_EQ(s.onSizeNotice(N::Minimized), A::Minimize);
  EXPECT_EQ(s.onSizeNotice(N::Restored), A::ReturnFromMinimize);
  EXPECT_EQ(s.onSizeNotice(N::Other), A::None);
}

// ---- colour button and overlay models ---------------------------------------

TEST(ColourButtonModel, RingsByState) {
  ButtonColours c;
  c.light = {1, 1, 1};
  c.highlight = {2, 2, 2};
  c.shadow = {3, 3, 3};
  c.darkShadow = {4, 4, 4};
  const auto rings = [&](ButtonState s) { return buttonRings(c, s); };
  ButtonState pressed;
  pressed.pressed = true;
  ASSERT_EQ(rings(pressed).size(), 2u);
  EXPECT_EQ(rings(pressed)[0].topLeft, c.darkShadow);
  EXPECT_EQ(rings(pressed)[1].bottomRight, c.shadow);
  ButtonState focused;
  focused.focused = true;
  ASSERT_EQ(rings(focused).size(), 3u);
  EXPECT_EQ(rings(focused)[0].topLeft, (Rgb{0, 0, 0}));
  EXPECT_EQ(rings(focused)[1].bottomRight, c.darkShadow);
  ButtonState plain;
  ASSERT_EQ(rings(plain).size(), 2u);
  EXPECT_EQ(rings(plain)[0].topLeft, c.highlight);
  EXPECT_EQ(rings(plain)[1].topLeft, c.light);
  // Edges: bottom and right of each ring, one pixel in, shrinking inwards.
  const auto edges = ringEdges({0, 0, 10, 6}, rings(plain));
  ASSERT_EQ(edges.size(), 8u);
  EXPECT_EQ(edges[2].rect, (Rect{0, 5, 10, 6}));
  EXPECT_EQ(edges[3].rect, (Rect{9, 0, 10, 6}));
  EXPECT_EQ(edges[4].rect, (Rect{1, 1, 9, 2}));
}

TEST(OverlayModel, BlinkPhasesAndSteadyVerdicts) {
  TipsState t;
  EXPECT_TRUE(t.blink());
  t.showTips("请刷身份证", kTipsGreen, "", kTipsBlue, true);
  EXPECT_EQ(t.tick().mainText, "请刷身份证");
  EXPECT_EQ(t.tick().mainText, "");
  EXPECT_EQ(t.tick().mainText, "请刷身份证");
  t.showTips("验证成功", kTipsGreen, "验证成功", kTipsGreen, false);
  const bool phase = t.phase();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.tick().secondText, "验证成功");
  EXPECT_EQ(t.phase(), phase);  // a steady text leaves the phase alone
  t.showTips("请刷身份证", kTipsGreen, "", kTipsBlue, true);
  EXPECT_EQ(t.tick().mainText, "");  // blinking resumes from the phase reached
  EXPECT_EQ(t.stored().mainText, "请刷身份证");
}

TEST(OverlayModel, Geometry) {
  const OverlayGeometry g = overlayGeometry(642, 482);
  EXPECT_EQ(g.w, 640);
  EXPECT_EQ(g.h, 480);
  EXPECT_EQ(g.textBand, (Rect{0, 0, 640, 100}));
  EXPECT_EQ(g.secondTextBox, (Rect{215, 240, 520, 340}));
  EXPECT_EQ(g.faceFrame, (Rect{200, 80, 440, 400}));
  EXPECT_EQ(g.hLineTo.x, 639);
  EXPECT_EQ(g.vLineTo.y, 479);
}


// ---- text fitting ----------------------------------------------------------

namespace {
// A font where a wide (CJK) character is `px` wide and a narrow one px / 2,
// lines 5/4 of the size apart.
class GridMetrics : public TextMetrics {
 public:
  int advance(std::string_view s, int px) const override {
    int w = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) w += px / 2;
      else if (b >= 0xC0) w += px;
    }
    return w;
  }
  int lineSpacing(int px) const override { return px * 5 / 4; }
};
}  // namespace

TEST(TextFit, LargestSizeOnOneOrTwoLines) {
  const GridMetrics m;
  const char* adjust = "验证中,请调整姿势让视频清楚的拍到脸部";  // 18 wide + 1 narrow
  const char* detail = "(比对中)验证失败，相似度[27%]，彩色活体分数100分，红外活体分数100分";
  const struct {
    const char* text;
    FitRequest box;
    int pixels;
    std::vector<std::string> lines;
    bool fits;
  } rows[] = {
      // Short: the preferred size, one line.
      {"请刷身份证", {640, 94, 36, 14, 2}, 36, {"请刷身份证"}, true},
      // Too wide for one line but two fit: broken after the comma.
      {adjust, {640, 94, 36, 14, 2}, 36, {"验证中,", "请调整姿势让视频清楚的拍到脸部"}, true},
      // One line only (too low for two): shrinks until it fits.
      {adjust, {640, 44, 36, 14, 2}, 34, {adjust}, true},
      {adjust, {640, 94, 36, 14, 1}, 34, {adjust}, true},
      // Two lines at a pause, never inside "[27%]" or "100", most even.
      {detail, {388, 42, 12, 9, 2}, 12,
       {"(比对中)验证失败，相似度[27%]，", "彩色活体分数100分，红外活体分数100分"}, true},
      // Nothing fits: the smallest size, on two lines as even as may be, flagged.
      {detail, {100, 42, 12, 9, 2}, 9, {"(比对中)验证失败，相似度[27%]，彩", "色活体分数100分，红外活体分数100分"}, false},
      {"", {10, 10, 12, 9, 2}, 12, {}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const FittedText f = fitText(r.text, r.box, m);
    EXPECT_EQ(f.pixelSize, r.pixels);
    EXPECT_EQ(f.lines, r.lines);
    EXPECT_EQ(f.fits, r.fits);
    if (!f.fits) continue;
    for (const std::string& line : f.lines) EXPECT_LE(m.advance(line, f.pixelSize), r.box.width) << line;
    EXPECT_LE(m.lineSpacing(f.pixelSize) * static_cast<int>(f.lines.size()), r.box.height);
  }
}

TEST(TextFit, BreaksOnlyWhereALineMayBreak) {
  const GridMetrics m;
  // No pause that fits: any break between wide characters, but never before
  // closing punctuation, after opening punctuation, or inside a narrow run.
  const struct { const char* text; int width; std::vector<std::string> lines; } rows[] = {
      {"一二三四五六七八", 48, {"一二三四", "五六七八"}},
      {"一二三四）五六七", 60, {"一二三", "四）五六七"}},
      {"一二三（四五六七", 60, {"一二三", "（四五六七"}},
      {"一二abcdefgh三四", 60, {"一二", "abcdefgh三四"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(fitText(r.text, {r.width, 30, 12, 12, 2}, m).lines, r.lines);
  }
  // A stray byte is measured and kept, not dropped.
  EXPECT_EQ(fitText("ab\xff", {100, 20, 12, 9, 2}, m).lines, std::vector<std::string>{"ab\xff"});
}

}  // namespace zq::test
