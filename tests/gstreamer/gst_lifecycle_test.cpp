// The SDK over the GStreamer backend in a process without any display, as a
// headless integrator runs it: previews built and torn down through the
// public API leave nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_TEST_SANITIZED 1
#endif

// GLib keeps one 16 KiB block of its own for the life of a process that
// ran GStreamer without a display; LeakSanitizer sees it only at exit, with
// no frame of ours. Leaks per preview show in the descriptor check instead.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace zq::test {
namespace {

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");  // before anything in this process opens X
    dir_ = std::filesystem::temp_directory_path() / ("zqlife-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    unsetenv("ZQSCAN_VIRTUAL_AUDIO");
    sdk::setErrorBoxEnabled(false);
  }
  void TearDown() override {
    UnInitDll(0);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
    std::filesystem::remove_all(dir_);
  }
  void useCameras(const char* list) {
    setenv("ZQSCAN_VIRTUAL_CAMERAS", list, 1);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
  }
  static int bufferSize(int device) {
    auto& cb = sdk::SdkState::instance().slot(device)->grabberCallback;
    std::lock_guard lock(cb.frameLock);
    return cb.bufferSize;
  }

  std::filesystem::path dir_;
};

TEST_F(HeadlessTest, TwoHundredPreviewsLeaveNoDescriptorOrMemoryBehind) {
  useCameras("pattern@size=320x240");
  auto cycle = [&] {
    ASSERT_EQ(InitDll(1), 1);
    ASSERT_EQ(BeginVideo(1, 0, 0), 1);
    ASSERT_TRUE(waitFor([&] { return bufferSize(1) > 0; }));  // converters and buffers in use
    ASSERT_EQ(UnInitDll(1), 1);
  };
  for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(cycle());  // registry, caches, thread pools
  const int descriptors = openDescriptors();
  const long memory = residentKiB();
  for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
  EXPECT_EQ(openDescriptors(), descriptors);
#ifndef ZQ_TEST_SANITIZED
  // A leaked pipeline costs about 1 MB a cycle; the allocator's own slack
  // stays far below that.
  EXPECT_LT(residentKiB() - memory, 20 * 1024) << "KiB before: " << memory;
#else
  (void)memory;  // the sanitizers keep freed memory in quarantine
#endif
}

// Settings calls from a second thread while the first builds and releases
// the GStreamer graph: they wait their turn instead of reaching a graph that
// is being torn down.
TEST_F(HeadlessTest, SettingsFromAnotherThreadWhileSlotsComeAndGo) {
  useCameras("pattern@size=320x240;face@mjpg");
  std::atomic<bool> done{false};
  std::thread settings([&] {
    char caps[2048];
    while (!done) {
      SetPosi(1, 0, 0, 320, 240);
      SetTurn(1, 1);
      SetVFormat(1, 640, 480);
      SetMJPG(1, 1);
      GetVCaps(1, caps);
      GetVideoStatus(1);
      GetVEvent(1);
      PauseVideo(1);
      RestoreVideo(1, 0, 0);
      SetTurn(1, 0);
      SetMJPG(1, 0);
      SetPrest(1, 1, 2, 3, 4);
    }
  });
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(InitDll(1), 1);
    BeginVideo(1, 0, 0);
    waitFor([&] { return bufferSize(1) > 0; }, 200);
    EXPECT_EQ(UnInitDll(i % 2 ? 1 : 0), 1);
  }
  done = true;
  settings.join();
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  EXPECT_TRUE(waitFor([&] { return bufferSize(1) > 0; }));
}

}  // namespace
}  // namespace zq::test
