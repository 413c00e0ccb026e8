// The whole path as an integrator drives it: the staged libZQscan.so with the
// staged engine beside it, the `face` virtual camera (the demo card holder)
// on slot 2, the overlay on, and an identification per card photo.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "zqscan.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Report {
  float similarity;
  int state;
  bool photoThere;
  Clock::time_point at;
};
std::mutex gMutex;
std::vector<Report> gReports;
std::string gLivePhoto;

void onResult(float s, float, float, int state) {
  std::lock_guard lock(gMutex);
  gReports.push_back({s, state, fs::exists(gLivePhoto), Clock::now()});
}

class SdkIdentify : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zq-sdk-identify-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    setenv("ZQSCAN_VIRTUAL_CAMERAS", "face", 1);
    sdk_ = dlopen((std::string(std::getenv("ZQ_STAGE_DIR")) + "/libZQscan.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sdk_, nullptr) << dlerror();
#define ZQ_BIND(name) name##_ = reinterpret_cast<decltype(&::name)>(dlsym(sdk_, #name))
    ZQ_BIND(InitDllForFI);
    ZQ_BIND(BeginVideo);
    ZQ_BIND(UnInitDll);
    ZQ_BIND(ZQFICreate);
    ZQ_BIND(ZQFIDetectFace);
    ZQ_BIND(ZQFIStopDetectFace);
    ZQ_BIND(ZQFIStartIdentifyThread);
    ZQ_BIND(ZQFIRelease);
#undef ZQ_BIND
  }
  void TearDown() override {
    if (sdk_) dlclose(sdk_);
    fs::remove_all(dir_);
  }

  // The card photo as the reader's decoder leaves it: 102 x 126 BMP.
  std::string card(const std::string& name) {
    cv::Mat small;
    cv::resize(cv::imread(std::string(ZQ_DEMO_DIR) + "/cards/" + name, cv::IMREAD_COLOR), small, cv::Size(102, 126), 0,
               0, cv::INTER_AREA);
    const std::string path = (dir_ / "zp.bmp").string();
    cv::imwrite(path, small);
    return path;
  }
  std::vector<Report> identify(const std::string& photo, int timeout, Clock::time_point& started) {
    {
      std::lock_guard lock(gMutex);
      gReports.clear();
      gLivePhoto = (dir_ / "live.jpg").string();
    }
    fs::remove(gLivePhoto);
    started = Clock::now();
    EXPECT_EQ(ZQFIStartIdentifyThread_(photo.c_str(), 0.7f, 0, 0, timeout, gLivePhoto.c_str(), onResult), 1);
    const auto until = started + std::chrono::seconds(timeout + 10);
    while (Clock::now() < until) {
      {
        std::lock_guard lock(gMutex);
        if (!gReports.empty() && gReports.back().state != 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(gMutex);
    return gReports;
  }

  fs::path dir_;
  void* sdk_ = nullptr;
  decltype(&::InitDllForFI) InitDllForFI_;
  decltype(&::BeginVideo) BeginVideo_;
  decltype(&::UnInitDll) UnInitDll_;
  decltype(&::ZQFICreate) ZQFICreate_;
  decltype(&::ZQFIDetectFace) ZQFIDetectFace_;
  decltype(&::ZQFIStopDetectFace) ZQFIStopDetectFace_;
  decltype(&::ZQFIStartIdentifyThread) ZQFIStartIdentifyThread_;
  decltype(&::ZQFIRelease) ZQFIRelease_;
};

TEST_F(SdkIdentify, DemoHolderPassesAndTheSecondPersonFailsAtTheTimeOut) {
  ASSERT_EQ(InitDllForFI_(2), 1);
  ASSERT_EQ(BeginVideo_(2, 0, 0), 1);  // no window: frames still reach the engine
  const int created = ZQFICreate_(2);
  ASSERT_TRUE(created == 1 || created == -4 || created == -5) << created;
  ASSERT_EQ(ZQFIDetectFace_(2, 1, 0), 1);

  Clock::time_point started;
  auto r = identify(card("holder.jpg"), 5, started);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().state, 1);
  EXPECT_GE(r.back().similarity, 0.55f);
  EXPECT_TRUE(r.back().photoThere);
  const auto passMs = std::chrono::duration_cast<std::chrono::milliseconds>(r.back().at - started).count();
  RecordProperty("holder_pass_ms", static_cast<int>(passMs));

  r = identify(card("second.jpg"), 1, started);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().state, -1);
  EXPECT_GE(r.back().similarity, 0.f);
  EXPECT_LT(r.back().similarity, 0.55f);
  EXPECT_TRUE(r.back().photoThere);
  EXPECT_GE(r.back().at - started, std::chrono::seconds(1));
  int finals = 0;
  for (const auto& x : r) finals += x.state != 0;
  EXPECT_EQ(finals, 1);

  EXPECT_EQ(ZQFIStopDetectFace_(2), 1);
  EXPECT_EQ(ZQFIRelease_(), 1);
  EXPECT_EQ(ZQFIRelease_(), 0);
  UnInitDll_(2);
}

}  // namespace
