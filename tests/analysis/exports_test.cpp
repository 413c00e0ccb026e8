// The staged libDIImageMgr.so through its C exports, loaded as the SDK loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "devices/analysis/di_image_mgr.h"
#include "devices/analysis/frame_ops.h"
#include "tests/analysis/synthetic_scene.h"

namespace zq::analysis {
namespace {

const std::set<std::string> kExports = {
    "DIInit", "DIUnit", "DIImageProc3", "DIImageProcMultiBox", "DIImageProcFaceBox", "DIImageGetPoint",
    "DIImageGetPointMultiBox", "DIImageGetPointFromFile", "ImageProc", "FIEFCreate", "FIEFDrawFacePos",
    "FIEFStartIdentifyThread", "FIEFPhotoCompare", "FIEFRelease"};

std::string libraryPath() { return std::string(std::getenv("ZQ_STAGE_DIR")) + "/libDIImageMgr.so"; }

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
#define ZQ_BIND(name) name##_ = reinterpret_cast<decltype(&::name)>(dlsym(lib_, #name))
    ZQ_BIND(DIInit);
    ZQ_BIND(DIUnit);
    ZQ_BIND(DIImageProc3);
    ZQ_BIND(DIImageProcMultiBox);
    ZQ_BIND(DIImageProcFaceBox);
    ZQ_BIND(DIImageGetPoint);
    ZQ_BIND(DIImageGetPointMultiBox);
    ZQ_BIND(FIEFCreate);
    ZQ_BIND(FIEFDrawFacePos);
    ZQ_BIND(FIEFStartIdentifyThread);
    ZQ_BIND(FIEFPhotoCompare);
    ZQ_BIND(FIEFRelease);
#undef ZQ_BIND
    DIInit_();
  }
  void TearDown() override {
    if (!lib_) return;
    DIUnit_();
    FIEFRelease_();
    dlclose(lib_);
  }

  // The picture as the SDK hands it over: bottom-up rows padded to 4 bytes.
  static std::vector<uint8_t> toFrame(const cv::Mat& bgr) {
    std::vector<uint8_t> f(static_cast<size_t>(rowStride(bgr.cols)) * bgr.rows);
    cv::Mat view(bgr.rows, bgr.cols, CV_8UC3, f.data(), rowStride(bgr.cols));
    cv::flip(bgr, view, 0);
    return f;
  }
  static cv::Mat fromFrame(std::vector<uint8_t>& f, cv::Size size) {
    cv::Mat shown;
    cv::flip(cv::Mat(size.height, size.width, CV_8UC3, f.data(), rowStride(size.width)), shown, 0);
    return shown;
  }

  void* lib_ = nullptr;
  decltype(&::DIInit) DIInit_;
  decltype(&::DIUnit) DIUnit_;
  decltype(&::DIImageProc3) DIImageProc3_;
  decltype(&::DIImageProcMultiBox) DIImageProcMultiBox_;
  decltype(&::DIImageProcFaceBox) DIImageProcFaceBox_;
  decltype(&::DIImageGetPoint) DIImageGetPoint_;
  decltype(&::DIImageGetPointMultiBox) DIImageGetPointMultiBox_;
  decltype(&::FIEFCreate) FIEFCreate_;
  decltype(&::FIEFDrawFacePos) FIEFDrawFacePos_;
  decltype(&::FIEFStartIdentifyThread) FIEFStartIdentifyThread_;
  decltype(&::FIEFPhotoCompare) FIEFPhotoCompare_;
  decltype(&::FIEFRelease) FIEFRelease_;
};

TEST(EngineExports, ExactlyTheEngineFunctionsAreExported) {
  void* lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  dlclose(lib);
  FILE* p = popen(("nm -D --defined-only " + libraryPath()).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char type = 0;
    char name[400] = {};
    if (sscanf(line, "%*s %c %399s", &type, name) != 2 || type != 'T') continue;
    EXPECT_TRUE(kExports.count(name)) << "unexpected export " << name;
  }
  pclose(p);
}

TEST_F(Engine, SingleBoxIsReportedInTheShownPictureForEveryRotation) {
  std::mt19937 rng(5);
  const auto scene = testing::pageScene({1280, 720}, rng);
  for (int rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    auto frame = toFrame(scene.bgr);
    int result = -1;
    ASSERT_EQ(DIImageProc3_(frame.data(), int(frame.size()), 24, 1280, 720, frame.data(), &result, 1, rotation, 0, 0,
                            0, 0, 5),
              1);
    EXPECT_EQ(result, 1);
    int x[4], y[4];
    double angle = 99;
    ASSERT_EQ(DIImageGetPoint_(&x[0], &y[0], &x[1], &y[1], &x[2], &y[2], &x[3], &y[3], &angle), 1);
    // Each true corner, carried into the shown picture, has a reported corner near it.
    const cv::Size shown = shownSize(1280, 720, rotation);
    for (const auto& truth : scene.corners[0]) {
      const cv::Point2f t = framePointToShown(truth, 1280, 720, rotation);
      double best = 1e9;
      for (int i = 0; i < 4; ++i) best = std::min(best, cv::norm(cv::Point2f(float(x[i]), float(y[i])) - t));
      EXPECT_LT(best, 0.02 * std::hypot(shown.width, shown.height));
    }
    EXPECT_GE(angle, -45);
    EXPECT_LT(angle, 45);
    // The green outline is in the written-back picture, which has the shown size.
    const cv::Mat out = fromFrame(frame, shown);
    const cv::Vec3b at = out.at<cv::Vec3b>(y[0], x[0]);
    EXPECT_EQ(at, cv::Vec3b(0, 255, 0));
  }
}

TEST_F(Engine, SelectorsTwoAndThreeTurnTheFrameAndDrawOnlyTheRegion) {
  std::mt19937 rng(6);
  const cv::Mat desk = testing::makeDesk({640, 480}, rng);
  auto frame = toFrame(desk);
  int result = -1;
  ASSERT_EQ(DIImageProc3_(frame.data(), int(frame.size()), 24, 640, 480, frame.data(), &result, 2, 3, 0, 0, 0, 0, 3), 1);
  cv::Mat turned;
  cv::rotate(desk, turned, cv::ROTATE_180);
  EXPECT_EQ(cv::norm(fromFrame(frame, {640, 480}), turned, cv::NORM_INF), 0);
  EXPECT_EQ(result, 0);

  // Region x 100..300, y 150..250 counted from the bottom: rows 230..330 from the top.
  frame = toFrame(desk);
  ASSERT_EQ(DIImageProc3_(frame.data(), int(frame.size()), 24, 640, 480, frame.data(), &result, 3, 0, 100, 300, 150,
                          250, 3),
            1);
  const cv::Mat out = fromFrame(frame, {640, 480});
  EXPECT_EQ(out.at<cv::Vec3b>(230, 200), cv::Vec3b(0, 200, 255));
  EXPECT_EQ(out.at<cv::Vec3b>(330, 200), cv::Vec3b(0, 200, 255));
  EXPECT_EQ(out.at<cv::Vec3b>(280, 100), cv::Vec3b(0, 200, 255));
  EXPECT_EQ(out.at<cv::Vec3b>(280, 200), desk.at<cv::Vec3b>(280, 200));

  // Nothing to draw or turn (an empty region), into another buffer: the
  // frame exactly as it came.
  frame = toFrame(desk);
  std::vector<uint8_t> shown(frame.size(), 0);
  for (int selector : {2, 3}) {
    std::fill(shown.begin(), shown.end(), 0);
    ASSERT_EQ(DIImageProc3_(frame.data(), int(frame.size()), 24, 640, 480, shown.data(), &result, selector, 0, 0, 0,
                            0, 0, 3),
              1);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), shown.begin())) << "selector " << selector;
  }

  // A frame larger than its buffer is refused and left alone.
  auto copy = frame;
  EXPECT_EQ(DIImageProc3_(frame.data(), int(frame.size()) - 1, 24, 640, 480, frame.data(), &result, 1, 0, 0, 0, 0, 0,
                          3),
            0);
  EXPECT_EQ(copy, frame);
}

TEST_F(Engine, MultiBoxReportsEachCardWithItsAngleInRadians) {
  std::mt19937 rng(8);
  const auto scene = testing::cardsScene({1920, 1080}, 3, rng);
  auto frame = toFrame(scene.bgr);
  EXPECT_EQ(DIImageProcMultiBox_(frame.data(), int(frame.size()), 1920, 1080, 1, 0, 9), 3);
  int xs[40] = {}, ys[40] = {};
  double angles[10] = {};
  ASSERT_EQ(DIImageGetPointMultiBox_(xs, ys, angles, 10), 3);
  for (int i = 0; i < 3; ++i) EXPECT_LT(std::abs(angles[i]), M_PI / 4 + 1e-9);
  EXPECT_EQ(DIImageGetPointMultiBox_(xs, ys, angles, 2), 2);  // never more than asked

  // The face box of crop mode 6 is drawn beside the card boxes.
  frame = toFrame(scene.bgr);
  EXPECT_EQ(DIImageProcFaceBox_(frame.data(), int(frame.size()), 1920, 1080, 1, 0, 3, 50, 60, 250, 300), 3);
  EXPECT_EQ(fromFrame(frame, {1920, 1080}).at<cv::Vec3b>(60, 150), cv::Vec3b(0, 255, 0));
}

TEST_F(Engine, NoBoxReadsAllZero) {
  std::mt19937 rng(9);
  auto frame = toFrame(testing::makeDesk({640, 480}, rng));
  int x[4] = {7, 7, 7, 7}, y[4] = {7, 7, 7, 7};
  double angle = 7;
  for (int i = 0; i <= 4; ++i)  // a found box is held for a few missed frames only
    DIImageProc3_(frame.data(), int(frame.size()), 24, 640, 480, frame.data(), nullptr, 1, 0, 0, 0, 0, 0, 3);
  EXPECT_EQ(DIImageGetPoint_(&x[0], &y[0], &x[1], &y[1], &x[2], &y[2], &x[3], &y[3], &angle), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i] | y[i], 0);
  EXPECT_EQ(angle, 0);
}

TEST_F(Engine, FaceEngineCodesOverlayAndIdentificationLifetime) {
  // No models: the detector part fails to start.
  const auto empty = std::filesystem::temp_directory_path() / ("zq_nomodels_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  setenv("ZQ_ANALYSIS_MODEL_DIR", empty.c_str(), 1);
  EXPECT_EQ(FIEFCreate_(2), 0);
  unsetenv("ZQ_ANALYSIS_MODEL_DIR");
  std::filesystem::remove_all(empty);

  const cv::Mat photo = cv::imread(std::string(ZQ_FACE_API_DIR) + "/demo/sample2.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  const cv::Mat picture = photo(cv::Rect(1200, 100, 640, 480)).clone();
  // Without an engine the frame is only turned (a quarter left: 480 x 640).
  auto frame = toFrame(picture);
  int drawn = -1;
  ASSERT_EQ(FIEFDrawFacePos_(frame.data(), int(frame.size()), 24, 640, 480, frame.data(), &drawn, 1, 3, 1, 0), 1);
  cv::Mat left;
  cv::rotate(picture, left, cv::ROTATE_90_COUNTERCLOCKWISE);
  EXPECT_EQ(cv::norm(fromFrame(frame, {480, 640}), left, cv::NORM_INF), 0);

  // The staged models: comparison and liveness ready.
  ASSERT_EQ(FIEFCreate_(2), 1);
  EXPECT_EQ(FIEFCreate_(2), 1);  // a second create keeps the engine
  for (int i = 0; i < 500 && drawn < 1; ++i) {
    frame = toFrame(picture);
    FIEFDrawFacePos_(frame.data(), int(frame.size()), 24, 640, 480, frame.data(), &drawn, 0, 3, 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(drawn, 1);
  {
    // Upright frames are drawn in their own bottom-up rows: the box sits on
    // the face of the picture as shown (about (340, 200)), not mirrored.
    cv::Mat diff, mask;
    cv::absdiff(fromFrame(frame, {640, 480}), picture, diff);
    cv::cvtColor(diff, mask, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> changed;
    cv::findNonZero(mask, changed);
    ASSERT_FALSE(changed.empty());
    const cv::Rect box = cv::boundingRect(changed);
    EXPECT_NEAR(box.x + box.width / 2, 340, 40);
    EXPECT_NEAR(box.y + box.height / 2, 200, 40);
  }

  // An identification runs on its own thread; FIEFRelease during one returns
  // after its one final report (failed), so nothing calls back afterwards.
  static std::atomic<int> calls{0}, finals{0}, lastState{0};
  auto callback = [](float, float, float, int state) {
    calls++;
    if (state != 0) finals++, lastState = state;
  };
  const std::string card = std::string(ZQ_DEMO_DIR) + "/cards/second.jpg";
  EXPECT_EQ(FIEFStartIdentifyThread_(card.c_str(), 0.55f, 0, 0, 30, "", nullptr), 0) << "no callback";
  ASSERT_EQ(FIEFStartIdentifyThread_(card.c_str(), 0.55f, 0, 0, 30, "", callback), 1);
  EXPECT_EQ(FIEFStartIdentifyThread_(card.c_str(), 0.55f, 0, 0, 30, "", callback), 0) << "one at a time";
  for (int i = 0; i < 10; ++i) {
    frame = toFrame(picture);
    FIEFDrawFacePos_(frame.data(), int(frame.size()), 24, 640, 480, frame.data(), &drawn, 0, 3, 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(FIEFPhotoCompare_(1, 2, 3, 4), 0);
  EXPECT_EQ(FIEFRelease_(), 1);
  EXPECT_EQ(finals.load(), 1);
  EXPECT_EQ(lastState.load(), -1);
  const int seen = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), seen);
  // Released: nothing starts until the next FIEFCreate.
  EXPECT_EQ(FIEFStartIdentifyThread_(card.c_str(), 0.55f, 0, 0, 30, "", callback), 0);
}

}  // namespace
}  // namespace zq::analysis
