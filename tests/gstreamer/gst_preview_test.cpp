// The SDK's preview over the GStreamer backend with virtual cameras, into
// real X windows of a private Xvfb: frames reach the grabber, the picture
// lands in the box the slot computed, states, events, two slots, release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/gstreamer/gst_backend.h"
#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"
#include "tests/gstreamer/xvfb_environment.h"

// Xlib last: its macros (None, Bool, ...) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/media/gstreamer/capture_filter.h"
#include "platform/media/gstreamer/graph.h"

// GLib keeps one 16 KiB block of its own for the life of a process that ran
// GStreamer; LeakSanitizer sees it only at exit, with no frame of ours.
// Leaks per preview show in the descriptor check instead.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

namespace zq::test {
namespace {

[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

struct Rgb {
  int r, g, b;
};
bool near(Rgb a, Rgb b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

class GstPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zqgst-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    unsetenv("ZQSCAN_VIRTUAL_AUDIO");
    sdk::setErrorBoxEnabled(false);
    sdk::setMessageBoxHook([this](const std::string& text, const std::string&) { messages.push_back(text); });
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    UnInitDll(0);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
    sdk::setMessageBoxHook(nullptr);
    for (Window w : windows_) XDestroyWindow(display, w);
    if (display) XCloseDisplay(display);
    std::filesystem::remove_all(dir_);
  }

  /// Fresh SDK state over the GStreamer platform with these virtual cameras.
  void useCameras(const char* list) {
    setenv("ZQSCAN_VIRTUAL_CAMERAS", list, 1);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
  }

  Window makeWindow(int width, int height, unsigned long background = 0xff00ff) {
    Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, background);
    XSelectInput(display, w, StructureNotifyMask);
    XMapWindow(display, w);
    XEvent ev;
    do XNextEvent(display, &ev);
    while (ev.type != MapNotify);
    XSync(display, False);
    windows_.push_back(w);
    return w;
  }

  Rgb pixel(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rx, &ry, &child);
    XImage* img = XGetImage(display, DefaultRootWindow(display), rx, ry, 1, 1, AllPlanes, ZPixmap);
    if (!img) return {-1, -1, -1};
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }

  int bufferSize(int device) {
    auto& cb = sdk::SdkState::instance().slot(device)->grabberCallback;
    std::lock_guard lock(cb.frameLock);
    return cb.bufferSize;
  }

  Display* display = nullptr;
  std::vector<std::string> messages;
  std::filesystem::path dir_;
  std::vector<Window> windows_;
};

// A solid colour camera: R 0x20, G 0x60, B 0xc0.
constexpr char kBlueCamera[] = "videotestsrc is-live=true pattern=solid-color foreground-color=0xff2060c0";
constexpr Rgb kBlue{0x20, 0x60, 0xc0};
constexpr Rgb kMagenta{0xff, 0x00, 0xff};

TEST_F(GstPreviewTest, PictureFillsTheComputedBoxAndStatesFollowTheCalls) {
  useCameras(kBlueCamera);
  Window w = makeWindow(800, 480);
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_STREQ(GetPid(1), "vid=5a51pid=1001");
  EXPECT_EQ(GetVideoStatus(1), 0);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  EXPECT_EQ(GetVideoStatus(1), 2);
  ASSERT_TRUE(waitFor([&] { return bufferSize(1) == 640 * 480 * 3; }));

  // 800 x 480 client area: box left 80, 640 x 480.
  ASSERT_TRUE(waitFor([&] { return near(pixel(w, 400, 240), kBlue); })) << pixel(w, 400, 240);
  for (auto [x, y] : {std::pair{82, 2}, {717, 2}, {82, 477}, {717, 477}})
    EXPECT_TRUE(near(pixel(w, x, y), kBlue)) << x << "," << y << " " << pixel(w, x, y);
  for (auto [x, y] : {std::pair{40, 240}, {77, 10}, {722, 470}, {790, 240}})
    EXPECT_TRUE(near(pixel(w, x, y), kMagenta, 2)) << x << "," << y << " " << pixel(w, x, y);

  EXPECT_EQ(PauseVideo(1), 1);
  EXPECT_EQ(GetVideoStatus(1), 1);
  EXPECT_EQ(RestoreVideo(1, w, 0), 0);
  EXPECT_EQ(GetVideoStatus(1), 2);
  EXPECT_EQ(StopVideo(1), 1);
  EXPECT_EQ(GetVideoStatus(1), 0);
  EXPECT_EQ(RestoreVideo(1, w, 0), 0);  // rebuilt and running again
  EXPECT_EQ(GetVideoStatus(1), 2);
  EXPECT_EQ(UnInitDll(1), 1);
  EXPECT_EQ(GetVideoStatus(1), -1);
  // The SDK's child window went with the preview: the caller's window shows its own background.
  EXPECT_TRUE(waitFor([&] { return near(pixel(w, 400, 240), kMagenta, 2); })) << pixel(w, 400, 240);
}

TEST_F(GstPreviewTest, PositionGivenBySetPosiPlacesTheBox) {
  useCameras(kBlueCamera);
  Window w = makeWindow(800, 600);
  ASSERT_EQ(InitDll(1), 1);
  sdk::CCaptureDevice* slot = sdk::SdkState::instance().slot(1);
  // Area 400 x 200 at top 50: box 266 x 200, left (400 - 266) / 2 = 67.
  slot->windowLeft = 10;
  slot->windowTop = 50;
  slot->windowWidth = 400;
  slot->windowHeight = 200;
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  ASSERT_TRUE(waitFor([&] { return near(pixel(w, 200, 150), kBlue); })) << pixel(w, 200, 150);
  EXPECT_TRUE(near(pixel(w, 69, 52), kBlue)) << pixel(w, 69, 52);
  EXPECT_TRUE(near(pixel(w, 331, 247), kBlue)) << pixel(w, 331, 247);
  EXPECT_TRUE(near(pixel(w, 64, 150), kMagenta, 2)) << pixel(w, 64, 150);
  EXPECT_TRUE(near(pixel(w, 200, 47), kMagenta, 2)) << pixel(w, 200, 47);
  EXPECT_TRUE(near(pixel(w, 200, 253), kMagenta, 2)) << pixel(w, 200, 253);
}

TEST_F(GstPreviewTest, SetPosiOnARunningPreviewFillsTheNewBoxToItsEdges) {
  useCameras(kBlueCamera);
  Window w = makeWindow(281, 207);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);  // the placed box: 276 x 207, left 2
  ASSERT_TRUE(waitFor([&] { return near(pixel(w, 140, 100), kBlue); })) << pixel(w, 140, 100);
  ASSERT_EQ(SetPosi(1, 0, 0, 281, 207), 1);  // as a caller filling its control
  for (auto [x, y] : {std::pair{0, 100}, {279, 100}, {280, 3}, {280, 205}})
    EXPECT_TRUE(waitFor([&] { return near(pixel(w, x, y), kBlue); })) << x << "," << y << " " << pixel(w, x, y);
}

/// Paints the frame's first rows (the bottom of the picture, rows are
/// bottom-up) red and, when asked, turns the frame a quarter: the picture
/// becomes height x width, its lower half green.
class PaintingCallback : public media::SampleGrabberCallback {
 public:
  media::HResult sampleCB(double, media::MediaSample& sample) override {
    const int stride = media::gst::bgrStride(width);
    if (sample.size() != stride * height) {
      wrongSize = true;
      return media::kFail;
    }
    uint8_t* d = sample.data();
    if (!quarterTurn) {
      for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width; ++x) {
          uint8_t* p = d + y * stride + x * 3;
          p[0] = 0, p[1] = 0, p[2] = 255;  // blue, green, red
        }
    } else {
      media::MediaType t;
      t.major = media::MajorType::Video;
      t.subtype = media::kSubtypeRGB24;
      t.hasFormat = true;
      t.width = height;
      t.height = width;
      if (!media::succeeded(sample.setMediaType(t))) return media::kFail;
      const int rs = media::gst::bgrStride(height);
      for (int y = 0; y < width; ++y)
        for (int x = 0; x < height; ++x) {
          uint8_t* p = d + y * rs + x * 3;
          const bool lower = y < width / 2;
          p[0] = lower ? 0 : 200, p[1] = lower ? 255 : 0, p[2] = 0;
        }
    }
    ++frames;
    return media::kOk;
  }
  int width = 640, height = 480;
  std::atomic<bool> quarterTurn{false};
  std::atomic<bool> wrongSize{false};
  std::atomic<int> frames{0};
};

TEST_F(GstPreviewTest, WhatTheCallbackLeavesIsShownBottomUpAndAtItsSize) {
  useCameras(kBlueCamera);
  Window w = makeWindow(640, 480);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  PaintingCallback paint;
  sdk::SdkState::instance().slot(1)->sampleGrabber()->setCallback(&paint, 0);
  ASSERT_TRUE(waitFor([&] { return near(pixel(w, 320, 470), {255, 0, 0}); })) << pixel(w, 320, 470);
  EXPECT_TRUE(near(pixel(w, 320, 10), kBlue)) << pixel(w, 320, 10);  // the top stays the camera's

  paint.quarterTurn = true;
  ASSERT_TRUE(waitFor([&] { return near(pixel(w, 320, 470), {0, 255, 0}); })) << pixel(w, 320, 470);
  EXPECT_TRUE(near(pixel(w, 320, 10), {0, 0, 200})) << pixel(w, 320, 10);
  EXPECT_FALSE(paint.wrongSize);
  sdk::SdkState::instance().slot(1)->sampleGrabber()->setCallback(nullptr, 0);
  int frames = paint.frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(paint.frames, frames);  // unregistered: no call once setCallback returned
}

/// Keeps a copy of the last frame the grabber handed over (rows bottom-up).
class KeepingCallback : public media::SampleGrabberCallback {
 public:
  media::HResult sampleCB(double, media::MediaSample& sample) override {
    std::lock_guard lock(mutex);
    frame.assign(sample.data(), sample.data() + sample.size());
    ++frames;
    return media::kOk;
  }
  /// Blue, green, red of the picture's pixel x, y (y counted from the top).
  Rgb at(int x, int y, int width, int height) {
    std::lock_guard lock(mutex);
    const size_t o = size_t(height - 1 - y) * media::gst::bgrStride(width) + size_t(x) * 3;
    if (o + 3 > frame.size()) return {-1, -1, -1};
    return {frame[o + 2], frame[o + 1], frame[o]};
  }
  std::mutex mutex;
  std::vector<uint8_t> frame;
  std::atomic<int> frames{0};
};

struct ColourCase {
  std::string camera;
  int width, height;
  std::vector<std::pair<std::pair<int, int>, Rgb>> pixels;  // picture positions and their colours
  int tolerance = 8;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.camera; }

class GstColourTest : public GstPreviewTest, public ::testing::WithParamInterface<ColourCase> {};

// The camera's colours reach the frame callback in its bottom-up rows and the
// screen, whatever the camera's format: YUY2 at standard definition (BT.601)
// and at HD (BT.709), MJPG (full-range JPEG), and the bars of a test pattern
// the right way up.
TEST_P(GstColourTest, CameraColoursReachTheCallbackAndTheScreen) {
  const ColourCase& c = GetParam();
  useCameras(c.camera.c_str());
  Window w = makeWindow(320, 240);  // a 4:3 box filling the window
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  KeepingCallback keep;
  sdk::SdkState::instance().slot(1)->sampleGrabber()->setCallback(&keep, 0);
  ASSERT_TRUE(waitFor([&] { return keep.frames >= 2; }));
  {
    std::lock_guard lock(keep.mutex);
    EXPECT_EQ(keep.frame.size(), size_t(media::gst::bgrStride(c.width)) * c.height);
  }
  for (const auto& [xy, colour] : c.pixels) {
    EXPECT_TRUE(near(keep.at(xy.first, xy.second, c.width, c.height), colour, c.tolerance))
        << "frame " << xy.first << "," << xy.second << " " << keep.at(xy.first, xy.second, c.width, c.height);
    const int sx = xy.first * 320 / c.width, sy = xy.second * 240 / c.height;
    EXPECT_TRUE(waitFor([&] { return near(pixel(w, sx, sy), colour, c.tolerance); }))
        << "screen " << sx << "," << sy << " " << pixel(w, sx, sy);
  }
  sdk::SdkState::instance().slot(1)->sampleGrabber()->setCallback(nullptr, 0);
}

const std::vector<std::pair<std::pair<int, int>, Rgb>> kBlueEverywhere = {
    {{2, 2}, kBlue}, {{317, 2}, kBlue}, {{160, 120}, kBlue}, {{2, 237}, kBlue}, {{317, 237}, kBlue}};

INSTANTIATE_TEST_SUITE_P(
    Formats, GstColourTest,
    ::testing::Values(ColourCase{std::string(kBlueCamera) + "@size=320x240", 320, 240, kBlueEverywhere},
                      ColourCase{std::string(kBlueCamera) + "@size=1280x720", 1280, 720,
                                 {{{2, 2}, kBlue}, {{640, 360}, kBlue}, {{1277, 717}, kBlue}}},
                      ColourCase{std::string(kBlueCamera) + "@size=320x240,mjpg", 320, 240, kBlueEverywhere},
                      // Full-range JPEG: the white and black of the bars keep their contrast.
                      ColourCase{"videotestsrc is-live=true pattern=smpte@size=320x240,mjpg",
                                 320,
                                 240,
                                 {{{2, 2}, {253, 253, 253}}, {{185, 237}, {0, 0, 0}}}},
                      ColourCase{"videotestsrc is-live=true pattern=smpte@size=320x240",
                                 320,
                                 240,
                                 {{{2, 2}, {253, 253, 253}},     // white bar, top left
                                  {{318, 2}, {0, 0, 253}},       // blue bar, top right
                                  {{2, 237}, {0, 56, 139}},      // the dark blue patch, bottom left
                                  {{80, 237}, {253, 253, 253}}}}),  // white, bottom (its right end is noise)
    [](const auto& p) { return std::to_string(p.index); });

TEST_F(GstPreviewTest, WithoutWindowFramesStillFlow) {
  useCameras("pattern@mjpg,size=320x240");
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] { return bufferSize(1) == 320 * 240 * 3; }));
  EXPECT_EQ(GetVideoStatus(1), 2);
}

struct EventCase {
  const char* camera;
  int code;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.camera; }

class GstEventTest : public GstPreviewTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(GstEventTest, StreamEndReachesGetVEventAndTheWindow) {
  useCameras(GetParam().camera);
  Window w = makeWindow(320, 240);
  XSelectInput(display, w, NoEventMask);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  const Atom notify = XInternAtom(display, "ZQSCAN_GRAPHNOTIFY", False);
  bool notified = false;
  ASSERT_TRUE(waitFor([&] {
    while (XPending(display)) {
      XEvent ev;
      XNextEvent(display, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == w && ev.xclient.message_type == notify &&
          ev.xclient.data.l[0] == 0x0404)
        notified = true;
    }
    return notified;
  }));
  EXPECT_EQ(GetVEvent(1), GetParam().code);
  EXPECT_EQ(GetVEvent(1), 0);  // drained
}

INSTANTIATE_TEST_SUITE_P(Cameras, GstEventTest,
                         ::testing::Values(EventCase{"pattern@vanish-after=3", 31}, EventCase{"face@fail-after=3", 3}),
                         [](const auto& p) { return p.param.code == 31 ? "Vanishing" : "Failing"; });

// A camera pulled out must not leave its last picture in the preview, where
// it looks live: the SDK's window goes black (not away: the caller's
// background would show), and the picture is back once the camera is.
TEST_F(GstPreviewTest, LostCameraLeavesBlackNotItsLastFrameUntilItIsBack) {
  const auto plug = dir_ / "plugged";
  std::ofstream(plug) << "1";
  const std::string camera = std::string(kBlueCamera) + "@plug=" + plug.string();
  useCameras(camera.c_str());
  Window w = makeWindow(320, 240);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  ASSERT_TRUE(waitFor([&] { return near(pixel(w, 160, 120), kBlue); })) << pixel(w, 160, 120);

  std::filesystem::remove(plug);
  ASSERT_TRUE(waitFor([&] { return GetVEvent(1) == 31; }));
  EXPECT_TRUE(waitFor([&] { return near(pixel(w, 160, 120), Rgb{0, 0, 0}, 2); })) << pixel(w, 160, 120);
  // Moving the box makes the sink redraw what it holds: still no picture.
  EXPECT_EQ(SetPosi(1, 0, 0, 320, 240), 1);
  XSync(display, False);
  EXPECT_TRUE(near(pixel(w, 160, 120), Rgb{0, 0, 0}, 2)) << pixel(w, 160, 120);

  for (int attempt = 0; attempt < 2; ++attempt) {
    RestoreVideo(1, w, 0);  // still unplugged: cannot run
    EXPECT_NE(GetVideoStatus(1), 2);
  }
  std::ofstream(plug) << "1";
  EXPECT_EQ(RestoreVideo(1, w, 0), 0);
  EXPECT_EQ(GetVideoStatus(1), 2);
  EXPECT_EQ(GetVEvent(1), 0);
  EXPECT_TRUE(waitFor([&] { return near(pixel(w, 160, 120), kBlue); })) << pixel(w, 160, 120);
}

TEST_F(GstPreviewTest, VanishedCameraIsNoLongerListed) {
  useCameras("pattern@vanish-after=2;face");
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  ASSERT_TRUE(waitFor([&] { return GetVEvent(1) == 31; }));
  UnInitDll(1);
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_STREQ(GetPid(1), "vid=5a51pid=1002");
}

TEST_F(GstPreviewTest, NoCameraAtAllFailsInitWithItsMessage) {
  useCameras("");
  ShowErrorBox(1);
  EXPECT_EQ(InitDll(1), 0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Failed to create Device Enumerator,At least one video equipment to use!!!");
}

TEST_F(GstPreviewTest, TwoSlotsTakeTwoCamerasAndBothStream) {
  useCameras("face;infrared");
  setenv("ZQSCAN_VIRTUAL_AUDIO", "1", 1);
  Window w = makeWindow(640, 480);
  ASSERT_EQ(InitDllForFI(2), 1);
  ASSERT_EQ(InitDllForFI(3), 1);
  std::string pid2 = GetPid(2), pid3 = GetPid(3);
  EXPECT_NE(pid2, pid3);
  EXPECT_EQ(pid2, "vid=5a51pid=1002");
  EXPECT_EQ(pid3, "vid=5a51pid=1001");  // slot 3 prefers the third camera; there are two
  ASSERT_EQ(BeginVideo(2, w, 0), 1);
  ASSERT_EQ(BeginVideo(3, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] { return bufferSize(2) > 0 && bufferSize(3) > 0; }));
}

TEST_F(GstPreviewTest, ReleasingWhileFramesFlowIsClean) {
  useCameras("pattern;face@mjpg");
  Window w = makeWindow(640, 480);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(InitDll(1), 1);
    ASSERT_EQ(InitDll(2), 1);
    ASSERT_EQ(BeginVideo(1, w, 0), 1);
    ASSERT_EQ(BeginVideo(2, 0, 0), 1);
    ASSERT_TRUE(waitFor([&] { return bufferSize(1) > 0 && bufferSize(2) > 0; }));
    EXPECT_EQ(UnInitDll(round == 0 ? 1 : 0), 1);
    EXPECT_EQ(UnInitDll(0), 1);
  }
}

TEST_F(GstPreviewTest, FormatsAndControlsOfAVirtualCamera) {
  useCameras("document");
  ASSERT_EQ(InitDll(1), 1);
  sdk::CCaptureDevice* slot = sdk::SdkState::instance().slot(1);
  auto config = slot->videoStreamConfig();
  ASSERT_NE(config, nullptr);
  int count = 0;
  ASSERT_EQ(config->getNumberOfCapabilities(count), media::kOk);
  int yuy2 = 0, mjpg = 0;
  for (int i = 0; i < count; ++i) {
    media::StreamCaps caps;
    ASSERT_EQ(config->getStreamCaps(i, caps), media::kOk);
    (caps.type.subtype == media::kSubtypeMJPG ? mjpg : yuy2)++;
  }
  EXPECT_GE(yuy2, 3);
  EXPECT_EQ(yuy2, mjpg);
  media::MediaType type;
  ASSERT_EQ(config->getFormat(type), media::kOk);
  EXPECT_EQ(type.width, 640);
  type.subtype = media::kSubtypeMJPG;
  type.width = 1280;
  type.height = 720;
  ASSERT_EQ(config->setFormat(type), media::kOk);
  type.width = 1000;
  EXPECT_NE(config->setFormat(type), media::kOk);  // not offered

  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] { return bufferSize(1) == 1280 * 720 * 3; }));
  type.width = 640;
  type.height = 480;
  EXPECT_NE(config->setFormat(type), media::kOk);  // not while it streams

  auto controls = slot->videoCaptureFilter()->queryCameraControls();
  ASSERT_NE(controls, nullptr);
  auto list = controls->list();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].name, "Brightness");
  EXPECT_EQ(controls->set(list[0].id, 40), media::kOk);
  EXPECT_EQ(controls->list()[0].value, 40);
  EXPECT_NE(controls->set(list[0].id, list[0].maximum + 1), media::kOk);
}

}  // namespace
}  // namespace zq::test

namespace zq::test {
namespace {

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A counter runs all day: building and tearing down a preview leaves no
// descriptor behind (pipeline bus, X connection of the sink, threads' pipes).
// Fewer rounds than the headless test (gst_lifecycle_test.cpp): each stop of
// the window sink waits for its event thread; a leak showed 4 per round.
TEST_F(GstPreviewTest, PreviewsIntoAWindowLeaveNoDescriptorBehind) {
  useCameras("pattern@size=320x240");
  Window w = makeWindow(320, 240);
  auto cycle = [&] {
    ASSERT_EQ(InitDll(1), 1);
    ASSERT_EQ(BeginVideo(1, w, 0), 1);
    ASSERT_TRUE(waitFor([&] { return bufferSize(1) > 0; }));  // converters and buffer pool in use
    ASSERT_EQ(UnInitDll(1), 1);
  };
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(cycle());  // caches, registry, thread pools
  const int before = openDescriptors();
  for (int i = 0; i < 60; ++i) ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace zq::test

namespace zq::test {
namespace {

// A real V4L2 camera unplugged while streaming: v4l2src posts a read error
// (not "not found"), its device node is gone, and its debug text carries
// the system error. Each of the two signs alone means device lost (31); a
// read error of a camera still present is a streaming error (3). The code
// reaches GetVEvent and the client message's l[2].
struct LossCase {
  const char* name;
  bool nodeGone;
  const char* debug;
  int code;
};

class GstDeviceLossTest : public GstPreviewTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(GstDeviceLossTest, V4l2ReadErrorIsClassifiedByTheDeviceNode) {
  const LossCase& c = GetParam();
  useCameras("pattern@size=320x240");
  Window w = makeWindow(320, 240);
  XSelectInput(display, w, NoEventMask);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  auto* slot = sdk::SdkState::instance().slot(1);
  auto graph = std::dynamic_pointer_cast<media::gst::GGraph>(slot->graph());
  auto capture = std::dynamic_pointer_cast<media::gst::GCaptureFilter>(slot->videoCaptureFilter());
  ASSERT_TRUE(graph && capture);
  // A file stands in for /dev/videoN of the camera in the graph.
  const auto node = dir_ / "video7";
  std::ofstream(node) << "";
  {
    auto events = graph->events();
    std::lock_guard lock(events->mutex);
    events->devicePath = node.string();
  }
  if (c.nodeGone) std::filesystem::remove(node);

  // What v4l2src posts when the camera goes away under it.
  GstElement* source = capture->element();
  GError* err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Could not read from resource.");
  gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), err, c.debug));
  g_error_free(err);

  const Atom notify = XInternAtom(display, "ZQSCAN_GRAPHNOTIFY", False);
  long code = -1;
  ASSERT_TRUE(waitFor([&] {
    while (XPending(display)) {
      XEvent ev;
      XNextEvent(display, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == w && ev.xclient.message_type == notify)
        code = ev.xclient.data.l[2];
    }
    return code != -1;
  }));
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(GetVEvent(1), c.code);
}

constexpr char kPollDebug[] =
    "gstv4l2bufferpool.c(1210): gst_v4l2_buffer_pool_poll (): /GstPipeline:pipeline0/GstV4l2Src:v4l2src0:\n"
    "poll error 1: No such device (19)";
constexpr char kReadDebug[] =
    "gstv4l2bufferpool.c(1210): gst_v4l2_buffer_pool_poll (): /GstPipeline:pipeline0/GstV4l2Src:v4l2src0:\n"
    "poll error 1: Input/output error (5)";

INSTANTIATE_TEST_SUITE_P(Unplug, GstDeviceLossTest,
                         ::testing::Values(LossCase{"NodeGoneAndNoSuchDevice", true, kPollDebug, 31},
                                           LossCase{"NodeGone", true, kReadDebug, 31},
                                           LossCase{"NoSuchDevice", false, kPollDebug, 31},
                                           LossCase{"ReadErrorOfAPresentCamera", false, kReadDebug, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zq::test
