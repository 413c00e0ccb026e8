// The attack evaluation through the SDK with recorded clips played as
// cameras (the built-in example on the virtual scenes: liveness_scenes_test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/faceeval/liveness_fixture.h"
#include "tools/zqfaceeval/liveness_eval.h"

namespace zq::faceeval {
namespace {

namespace fs = std::filesystem;

class LivenessEval : public testing::LivenessFixture {
 protected:
  LivenessEval() : LivenessFixture("zq-faceeval-liveness") {}
};

// Recorded clips through the description cameras: a swaying face passes the
// colour check and a still print fails it; files are found by the layout,
// whatever their names hold.
TEST_F(LivenessEval, RecordedClipsPlayedAsCameras) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  cv::Mat scene = cv::imread(std::string(ZQ_DEMO_DIR) + "/face.png", cv::IMREAD_COLOR), small;
  ASSERT_FALSE(scene.empty());
  cv::resize(scene, small, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  for (int i = 0; i < 30; ++i) {
    // One round of a slow sway, as the live scene moves.
    const double a = 2 * M_PI * i / 30;
    const cv::Matx23d shift(1, 0, 8 * std::sin(a), 0, 1, 5 * std::cos(a));
    cv::Mat moved;
    cv::warpAffine(small, moved, shift, small.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.png", i);
    ASSERT_TRUE(cv::imwrite((frames / name).string(), moved));
  }
  const fs::path clips = dir_ / "clips";
  fs::create_directories(clips / "bona-fide");
  fs::create_directories(clips / "print");
  const std::string encode = " ! pngdec ! videoconvert ! x264enc ! mp4mux ! filesink location=";
  ASSERT_EQ(std::system(("gst-launch-1.0 -q multifilesrc location=" + (frames / "f%03d.png").string() +
                         " index=0 stop-index=29 caps=image/png,framerate=30/1" + encode + "'" +
                         (clips / "bona-fide" / "person 1;@x.mp4").string() + "'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("gst-launch-1.0 -q filesrc location=" + std::string(ZQ_DEMO_DIR) +
                         "/face-photo.png ! pngdec ! imagefreeze num-buffers=60 ! video/x-raw,framerate=30/1 ! "
                         "videoconvert ! x264enc ! mp4mux ! filesink location=" + (clips / "print" / "still.mp4").string())
                            .c_str()),
            0);
  std::ofstream(clips / "print" / "orphan.ir.mp4") << "x";

  std::vector<std::string> problems;
  const auto kinds = readClipFolder(clips.string(), problems);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_TRUE(kinds[0].bonaFide);
  ASSERT_EQ(problems.size(), 1u) << "the infrared clip without its colour clip";

  run_.mode = 2;
  const auto results = runPresentations(kinds, run_);
  const auto& live = only(results, kBonaFideFolder);
  ASSERT_TRUE(live.ran) << live.problem;
  EXPECT_TRUE(live.accepted);
  const auto& print = only(results, "print");
  ASSERT_TRUE(print.ran) << print.problem;
  EXPECT_FALSE(print.accepted);
  EXPECT_TRUE(print.faceSeen);

  // The infrared check needs the infrared recording: not run, and said so.
  run_.mode = 1;
  const auto withInfrared = runPresentations(kinds, run_);
  EXPECT_FALSE(only(withInfrared, "print").ran);
  EXPECT_FALSE(only(withInfrared, "print").problem.empty());
}

TEST(LivenessEvalCamera, OnlyPlainPathsBecomeADescription) {
  EXPECT_EQ(clipCamera("/tmp/zqfaceeval-Ab12/clip-3.mp4"), "filesrc location=/tmp/zqfaceeval-Ab12/clip-3.mp4 ! decodebin");
  for (const char* bad : {"/tmp/a b.mp4", "/tmp/a;b.mp4", "/tmp/a@b.mp4", "/tmp/a\".mp4", "/tmp/a!b.mp4"})
    EXPECT_EQ(clipCamera(bad), "") << bad;
}

}  // namespace
}  // namespace zq::faceeval
