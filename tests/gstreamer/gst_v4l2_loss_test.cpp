// A real V4L2 camera unplugged while it streams, through the real v4l2src:
// the device node is a file the camera in user space answers for
// (vanishing_v4l2_node.cpp), the SDK finds it as a real camera, previews it,
// and the test removes the node. What v4l2src then reports (a read error of
// a node that is gone) must reach the client as "device lost" (31): in
// GetVEvent and in the l[2] of the message to the preview window.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/media/gstreamer/device_enumeration.h"
#include "platform/media/gstreamer/enumerator.h"
#include "platform/media/gstreamer/gst_backend.h"
#include "platform/media/gstreamer/gst_elements.h"
#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"
#include "tests/gstreamer/xvfb_environment.h"
#include "tests/gstreamer/vanishing_v4l2_node.h"

#include <X11/Xlib.h>  // after gtest: its None macro

namespace zq::test {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The GStreamer platform with one real camera: the node the test controls
// (the device monitor cannot list a node that is not in udev).
class OneCameraEnumerator : public media::DeviceEnumerator {
 public:
  OneCameraEnumerator(std::shared_ptr<media::gst::DeviceInfo> camera, std::unique_ptr<media::DeviceEnumerator> rest)
      : camera_(std::move(camera)), rest_(std::move(rest)) {}
  media::HResult createClassEnumerator(media::DeviceCategory category,
                                       std::vector<std::shared_ptr<media::Moniker>>& out) override {
    if (category != media::DeviceCategory::VideoInput) return rest_->createClassEnumerator(category, out);
    out.push_back(std::make_shared<media::gst::GMoniker>(camera_));
    return media::kOk;
  }

 private:
  std::shared_ptr<media::gst::DeviceInfo> camera_;
  std::unique_ptr<media::DeviceEnumerator> rest_;
};

class OneCameraPlatform : public media::Platform {
 public:
  explicit OneCameraPlatform(const std::string& node) : real_(media::createDefaultPlatform()) {
    camera_ = std::make_shared<media::gst::DeviceInfo>();
    camera_->friendlyName = "Test Camera";
    camera_->devicePath = node;
    camera_->displayName = media::gst::usbDisplayName("5a51", "1001", "1&v4l2&video7");
    media::gst::CameraFormat yuy2;
    yuy2.type = media::gst::videoType(media::kSubtypeYUY2, 320, 240);
    yuy2.caps = "video/x-raw,format=YUY2,width=320,height=240";
    camera_->formats.push_back(yuy2);
  }
  std::unique_ptr<media::DeviceEnumerator> createDeviceEnumerator() override {
    return std::make_unique<OneCameraEnumerator>(camera_, real_->createDeviceEnumerator());
  }
  std::shared_ptr<media::Graph> createGraph() override { return real_->createGraph(); }
  std::unique_ptr<media::CaptureGraphBuilder> createCaptureGraphBuilder() override {
    return real_->createCaptureGraphBuilder();
  }
  std::shared_ptr<media::SampleGrabber> createSampleGrabber() override { return real_->createSampleGrabber(); }
  std::shared_ptr<media::Renderer> createRenderer() override { return real_->createRenderer(); }
  bool windowClientSize(media::WindowHandle window, int& width, int& height) override {
    return real_->windowClientSize(window, width, height);
  }

 private:
  std::shared_ptr<media::Platform> real_;
  std::shared_ptr<media::gst::DeviceInfo> camera_;
};

class GstV4l2LossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zqv4l2-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    node_ = dir_ / "video7";
    std::ofstream(node_) << "";
    setenv("ZQ_TEST_V4L2_NODE", node_.c_str(), 1);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    unsetenv("ZQSCAN_VIRTUAL_CAMERAS");
    unsetenv("ZQSCAN_VIRTUAL_AUDIO");
    sdk::setErrorBoxEnabled(false);
    sdk::SdkState::resetForTesting(std::make_shared<OneCameraPlatform>(node_.string()));
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    UnInitDll(0);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
    if (display_) XCloseDisplay(display_);
    unsetenv("ZQ_TEST_V4L2_NODE");
    fs::remove_all(dir_);
  }

  fs::path dir_, node_;
  Display* display_ = nullptr;
};

TEST_F(GstV4l2LossTest, CameraUnpluggedWhileStreamingIsDeviceLostInGetVEventAndTheWindowMessage) {
  Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(display_, w);
  XSync(display_, False);

  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, w, 0), 1);
  const unsigned before = vanishingNodeFramesDelivered();
  ASSERT_TRUE(waitFor([&] { return vanishingNodeFramesDelivered() >= before + 5; })) << "v4l2src does not stream";
  EXPECT_EQ(GetVEvent(1), 0) << "nothing to report while the camera streams";

  fs::remove(node_);  // unplugged

  const Atom notify = XInternAtom(display_, "ZQSCAN_GRAPHNOTIFY", False);
  long code = -1;
  ASSERT_TRUE(waitFor([&] {
    while (XPending(display_)) {
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == w && ev.xclient.message_type == notify)
        code = ev.xclient.data.l[2];
    }
    return code != -1;
  })) << "no message to the preview window";
  EXPECT_EQ(code, media::kEventDeviceLost);
  EXPECT_EQ(GetVEvent(1), media::kEventDeviceLost);
  XDestroyWindow(display_, w);
}

}  // namespace
}  // namespace zq::test
