// Still capture on the real media path: the virtual document camera through
// GStreamer, the analysis engine finding the page in the preview, and the
// auto-cropped, whitened picture coming out cut to the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/media/media_platform.h"
#include "sdk/bridges/image_analysis_library.h"
#include "sdk/core/error_report.h"
#include "sdk/core/jpeg_info.h"
#include "sdk/core/sdk_state.h"
#include "sdk/core/still_capture.h"
#include "sdk/imaging/image.h"
#include "sdk/include/zqscan.h"

// GLib allocates a buffer in its library constructor that it keeps for the
// life of the process; the leak checker reports it, nothing of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n";
}

namespace zq::test {
namespace {

class StillCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zqstillcam-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    ::setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    ::setenv("ZQSCAN_VIRTUAL_CAMERAS", "document", 1);
    bridges::ImageAnalysisLibrary::setSearchFolderForTesting(ZQ_TEST_STAGE_DIR);
    sdk::setErrorBoxEnabled(false);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
  }
  void TearDown() override {
    UnInitDll(0);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
    bridges::ImageAnalysisLibrary::setSearchFolderForTesting("");
    std::filesystem::remove_all(dir_);
  }

  /// Waits (bounded) until the engine reports the page found in the preview.
  bool waitForPage() {
    auto* engine = sdk::SdkState::instance().slot(1)->grabberCallback.analysisLibrary();
    if (!engine || !engine->DIImageGetPoint) {
      ADD_FAILURE() << "no analysis engine bound from " << ZQ_TEST_STAGE_DIR;
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int c[8] = {};
    double angle = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (sdk::singleDocumentBox(engine)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    engine->DIImageGetPoint(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &angle);
    auto& cb = sdk::SdkState::instance().slot(1)->grabberCallback;
    std::lock_guard lock(cb.frameLock);
    ADD_FAILURE() << "frame bytes " << cb.bufferSize << " corners " << c[0] << "," << c[1] << " "
                  << c[2] << "," << c[3] << " " << c[4] << "," << c[5] << " " << c[6] << "," << c[7];
    return false;
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(StillCameraTest, AutoCropCutsThePageAndWhitensIt) {
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginVideo(1, 0, 0), 1);
  // The preview looks for the page while auto-crop is on.
  ASSERT_EQ(setAutoCrop(1, 1), 1);
  ASSERT_TRUE(waitForPage()) << "the engine found no page in the document camera's preview";

  ASSERT_EQ(setAutoCrop(1, 0), 1);
  ASSERT_EQ(GetPicture(1, path("whole.jpg").c_str(), 2, 85, 0, 200, -1, -1, -1), 1);
  ASSERT_EQ(setAutoCrop(1, 1), 1);
  ASSERT_EQ(GetPicture(1, path("page.jpg").c_str(), 2, 85, 0, 200, 240, 1.2f, 0), 1);

  imaging::Image whole, page;
  ASSERT_TRUE(whole.Load(path("whole.jpg"), imaging::kTypeJpg));
  ASSERT_TRUE(page.Load(path("page.jpg"), imaging::kTypeJpg));
  EXPECT_EQ(whole.GetWidth(), 640);
  EXPECT_EQ(whole.GetHeight(), 480);
  // Cut to the page: clearly smaller than the frame, and no desk left at
  // its edges (the paper is light after whitening, the desk dark).
  EXPECT_LT(page.GetWidth(), 640 * 9 / 10);
  EXPECT_LT(page.GetHeight(), 480 * 95 / 100);
  EXPECT_GT(page.GetWidth(), 640 / 4);
  auto grey = [&](int x, int y) {
    const auto c = page.GetPixelColor(x, y);
    return (c.red + c.green + c.blue) / 3;
  };
  const int w = page.GetWidth(), h = page.GetHeight();
  const int probes[][2] = {{w / 10, h / 10}, {w * 9 / 10, h / 10}, {w / 10, h * 9 / 10},
                           {w * 9 / 10, h * 9 / 10}, {w / 2, h / 20}, {w / 20, h / 2}};
  int light = 0;
  for (const auto& p : probes) light += grey(p[0], p[1]) > 200;
  EXPECT_GE(light, 5) << "the cut picture's margins are not paper";

  // The memory path crops the same box.
  std::vector<uint8_t> buffer(size_t(sdk::stillBitmapBytes(640, 480)));
  int size = int(buffer.size());
  ASSERT_EQ(GetPictureMem(1, buffer.data(), &size, 85, 2, 200, 0, 0, 0, -1, -1, -1), 1);
  sdk::JpegInfo info;
  ASSERT_TRUE(sdk::readJpegInfo(std::span(buffer.data(), size_t(size)), info));
  EXPECT_LT(info.width, 640 * 9 / 10);
  EXPECT_EQ(info.xDpi, 200);
}

}  // namespace
}  // namespace zq::test
