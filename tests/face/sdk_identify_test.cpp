// The whole path as an integrator drives it: the staged libZQscan.so with the
// staged engine beside it, the `face` virtual camera (the demo card holder)
// on slot 2, the overlay on, and an identification per card photo.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

// Time-outs of an identification that passes (the holder is found well
// before) and of one that fails at it, and how long past its time-out the
// final report may come (the engine warms up before its clock starts).
// ThreadSanitizer slows our frame path several times over, more on a loaded
// machine: there the holder gets far longer to be found, and a failing
// identification long enough to see the face in every scene.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZQ_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(ZQ_UNDER_TSAN)
constexpr int kPassSeconds = 30, kFailSeconds = 4, kGraceSeconds = 60;
#else
constexpr int kPassSeconds = 5, kFailSeconds = 1, kGraceSeconds = 10;
#endif

struct Report {
  float similarity, colour, infrared;
  int state;
  bool photoThere;
  Clock::time_point at;
};
std::mutex gMutex;
std::vector<Report> gReports;
std::string gLivePhoto;

void onResult(float s, float colour, float infrared, int state) {
  std::lock_guard lock(gMutex);
  gReports.push_back({s, colour, infrared, state, fs::exists(gLivePhoto), Clock::now()});
}

class SdkIdentify : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zq-sdk-identify-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    setenv("ZQSCAN_VIRTUAL_CAMERAS", "face", 1);
    // Kept loaded after dlclose: libraries it pulls in allocate once at load,
    // which a leak checker would report as lost once they were unloaded.
    sdk_ = dlopen((std::string(std::getenv("ZQ_STAGE_DIR")) + "/libZQscan.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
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
  std::vector<Report> identify(const std::string& photo, int timeout, Clock::time_point& started, int mode = 0) {
    {
      std::lock_guard lock(gMutex);
      gReports.clear();
      gLivePhoto = (dir_ / "live.jpg").string();
    }
    fs::remove(gLivePhoto);
    started = Clock::now();
    EXPECT_EQ(ZQFIStartIdentifyThread_(photo.c_str(), 0.7f, 0, mode, timeout, gLivePhoto.c_str(), onResult), 1);
    const auto until = started + std::chrono::seconds(timeout + kGraceSeconds);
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
  ASSERT_EQ(created, 1);
  ASSERT_EQ(ZQFIDetectFace_(2, 1, 0), 1);

  Clock::time_point started;
  auto r = identify(card("holder.jpg"), kPassSeconds, started);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().state, 1);
  EXPECT_GE(r.back().similarity, 0.55f);
  EXPECT_TRUE(r.back().photoThere);
  const auto passMs = std::chrono::duration_cast<std::chrono::milliseconds>(r.back().at - started).count();
  RecordProperty("holder_pass_ms", static_cast<int>(passMs));

  r = identify(card("second.jpg"), kFailSeconds, started);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().state, -1);
  EXPECT_GE(r.back().similarity, 0.f);
  EXPECT_LT(r.back().similarity, 0.55f);
  EXPECT_TRUE(r.back().photoThere);
  EXPECT_GE(r.back().at - started, std::chrono::seconds(kFailSeconds));
  int finals = 0;
  for (const auto& x : r) finals += x.state != 0;
  EXPECT_EQ(finals, 1);

  EXPECT_EQ(ZQFIStopDetectFace_(2), 1);
  EXPECT_EQ(ZQFIRelease_(), 1);
  EXPECT_EQ(ZQFIRelease_(), 0);
  UnInitDll_(2);
}

// Liveness as the operator program asks for it (colour camera on slot 2 with
// overlay parameters 1, 0; infrared camera on slot 3 with 1, 1): the holder
// in front of the swaying `face` and `infrared` cameras passes with the
// colour check and with both; the holder's photo print held still fails the
// colour check, and an infrared camera facing a screen that replays her
// fails the infrared check, both at the time-out with a low score.
TEST_F(SdkIdentify, LivenessPassesTheLiveHolderAndFailsAStillPrintOrAScreen) {
  struct Case {
    int mode;
    bool passes;
  };
  struct Scene {
    const char* cameras;  // slot 2 takes the second, slot 3 the third
    std::vector<Case> cases;
  };
  for (const Scene& scene : {Scene{"document;face;infrared", {{2, true}, {1, true}}},
                             Scene{"document;face-photo;infrared-screen", {{2, false}, {3, false}}}}) {
    SCOPED_TRACE(scene.cameras);
    setenv("ZQSCAN_VIRTUAL_CAMERAS", scene.cameras, 1);
    ASSERT_EQ(InitDllForFI_(2), 1);
    ASSERT_EQ(BeginVideo_(2, 0, 0), 1);
    ASSERT_EQ(InitDllForFI_(3), 1);
    ASSERT_EQ(BeginVideo_(3, 0, 0), 1);
    ASSERT_EQ(ZQFICreate_(2), 1);
    ASSERT_EQ(ZQFIDetectFace_(2, 1, 0), 1);
    ASSERT_EQ(ZQFIDetectFace_(3, 1, 1), 1);
    for (const Case& c : scene.cases) {
      SCOPED_TRACE(c.mode);
      Clock::time_point started;
      const auto r = identify(card("holder.jpg"), c.passes ? kPassSeconds : kFailSeconds, started, c.mode);
      ASSERT_FALSE(r.empty());
      const Report& last = r.back();
      const bool colourOn = c.mode == 1 || c.mode == 2, infraredOn = c.mode == 1 || c.mode == 3;
      EXPECT_EQ(last.colour == -1.f, !colourOn) << last.colour;
      EXPECT_EQ(last.infrared == -1.f, !infraredOn) << last.infrared;
      EXPECT_GE(last.similarity, 0.f) << "the holder's face is seen in every scene";
      if (c.passes) {
        EXPECT_EQ(last.state, 1);
        EXPECT_GE(last.similarity, 0.55f);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(last.at - started).count();
        RecordProperty("live_pass_ms_mode" + std::to_string(c.mode), static_cast<int>(ms));
        std::printf("mode %d: passed in %lld ms (colour %.2f, infrared %.2f)\n", c.mode,
                    static_cast<long long>(ms), last.colour, last.infrared);
      } else {
        EXPECT_EQ(last.state, -1);
        EXPECT_GE(last.at - started, std::chrono::seconds(kFailSeconds)) << "fails at the time-out";
        std::printf("mode %d: failed (similarity %.2f, colour %.2f, infrared %.2f)\n", c.mode, last.similarity,
                    last.colour, last.infrared);
        EXPECT_TRUE(!colourOn || (last.colour >= 0 && last.colour < 0.2f)) << last.colour;
        EXPECT_TRUE(!infraredOn || (last.infrared >= 0 && last.infrared < 0.2f)) << last.infrared;
      }
    }
    ZQFIStopDetectFace_(2);
    ZQFIStopDetectFace_(3);
    EXPECT_EQ(ZQFIRelease_(), 1);
    UnInitDll_(3);
    UnInitDll_(2);
  }
}

}  // namespace
