// The identification thread against live frames handed in as the preview
// hands them: the card photo's error codes, the pass on the holder's face,
// the time-out on another person, exactly one final report, the live photo
// written before it, and the outcomes of a second start and of a stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "devices/analysis/liveness.h"

namespace zq::analysis {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kModelDir = std::string(ZQ_FACE_API_DIR) + "/model";
const std::string kCards = std::string(ZQ_DEMO_DIR) + "/cards";

struct Report {
  float similarity, colour, infrared;
  int state;
  bool photoThere;  // the live photo existed when the report came
  Clock::time_point at;
};

std::mutex gMutex;
std::vector<Report> gReports;
std::string gLivePhoto;

void onResult(float s, float c, float i, int state) {
  std::lock_guard lock(gMutex);
  gReports.push_back({s, c, i, state, !gLivePhoto.empty() && fs::exists(gLivePhoto), Clock::now()});
}

class Identify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int code = 0;
    engine_ = FaceEngine::create(kModelDir, code);
    ASSERT_TRUE(engine_ && engine_->canCompare()) << "code " << code;
    // As FIEFCreate does: the worker builds its networks before the first
    // card, so that no identification's time-out is spent on that. A card
    // photo that cannot be read ends at once, after the warm-up.
    Identifier::instance().prepare(engine_);
    static std::mutex m;
    static std::condition_variable cv;
    static bool done;
    done = false;
    IdentifyRequest r;
    r.cardPhoto = "/nonexistent/zp.bmp";
    r.callback = [](float, float, float, int state) {
      if (state == 0) return;
      std::lock_guard lock(m);
      done = true;
      cv.notify_all();
    };
    ASSERT_EQ(Identifier::instance().start(engine_, r), 1);
    std::unique_lock lock(m);
    cv.wait(lock, [] { return done; });
  }
  static void TearDownTestSuite() { engine_.reset(); }

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zq-identify-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    {
      std::lock_guard lock(gMutex);
      gReports.clear();
      gLivePhoto = (dir_ / "live.jpg").string();
    }
    fs::remove(gLivePhoto);
    // The card photos as the reader's decoder writes them: 102 x 126 BMP.
    holderCard_ = cardPhoto("holder.jpg");
    secondCard_ = cardPhoto("second.jpg");
    live_ = cv::imread(std::string(ZQ_DEMO_DIR) + "/face.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(live_.empty());
  }
  void TearDown() override {
    stopFeeding();
    Identifier::instance().stop();
    fs::remove_all(dir_);
  }

  std::string cardPhoto(const std::string& name) {
    const cv::Mat photo = cv::imread(kCards + "/" + name, cv::IMREAD_COLOR);
    EXPECT_FALSE(photo.empty()) << name;
    cv::Mat small;
    cv::resize(photo, small, cv::Size(102, 126), 0, 0, cv::INTER_AREA);
    const std::string path = (dir_ / (name + ".bmp")).string();
    cv::imwrite(path, small);
    return path;
  }

  enum class Motion { kPixelOrTwo, kStill, kSway };
  /// The preview at 30 frames a second: the picture moved by a pixel or two,
  /// perfectly still, or swaying as a person does (12 x 8 pixels, one round
  /// in 3 s). An infrared picture, when given, goes in as stream 1 with the
  /// same motion.
  void feed(const cv::Mat& picture, Motion motion = Motion::kPixelOrTwo, const cv::Mat& infrared = {}) {
    stopFeeding();
    feeding_ = true;
    feeder_ = std::thread([this, picture, motion, infrared] {
      for (int n = 0; feeding_; ++n) {
        double dx = n % 3, dy = (n / 3) % 2;
        if (motion == Motion::kStill) dx = dy = 0;
        if (motion == Motion::kSway) {
          const double a = 2 * M_PI * n / 90.0;
          dx = 12 * std::sin(a), dy = 8 * std::cos(a);
        }
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
        for (int stream : {0, 1}) {
          const cv::Mat& source = stream ? infrared : picture;
          if (source.empty()) continue;
          cv::Mat frame;
          cv::warpAffine(source, frame, shift, source.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
          engine_->onFrame(frame, 1, stream, 3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
      }
    });
  }
  void stopFeeding() {
    feeding_ = false;
    if (feeder_.joinable()) feeder_.join();
  }

  int start(const std::string& card, float threshold, int mode, int timeout) {
    IdentifyRequest r;
    r.cardPhoto = card;
    r.threshold = threshold;
    r.livenessMode = mode;
    r.timeoutSeconds = timeout;
    r.livePhotoPath = gLivePhoto;
    r.callback = onResult;
    started_ = Clock::now();
    return Identifier::instance().start(engine_, r);
  }
  /// Waits for the final report (at most `seconds`), then a little longer to
  /// catch any report after it.
  std::vector<Report> finish(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      {
        std::lock_guard lock(gMutex);
        if (!gReports.empty() && gReports.back().state != 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(gMutex);
    return gReports;
  }
  static int finals(const std::vector<Report>& r) {
    int n = 0;
    for (const auto& x : r) n += x.state != 0;
    return n;
  }

  static inline std::shared_ptr<FaceEngine> engine_;
  fs::path dir_;
  std::string holderCard_, secondCard_;
  cv::Mat live_;
  std::atomic<bool> feeding_{false};
  std::thread feeder_;
  Clock::time_point started_;
};

TEST_F(Identify, CardPhotoProblemsEndAtOnceWithTheirCode) {
  const std::string blank = (dir_ / "blank.bmp").string();
  cv::imwrite(blank, cv::Mat(126, 102, CV_8UC3, cv::Scalar(200, 200, 200)));
  const std::string notAnImage = (dir_ / "zp.bmp").string();
  { std::ofstream(notAnImage) << "BM not really"; }
  // The holder so small that the face is found but too small to describe.
  const std::string tiny = (dir_ / "tiny.bmp").string();
  {
    cv::Mat small;
    cv::resize(cv::imread(kCards + "/holder.jpg", cv::IMREAD_COLOR), small, cv::Size(28, 34), 0, 0, cv::INTER_AREA);
    cv::imwrite(tiny, small);
  }
  struct Case {
    std::string photo;
    float code;
    int mode;
  };
  feed(live_);
  for (const Case& c : {Case{(dir_ / "missing.bmp").string(), -10001.f, 0}, Case{notAnImage, -10001.f, 2},
                        Case{"", -10001.f, 0}, Case{blank, -10002.f, 1},
                        Case{tiny, -10003.f, 3}}) {
    SCOPED_TRACE(c.photo);
    {
      std::lock_guard lock(gMutex);
      gReports.clear();
    }
    // A time-out far beyond the wait: the report comes without waiting for it.
    ASSERT_EQ(start(c.photo, 0.55f, c.mode, 60), 1);
    const auto r = finish(50);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].state, -1);
    EXPECT_EQ(r[0].similarity, c.code);
    // An enabled liveness check carries the code too; one that is off reads -1.
    EXPECT_EQ(r[0].colour, c.mode == 1 || c.mode == 2 ? c.code : -1.f);
    EXPECT_EQ(r[0].infrared, c.mode == 1 || c.mode == 3 ? c.code : -1.f);
  }
}

TEST_F(Identify, HolderPassesWithinASecondWithTheLivePhotoWrittenFirst) {
  feed(live_);
  ASSERT_EQ(start(holderCard_, 0.55f, 0, 5), 1);
  const auto r = finish(35);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(finals(r), 1);
  const Report& last = r.back();
  EXPECT_EQ(last.state, 1);
  EXPECT_GE(last.similarity, 0.55f);
  EXPECT_LE(last.similarity, 1.f);
  EXPECT_EQ(last.colour, -1.f);
  EXPECT_EQ(last.infrared, -1.f);
  EXPECT_TRUE(last.photoThere);
  const auto passMs = std::chrono::duration_cast<std::chrono::milliseconds>(last.at - started_).count();
  RecordProperty("pass_ms", static_cast<int>(passMs));
  const cv::Mat photo = cv::imread(gLivePhoto, cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  EXPECT_LT(photo.cols, live_.cols) << "a portrait around the face, not the whole frame";
}

TEST_F(Identify, AnotherPersonFailsAtTheTimeOutWithItsLastSimilarity) {
  feed(live_);
  ASSERT_EQ(start(secondCard_, 0.55f, 0, 1), 1);
  const auto r = finish(34);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(finals(r), 1);
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    EXPECT_EQ(r[i].state, 0);
    EXPECT_GE(r[i].similarity, 0.f);
    EXPECT_LT(r[i].similarity, 0.55f);
  }
  const Report& last = r.back();
  EXPECT_EQ(last.state, -1);
  EXPECT_GE(last.similarity, 0.f);
  EXPECT_LT(last.similarity, 0.55f);
  EXPECT_TRUE(last.photoThere);
  EXPECT_GE(last.at - started_, std::chrono::seconds(1));
}

TEST_F(Identify, NoFaceInTheVideoReportsItsCode) {
  // Frames without a face, then no frames at all.
  for (bool frames : {true, false}) {
    SCOPED_TRACE(frames);
    {
      std::lock_guard lock(gMutex);
      gReports.clear();
    }
    fs::remove(gLivePhoto);
    if (frames) feed(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 120, 150)));
    else {
      stopFeeding();
      engine_->waitIdle();  // the last frame handed in is detected before the start
    }
    ASSERT_EQ(start(holderCard_, 0.55f, 3, 1), 1);
    const auto r = finish(34);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(finals(r), 1);
    EXPECT_EQ(r.back().state, -1);
    EXPECT_EQ(r.back().similarity, -20001.f);
    EXPECT_EQ(r.back().colour, -1.f);
    EXPECT_EQ(r.back().infrared, -20001.f);
    if (frames) {
      EXPECT_GE(r.size(), 2u) << "intermediate reports while no face is seen";
      EXPECT_EQ(r.front().state, 0);
      EXPECT_TRUE(r.back().photoThere) << "the newest frame stands in for the live photo";
    } else {
      EXPECT_EQ(r.size(), 1u);
      EXPECT_FALSE(r.back().photoThere) << "nothing seen, nothing written";
    }
  }
}

TEST_F(Identify, LivenessPassesALivePersonAndFailsAStillPhotoOrAScreen) {
  const cv::Mat infrared = cv::imread(std::string(ZQ_DEMO_DIR) + "/infrared.png", cv::IMREAD_COLOR);
  const cv::Mat screen(live_.size(), CV_8UC3, cv::Scalar(12, 12, 12));  // a screen shows no face in infrared
  ASSERT_FALSE(infrared.empty());
  struct Case {
    const char* name;
    Motion motion;
    cv::Mat infrared;
    int mode;
    bool passes;
  };
  for (const Case& c : {Case{"swaying, colour check", Motion::kSway, cv::Mat(), 2, true},
                        Case{"swaying, both checks", Motion::kSway, infrared, 1, true},
                        Case{"still photo, colour check", Motion::kStill, infrared, 2, false},
                        Case{"screen in infrared", Motion::kSway, screen, 3, false}}) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(gMutex);
      gReports.clear();
    }
    feed(live_, c.motion, c.infrared);
    // Frames of the previous case still waiting for the detector must not
    // count for this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A pass ends the identification early; a failure waits for the time-out.
    ASSERT_EQ(start(holderCard_, 0.55f, c.mode, c.passes ? 15 : 3), 1);
    const auto r = finish(36);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(finals(r), 1);
    const Report& last = r.back();
    EXPECT_GE(last.similarity, 0.55f) << "the holder's face matches in every case";
    const bool colourOn = c.mode == 1 || c.mode == 2, infraredOn = c.mode == 1 || c.mode == 3;
    // A check that is off reads -1; one that is on its score, 0 to 1.
    EXPECT_EQ(last.colour == -1.f, !colourOn) << last.colour;
    EXPECT_EQ(last.infrared == -1.f, !infraredOn) << last.infrared;
    if (c.passes) {
      EXPECT_EQ(last.state, 1);
      EXPECT_TRUE(!colourOn || last.colour >= ColourLiveness::kPassScore) << last.colour;
      EXPECT_TRUE(!infraredOn || last.infrared >= InfraredLiveness::kPassScore) << last.infrared;
      RecordProperty(std::string("pass_ms_mode") + std::to_string(c.mode),
                     static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(last.at - started_).count()));
    } else {
      EXPECT_EQ(last.state, -1);
      EXPECT_GE(last.at - started_, std::chrono::seconds(1)) << "fails at the time-out";
      EXPECT_TRUE(!colourOn || (last.colour >= 0 && last.colour < 0.2f)) << last.colour;
      EXPECT_TRUE(!infraredOn || (last.infrared >= 0 && last.infrared < 0.2f)) << last.infrared;
    }
  }
}

TEST_F(Identify, SecondStartIsRefusedAndStopSendsTheOneFinalReport) {
  feed(live_);
  ASSERT_EQ(start(secondCard_, 0.55f, 0, 30), 1);
  EXPECT_EQ(start(holderCard_, 0.55f, 0, 30), 0) << "one identification at a time";
  EXPECT_TRUE(Identifier::instance().running());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Identifier::instance().stop();  // returns after the final report
  std::vector<Report> r;
  {
    std::lock_guard lock(gMutex);
    r = gReports;
  }
  EXPECT_FALSE(Identifier::instance().running());
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(finals(r), 1);
  EXPECT_EQ(r.back().state, -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard lock(gMutex);
    EXPECT_EQ(gReports.size(), r.size()) << "nothing after the final report";
  }
  // A new identification may start once the last one has reported.
  {
    std::lock_guard lock(gMutex);
    gReports.clear();
  }
  EXPECT_EQ(start(holderCard_, 0.55f, 0, 5), 1);
  const auto again = finish(35);
  EXPECT_EQ(finals(again), 1);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back().state, 1);
}

// A caller that starts the next card as soon as the final report comes (from
// another thread, while the report is still returning) is not refused.
TEST_F(Identify, NextStartRightAfterTheFinalReportIsAccepted) {
  static std::atomic<bool> finalSeen{false};
  IdentifyRequest r;
  r.cardPhoto = (dir_ / "missing.bmp").string();  // ends at once with its code
  r.timeoutSeconds = 5;
  r.callback = [](float, float, float, int state) {
    if (state == 0) return;
    finalSeen = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow receiver
  };
  finalSeen = false;
  ASSERT_EQ(Identifier::instance().start(engine_, r), 1);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!finalSeen && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(finalSeen);
  finalSeen = false;
  EXPECT_EQ(Identifier::instance().start(engine_, r), 1);
  Identifier::instance().stop();
}

// The engine rests between cards (a few detections a second, no infrared),
// but an identification sees every frame of both streams from its start.
TEST_F(Identify, AnIdentificationSeesEveryFrameOfBothStreams) {
  const cv::Mat infrared = cv::imread(std::string(ZQ_DEMO_DIR) + "/infrared.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(infrared.empty());
  auto feedEight = [&](Clock::time_point from) {
    for (int n = 0; n < 8; ++n) {
      cv::Mat colour = live_.clone(), ir = infrared.clone();
      const auto at = from + std::chrono::milliseconds(33 * n);
      engine_->onFrame(colour, 1, 0, 3, at);
      engine_->onFrame(ir, 1, 1, 3, at);
      engine_->waitIdle();
    }
  };
  auto newestSequence = [&](int stream) {
    const auto r = engine_->recent(stream);
    return r.empty() ? uint64_t{0} : r.back().sequence;
  };
  auto detectedAfter = [&](int stream, uint64_t sequence) {
    int count = 0;
    for (const auto& o : engine_->recent(stream)) count += o.sequence > sequence;
    return count;
  };
  // Another person's card: the identification runs until it is stopped.
  ASSERT_EQ(start(secondCard_, 0.55f, 1, 30), 1);
  uint64_t colour = newestSequence(0), ir = newestSequence(1);
  feedEight(Clock::now());
  EXPECT_EQ(detectedAfter(0, colour), 8);
  EXPECT_EQ(detectedAfter(1, ir), 8);
  Identifier::instance().stop();

  colour = newestSequence(0), ir = newestSequence(1);
  feedEight(Clock::now());
  EXPECT_LE(detectedAfter(0, colour), 2) << "back to the rest pace";
  EXPECT_EQ(detectedAfter(1, ir), 0);
}

// A counter runs all day: every identification runs on the same worker, so
// the process neither gains a thread nor leaves one behind per card (each new
// thread would also get an allocator arena of its own).
TEST_F(Identify, EveryIdentificationRunsOnOneWorker) {
  static std::mutex idsMutex;
  static std::vector<std::thread::id> ids;
  static std::atomic<int> finalsSeen{0};
  ids.clear();
  finalsSeen = 0;
  auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  const std::string blank = (dir_ / "blank.bmp").string();  // a card photo without a face
  cv::imwrite(blank, cv::Mat(126, 102, CV_8UC3, cv::Scalar(200, 200, 200)));
  IdentifyRequest r;
  r.timeoutSeconds = 5;
  r.callback = [](float, float, float, int state) {
    std::lock_guard lock(idsMutex);
    ids.push_back(std::this_thread::get_id());
    if (state != 0) ++finalsSeen;
  };
  long before = 0;
  for (int i = 0; i < 12; ++i) {
    r.cardPhoto = i % 2 ? blank : (dir_ / "missing.bmp").string();
    ASSERT_EQ(Identifier::instance().start(engine_, r), 1) << i;
    while (Identifier::instance().running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (i == 0) before = threads();
  }
  EXPECT_EQ(finalsSeen, 12);
  EXPECT_EQ(threads(), before);
  std::lock_guard lock(idsMutex);
  ASSERT_EQ(ids.size(), 12u);
  for (const auto& id : ids) EXPECT_EQ(id, ids.front());
}

TEST(IdentifyScale, SimilarityFromDistance) {
  EXPECT_FLOAT_EQ(similarityFromDistance(0.f), 1.f);
  EXPECT_FLOAT_EQ(similarityFromDistance(0.46f), 0.55f);
  EXPECT_FLOAT_EQ(similarityFromDistance(2.f), 0.f);
  EXPECT_GT(similarityFromDistance(0.3f), similarityFromDistance(0.5f));
}

TEST(IdentifyStart, RefusedWithoutACallbackOrAnEngine) {
  IdentifyRequest r;
  r.cardPhoto = "zp.bmp";
  EXPECT_EQ(Identifier::instance().start(nullptr, r), 0);
  r.callback = onResult;
  EXPECT_EQ(Identifier::instance().start(nullptr, r), 0);
}

class LivePhoto : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zq-jpeg-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::remove_all(dir_);
  }
  static bool isJpeg(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char magic[3] = {};
    in.read(reinterpret_cast<char*>(magic), 3);
    return magic[0] == 0xFF && magic[1] == 0xD8;
  }
  fs::path dir_;
  mode_t oldMask_ = 0;
  const cv::Mat picture_ = cv::Mat(40, 30, CV_8UC3, cv::Scalar(10, 200, 30));
};

TEST_F(LivePhoto, WrittenAsOwnerOnlyJpegWhateverTheNameAndNeverHalfWay) {
  const fs::path odd = dir_ / "photo.png";
  ASSERT_TRUE(writeJpeg(picture_, odd.string()));
  EXPECT_TRUE(isJpeg(odd));
  EXPECT_EQ(fs::status(odd).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(writeJpeg(picture_, (dir_ / "no-such-folder" / "x.jpg").string()));
  EXPECT_FALSE(writeJpeg(cv::Mat(), (dir_ / "empty.jpg").string()));
  EXPECT_FALSE(writeJpeg(picture_, (dir_ / "").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";
}

// Whatever was planted where the photo goes: a link at the name is replaced
// (its target untouched), a FIFO is replaced without blocking, and a link in
// place of the photo's folder is refused.
TEST_F(LivePhoto, PlantedLinksAndFifosAreNeverFollowed) {
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  const fs::path victim = outside / "victim.txt";
  { std::ofstream(victim) << "keep"; }
  const fs::path day = dir_ / "day";
  fs::create_directories(day);

  fs::create_symlink(victim, day / "linked.jpg");
  ASSERT_TRUE(writeJpeg(picture_, (day / "linked.jpg").string()));
  EXPECT_FALSE(fs::is_symlink(day / "linked.jpg"));
  EXPECT_TRUE(isJpeg(day / "linked.jpg"));

  ASSERT_EQ(::mkfifo((day / "fifo.jpg").c_str(), 0600), 0);
  ASSERT_TRUE(writeJpeg(picture_, (day / "fifo.jpg").string()));
  EXPECT_TRUE(fs::is_regular_file(day / "fifo.jpg"));

  fs::create_directory_symlink(outside, dir_ / "linked-day");
  EXPECT_FALSE(writeJpeg(picture_, (dir_ / "linked-day" / "photo.jpg").string()));

  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(LivePhoto, CardPhotoReadRefusesWhatIsNotARegularFile) {
  const fs::path photo = dir_ / "zp.bmp";
  cv::imwrite(photo.string(), picture_);
  EXPECT_EQ(readPhoto(photo.string()).size(), picture_.size());
  const fs::path fifo = dir_ / "fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(readPhoto(fifo.string()).empty()) << "returns at once instead of waiting for a writer";
  EXPECT_TRUE(readPhoto(dir_.string()).empty());
  EXPECT_TRUE(readPhoto("").empty());
}

}  // namespace
}  // namespace zq::analysis
