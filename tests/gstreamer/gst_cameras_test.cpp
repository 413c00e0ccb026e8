// Virtual cameras as a counter's deployer uses them, through the SDK over the
// GStreamer backend without a display: description cameras (caps at the end,
// a recorded video file through decodebin, looped), the reason of a
// description that cannot be used, and slots pinned to cameras by identity.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

// GLib keeps one 16 KiB block of its own for the life of a process that ran
// GStreamer without a display; LeakSanitizer sees it only at exit, with no
// frame of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

namespace zq::test {
namespace {

bool waitFor(const std::function<bool()>& condition, int ms = 8000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

class CamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    dir_ = std::filesystem::temp_directory_path() /
           ("zqcams-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    unsetenv("ZQSCAN_VIRTUAL_AUDIO");
    // No pins but the test's own: no file of this machine counts.
    setenv("ZQSCAN_CONF", (dir_ / "zqscan.conf").c_str(), 1);
    for (const char* v : {"ZQSCAN_CAMERA1", "ZQSCAN_CAMERA2", "ZQSCAN_CAMERA3"}) unsetenv(v);
    sdk::setErrorBoxEnabled(false);
    sdk::setMessageBoxHook([this](const std::string& text, const std::string&) { messages.push_back(text); });
  }
  void TearDown() override {
    UnInitDll(0);
    for (const char* v : {"ZQSCAN_CAMERA1", "ZQSCAN_CAMERA2", "ZQSCAN_CAMERA3", "ZQSCAN_CONF"}) unsetenv(v);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
    sdk::setMessageBoxHook(nullptr);
    std::filesystem::remove_all(dir_);
  }

  void useCameras(const std::string& list) {
    setenv("ZQSCAN_VIRTUAL_CAMERAS", list.c_str(), 1);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
  }

  sdk::FrameSnapshot frame(int device) {
    sdk::FrameSnapshot f;
    sdk::SdkState::instance().slot(device)->grabberCallback.copyCleanFrame(f);
    return f;
  }

  /// Position (1-based) in the camera list of the camera bound to `device`.
  int boundPosition(int device) {
    std::string name = sdk::SdkState::instance().slot(device)->boundCameraName();
    size_t at = name.find("virtual&");
    return at == std::string::npos ? 0 : std::atoi(name.c_str() + at + 8);
  }

  bool messageHas(const std::string& part) {
    for (auto& m : messages)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> messages;
  std::filesystem::path dir_;
};

TEST_F(CamerasTest, DescriptionEndingInCapsOffersAndShowsItsSize) {
  useCameras("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=15/1");
  ASSERT_EQ(InitDll(1), 1);
  auto config = sdk::SdkState::instance().slot(1)->videoStreamConfig();
  ASSERT_TRUE(config);
  int count = 0;
  ASSERT_EQ(config->getNumberOfCapabilities(count), media::kOk);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    media::StreamCaps caps;
    ASSERT_EQ(config->getStreamCaps(i, caps), media::kOk);
    EXPECT_EQ(caps.type.width, 320);
    EXPECT_EQ(caps.type.height, 240);
  }
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] {
    auto f = frame(1);
    return f.width == 320 && f.height == 240;
  }));
  EXPECT_EQ(GetVEvent(1), 0);
}

TEST_F(CamerasTest, DescriptionFreeToScaleOffersThePresetSizes) {
  useCameras("videotestsrc is-live=true@size=800x600");
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] {
    auto f = frame(1);
    return f.width == 800 && f.height == 600;
  }));
}

TEST_F(CamerasTest, RecordedVideoFilePlaysLoopedAsACamera) {
  // A five-frame recording: a camera that stopped at its end would show at
  // most five different pictures.
  const std::string file = (dir_ / "clip.avi").string();
  gst_init(nullptr, nullptr);
  GError* err = nullptr;
  GstElement* rec = gst_parse_launch(
      ("videotestsrc num-buffers=5 pattern=ball ! video/x-raw,width=176,height=144,framerate=25/1 ! jpegenc ! "
       "avimux ! filesink location=" + file).c_str(),
      &err);
  ASSERT_TRUE(rec) << (err ? err->message : "");
  gst_element_set_state(rec, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(rec);
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS);
  gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(rec, GST_STATE_NULL);
  gst_object_unref(rec);

  useCameras("filesrc location=" + file + " ! decodebin");
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  std::vector<uint8_t> last;
  int changes = 0;
  EXPECT_TRUE(waitFor([&] {
    auto f = frame(1);
    if (f.width != 176 || f.height != 144) return false;
    if (f.bytes != last) ++changes, last = f.bytes;
    return changes > 12;
  }, 15000)) << changes << " pictures";
  EXPECT_EQ(GetVEvent(1), 0);
  EXPECT_EQ(GetVideoStatus(1), 2);
}

TEST_F(CamerasTest, SourceThatEndsWithoutRestartIsAStreamingError) {
  // A pipe cannot be read again: the camera's end is reported, not frozen.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char frame[] = "P6\n8 8\n255\n";
  std::string ppm(frame);
  ppm.append(8 * 8 * 3, '\x80');
  ASSERT_EQ(write(fds[1], ppm.data(), ppm.size()), static_cast<ssize_t>(ppm.size()));
  close(fds[1]);
  useCameras("fdsrc fd=" + std::to_string(fds[0]) + " ! pnmdec ! video/x-raw,width=8,height=8");
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] { return GetVEvent(1) == 3; }));
  close(fds[0]);
}

TEST_F(CamerasTest, UnusableDescriptionsLogTheirReason) {
  struct Case {
    const char* description;
    const char* reason;  // part of the logged line
  };
  for (const Case& c : {Case{"videotestsrc ! nosuchelement", "nosuchelement"},
                        Case{"filesrc location=/nonexistent/clip.avi ! decodebin", "/nonexistent/clip.avi"}}) {
    SCOPED_TRACE(c.description);
    messages.clear();
    useCameras(c.description);
    ShowErrorBox(1);
    if (InitDll(1) == 1) {
      EXPECT_NE(BeginVideo(1, 0, 0), 1);
    }
    EXPECT_TRUE(messageHas(c.reason)) << (messages.empty() ? "no message" : messages.front());
    ShowErrorBox(0);
    UnInitDll(0);
  }
}

// A dual-lens module: both cameras share vendor:product; the serial or the
// port's interface tells them apart, in whichever order they are listed.
TEST_F(CamerasTest, PinnedSlotsTakeTheNamedCameraWhateverTheOrder) {
  const std::string colour = "face@usb=1234:5678,serial=RGB-1,port=1-4:1.0";
  const std::string infrared = "infrared@usb=1234:5678,serial=IR-1,port=1-4:1.2";
  struct Case {
    std::string list;
    int colourAt, infraredAt;  // positions in the list
  };
  for (const Case& c : {Case{colour + ";" + infrared, 1, 2}, Case{infrared + ";" + colour, 2, 1},
                        Case{"pattern;" + infrared + ";document;" + colour, 4, 2}}) {
    SCOPED_TRACE(c.list);
    useCameras(c.list);
    setenv("ZQSCAN_CAMERA2", "1234:5678:rgb-1", 1);  // serial; case does not matter
    setenv("ZQSCAN_CAMERA3", "1234:5678@1-4:1.2", 1);  // port and interface
    ASSERT_EQ(InitDllForFI(3), 1);
    ASSERT_EQ(InitDllForFI(2), 1);
    EXPECT_EQ(boundPosition(2), c.colourAt);
    EXPECT_EQ(boundPosition(3), c.infraredAt);
    EXPECT_STREQ(GetPid(2), "vid=1234pid=5678");
    UnInitDll(0);
  }
}

TEST_F(CamerasTest, PinsFromTheConfigurationFile) {
  std::ofstream(dir_ / "zqscan.conf") << "# counter 4\n"
                                        "camera1 = 5a51:1001:DOC\n"
                                        "cameras = 1\n";
  useCameras("face@serial=FACE;document@usb=5a51:1001,serial=DOC");
  ShowErrorBox(1);
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(boundPosition(1), 2);
  EXPECT_TRUE(messageHas("line 3 ignored: cameras = 1"));
  // The environment overrides the file for one slot.
  UnInitDll(0);
  setenv("ZQSCAN_CAMERA1", "5a51:1001:FACE", 1);
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(boundPosition(1), 1);
}

TEST_F(CamerasTest, PinnedCameraMissingLeavesTheSlotEmptyAndOthersAlone) {
  useCameras("pattern@serial=A;face@serial=B");
  ShowErrorBox(1);
  setenv("ZQSCAN_CAMERA2", "5a51:1001:A", 1);
  setenv("ZQSCAN_CAMERA3", "5a51:1002:GONE", 1);
  // Slot 1 would take the first camera; it is slot 2's.
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(boundPosition(1), 2);
  UnInitDll(1);
  ASSERT_EQ(InitDll(2), 1);
  EXPECT_EQ(boundPosition(2), 1);
  // A pin naming no connected camera takes no other camera in its place.
  EXPECT_EQ(InitDll(3), 0);
  EXPECT_TRUE(messageHas("5a51:1002:GONE"));
}

}  // namespace
}  // namespace zq::test
