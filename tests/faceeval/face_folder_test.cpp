// The folder run against the engine as a verification drives it: each card
// photo and capture goes through an identification (the capture handed in
// as the preview's frames), and the tool's distances and counts must be
// what those identifications report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "tools/zqfaceeval/error_rates.h"
#include "tools/zqfaceeval/face_folder.h"

namespace zq::faceeval {
namespace {

namespace fs = std::filesystem;

std::atomic<float> gSimilarity{0};
std::atomic<int> gState{0};
void onResult(float similarity, float, float, int state) {
  if (state == 0) return;
  gSimilarity = similarity;
  gState = state;
}

class FaceFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    modelDir_ = std::string(std::getenv("ZQ_STAGE_DIR")) + "/models";
    int code = 0;
    engine_ = analysis::FaceEngine::create(modelDir_, code);
    ASSERT_EQ(code, analysis::kFaceEngineReady);
  }
  static void TearDownTestSuite() {
    analysis::Identifier::instance().shutdown();
    engine_.reset();
  }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zq-faceeval-folder-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static cv::Mat demo(const std::string& name) {
    return cv::imread(std::string(ZQ_DEMO_DIR) + "/" + name, cv::IMREAD_COLOR);
  }
  // A portrait as the card reader's decoder leaves it: 102 x 126.
  static cv::Mat card(const std::string& name) {
    cv::Mat small;
    cv::resize(demo("cards/" + name), small, cv::Size(102, 126), 0, 0, cv::INTER_AREA);
    return small;
  }
  // A portrait in a 640 x 480 counter frame.
  static cv::Mat framed(const cv::Mat& portrait) {
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(170, 170, 170)), scaled;
    const double k = 400.0 / portrait.rows;
    cv::resize(portrait, scaled, cv::Size(), k, k, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2, 40, scaled.cols, scaled.rows)));
    return frame;
  }
  void put(const std::string& relative, const cv::Mat& picture) {
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(cv::imwrite((root_ / relative).string(), picture)) << relative;
  }

  // One identification with liveness off and threshold 0: it passes on the
  // first frame with a face and reports that frame's similarity, or fails at
  // the time-out with the code of what was missing.
  static float identify(const std::string& cardPath, const cv::Mat& frame) {
    gState = 0;
    analysis::IdentifyRequest request;
    request.cardPhoto = cardPath;
    request.threshold = 0.f;
    request.timeoutSeconds = 1;
    request.callback = onResult;
    EXPECT_EQ(analysis::Identifier::instance().start(engine_, request), 1);
    while (gState == 0) {
      cv::Mat shown = frame.clone();
      engine_->onFrame(shown, 0, 0, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return gSimilarity;
  }

  static inline std::string modelDir_;
  static inline std::shared_ptr<analysis::FaceEngine> engine_;
  fs::path root_;
};

TEST_F(FaceFolder, DistancesAndCountsAreThoseOfTheEngineIdentifying) {
  cv::Mat mirrored;
  cv::flip(demo("face.png"), mirrored, 1);
  put("holder/card/zp.bmp", card("holder.jpg"));
  put("holder/live/scene.png", demo("face.png"));
  put("holder/live/print.jpg", demo("face-photo.png"));
  put("holder/live/mirrored.png", mirrored);
  put("second/card/zp.bmp", card("second.jpg"));
  put("second/live/frame.png", framed(demo("cards/second.jpg")));
  put("second/live/.hidden.png", demo("face.png"));     // not taken
  std::ofstream(root_ / "second/live/notes.txt") << "x";  // not a picture
  cv::Mat wall(480, 640, CV_8UC3);
  for (int y = 0; y < wall.rows; ++y) wall.row(y).setTo(cv::Scalar(90 + y / 8, 110, 120));
  put("passer-by/live/wall.png", wall);  // no face: a capture without one
  fs::create_directories(root_ / "nobody/card");           // nothing: left out

  std::vector<std::string> problems;
  auto people = readEvaluationFolder(root_.string(), problems);
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].name, "holder");
  EXPECT_EQ(people[1].name, "passer-by");
  EXPECT_EQ(people[2].live.size(), 1u);
  ASSERT_EQ(problems.size(), 2u);  // nobody left out, passer-by without a card photo

  const FolderEvaluation ev = evaluateFolder(people, loadFaceModels(modelDir_));
  ASSERT_EQ(ev.cards.size(), 2u);
  ASSERT_EQ(ev.captures.size(), 5u);
  ASSERT_EQ(ev.attempts.size(), 6u);  // 2 card photos x 3 people with captures

  // Each card photo against each capture through an identification.
  std::map<std::pair<int, int>, float> engineSimilarity;
  for (int c = 0; c < int(ev.cards.size()); ++c)
    for (int l = 0; l < int(ev.captures.size()); ++l) {
      SCOPED_TRACE(ev.cards[c].path + " / " + ev.captures[l].path);
      const float s = identify(ev.cards[c].path, analysis::readPhoto(ev.captures[l].path));
      EXPECT_EQ(s >= 0, ev.captures[l].usable) << s;
      if (s >= 0) engineSimilarity[{c, l}] = s;
    }
  for (const auto& c : ev.captures) EXPECT_EQ(c.usable, c.path.find("wall") == std::string::npos) << c.path;

  for (const auto& single : ev.singles)
    EXPECT_EQ(analysis::similarityFromDistance(single.distance), (engineSimilarity[{single.card, single.capture}]));

  // An attempt is the best of its person's captures, as over a verification's frames.
  std::vector<float> genuine, impostor;
  for (const auto& a : ev.attempts) {
    float best = -1;
    for (const auto& [key, s] : engineSimilarity)
      if (key.first == a.card && ev.captures[key.second].person == a.livePerson) best = std::max(best, s);
    (a.genuine ? genuine : impostor).push_back(best);
    if (best < 0) {
      EXPECT_FALSE(std::isfinite(a.distance)) << "no face seen: no distance";
    }
  }
  const auto rates = ratesBySetting(ev.genuineDistances(), ev.impostorDistances());
  for (int s = kFirstSetting; s <= kLastSetting; ++s) {
    const float t = engineThreshold(s);
    size_t fr = 0, fa = 0;
    for (float v : genuine) fr += !(v >= 0 && v >= t);
    for (float v : impostor) fa += v >= 0 && v >= t;
    EXPECT_EQ(rates[s - 1].falseRejects, fr) << "setting " << s;
    EXPECT_EQ(rates[s - 1].falseAccepts, fa) << "setting " << s;
  }
  // The demo holder passes at the shipped setting and the second person is
  // told apart from her.
  EXPECT_EQ(rates[70 - 1].genuineAttempts, 2u);
  EXPECT_EQ(rates[70 - 1].falseRejects, 0u);
  EXPECT_EQ(rates[70 - 1].falseAccepts, 0u);
}

TEST_F(FaceFolder, AFolderThatIsNoFolderIsAnError) {
  std::vector<std::string> problems;
  EXPECT_THROW(readEvaluationFolder((root_ / "missing").string(), problems), std::runtime_error);
}

}  // namespace
}  // namespace zq::faceeval
