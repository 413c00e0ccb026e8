// The operator program itself, end to end: the staged Velmora runs from a
// private copy of the program folder (its own config.ini and id_logs) on a
// private X server, with the virtual cameras, the virtual card reader and the
// real engine. Three people come to the counter: the demo card holder passes,
// the second person's card fails against the demo face, the expired card is
// refused in red without a record. The program's journal (standard output)
// says when each verdict is shown; the records are read back through the
// record store, and the live photo of the pass must show a face.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/records/record_store.h"
#include "devices/analysis/face_nets.h"
#include "devices/analysis/tfjs_weights.h"
#include "platform/text/text_codec.h"
#include "tests/grabber/xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zq::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A private program folder: everything of the stage except its config.ini
/// and id_logs (hard links where the file system allows, copies otherwise).
void copyStage(const fs::path& stage, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(stage)) {
    const auto name = entry.path().filename();
    if (name == "config.ini" || name == "id_logs") continue;
    std::error_code ec;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    if (ec) fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

/// Runs a program with extra environment entries and waits for it; its exit status.
int run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        const fs::path& cwd = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Pixels of exactly this colour on the whole screen (the status overlay
/// draws its texts in pure colours; the camera pictures have none of them).
int countScreenPixels(unsigned long rgb) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  int n = 0;
  if (image != nullptr) {
    for (int y = 0; y < attributes.height; ++y)
      for (int x = 0; x < attributes.width; ++x) n += (XGetPixel(image, x, y) & 0xffffff) == rgb;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return n;
}

class VelmoraEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* stageEnv = std::getenv("ZQ_STAGE_DIR");
    ASSERT_NE(stageEnv, nullptr);
    stage = stageEnv;
    if (!fs::exists(stage / "models/tiny_face_detector_model-weights_manifest.json"))
      GTEST_SKIP() << "no face models staged";
    if (!xvfb.start()) GTEST_SKIP() << "no Xvfb";
    // Beside the stage (same file system: the copy is hard links).
    root = stage.parent_path() / ("e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    app = root / "app";
    copyStage(stage, app);
    fs::create_directories(root / "reader");
    fs::create_directories(root / "run");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // A short time-out keeps the mismatch quick (with room for a loaded machine: the
    // comparison of the pass takes about 0.4 s); the reset leaves time to see the verdict.
    std::ofstream(app / "config.ini") << "[identify]\nthreshold=70\ntimeout=4\nreset_time=2\ngray_live=1\n";
  }

  void TearDown() override {
    stop();
    xvfb.stop();
    // A failed run leaves its folder (journal, stderr, records) to look at.
    if (!root.empty() && !HasFailure()) fs::remove_all(root);
  }

  void start() {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(out[0]);
      ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
      ::setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
      ::setenv("ZQSCAN_VIRTUAL_CAMERAS", cameras.c_str(), 1);
      ::setenv("SDTAPI_READER_DIR", (root / "reader").c_str(), 1);
      ::setenv("ZQSCAN_LOG_FILE", (root / "zq.log").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      if (::chdir((root / "run").c_str()) != 0) ::_exit(126);
      ::dup2(out[1], 1);
      const int err = ::open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      const std::string program = (app / "Velmora").string();
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    journal = out[0];
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      pid = -1;
    }
    if (journal >= 0) ::close(journal);
    journal = -1;
  }

  /// The next journal line with this event, within `seconds`; message boxes
  /// met on the way are answered with OK (nobody sits at this screen).
  std::optional<std::string> waitFor(const std::string& event, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (true) {
      const auto nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        seen.push_back(line);
        // "<time> <event> <text>"
        const auto a = line.find(' ');
        const auto b = line.find(' ', a + 1);
        const std::string got = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (got == "message") {
          // The box is noted before it shows: wait until it holds the focus.
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          EXPECT_EQ(run({"xdotool", "key", "Return"}, {}), 0) << "xdotool could not answer the message box";
        }
        if (got == event) return line;
        continue;
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return std::nullopt;
      pollfd p{journal, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(journal, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;  // the program ended
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  std::string seenLines() const {
    std::string all;
    for (const auto& l : seen) all += l + "\n";
    return all + "--- stderr:\n" + readStderr();
  }
  std::string readStderr() const {
    std::ifstream in(root / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void place(const std::string& card) {
    ASSERT_EQ(run({(app / "zqcard").string(), "remove"}, {{"SDTAPI_READER_DIR", (root / "reader").string()}}), 0);
    ASSERT_EQ(run({(app / "zqcard").string(), "place", (app / "res/demo/cards" / card).string()},
                  {{"SDTAPI_READER_DIR", (root / "reader").string()}}),
              0);
  }

  /// Red pixels of the prompt coming and going `times` times: the overlay's
  /// blinking, ticked by the same UI thread as the card poll.
  bool blinks(int times, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    bool shown = countScreenPixels(0xff0000) >= 300;
    for (int changes = 0; changes < times;) {
      if (Clock::now() > deadline) return false;
      const bool now = countScreenPixels(0xff0000) >= 300;
      changes += now != shown;
      shown = now;
    }
    return true;
  }
  /// The position of the first line with this event among those seen.
  std::ptrdiff_t seenAt(const std::string& event) const {
    const auto it = std::find_if(seen.begin(), seen.end(), [&](const std::string& l) {
      const auto a = l.find(' ');
      return a != std::string::npos && l.compare(a + 1, event.size(), event) == 0 &&
             (l.size() == a + 1 + event.size() || l[a + 1 + event.size()] == ' ');
    });
    return it == seen.end() ? -1 : it - seen.begin();
  }

  std::string cameras = "document;face;infrared";
  fs::path stage, root, app;
  XvfbServer xvfb;
  pid_t pid = -1;
  int journal = -1;
  std::string buffer;
  std::vector<std::string> seen;
};

/// "YYYYMMDDhhmmssmmmm" of a record time: the live photo's name, as the journal cites it.
std::string stampOf(const records::RecordTime& t) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%04d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.milliseconds);
  return stamp;
}

/// The record time a verdict line cites ("<local time> pass|fail <stamp> <text>").
records::RecordTime timeOf(const std::string& line) {
  records::RecordTime t;
  const auto a = line.find(' ');
  const auto b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos || line.size() < b + 19) return t;
  const std::string s = line.substr(b + 1, 18);
  const auto num = [&](size_t at, size_t n) { return static_cast<std::uint16_t>(std::stoi(s.substr(at, n))); };
  if (s.find_first_not_of("0123456789") != std::string::npos) return t;
  t.year = num(0, 4), t.month = num(4, 2), t.day = num(6, 2);
  t.hour = num(8, 2), t.minute = num(10, 2), t.second = num(12, 2), t.milliseconds = num(14, 4);
  return t;
}

std::optional<records::RecordDate> recordDayOf(const std::string& line) {
  const records::RecordTime t = timeOf(line);
  const records::RecordDate d = records::RecordDate::of(t);
  if (!d.valid()) return std::nullopt;
  return d;
}

/// True when the face detector finds a face in the picture (a live photo is a
/// tight portrait: a border gives the detector the context it was trained on).
bool showsAFace(const fs::path& models, const fs::path& photo) {
  const cv::Mat bgr = cv::imread(photo.string(), cv::IMREAD_COLOR);
  if (bgr.empty()) return false;
  cv::Mat rgb, padded;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  const int border = std::max(rgb.cols, rgb.rows) / 2;
  cv::copyMakeBorder(rgb, padded, border, border, border, border, cv::BORDER_CONSTANT, cv::Scalar(128, 128, 128));
  const auto weights = analysis::WeightMap::load(models.string(), "tiny_face_detector_model");
  analysis::FaceDetectorNet detector(weights);
  for (const cv::Mat* image : {&rgb, &padded})
    for (int size : {160, 224, 320})
      if (!detector.detect(*image, size, 0.5f).empty()) return true;
  return false;
}

TEST_F(VelmoraEndToEnd, PassMismatchAndExpiredCard) {
  start();
  ASSERT_TRUE(waitFor("ready", 60)) << seenLines();

  // The demo card holder is in front of both cameras.
  place("demo.card");
  const auto pass = waitFor("pass", 20);
  ASSERT_TRUE(pass) << seenLines();
  EXPECT_NE(pass->find("验证通过，相似度["), std::string::npos) << *pass;
  ASSERT_TRUE(waitFor("waiting", 10)) << seenLines();

  // Another person's card against the same face: a failure at the time-out.
  place("second.card");
  const auto fail = waitFor("fail", 20);
  ASSERT_TRUE(fail) << seenLines();
  EXPECT_NE(fail->find("验证失败，"), std::string::npos) << *fail;
  ASSERT_TRUE(waitFor("waiting", 10)) << seenLines();

  // The holder's expired card: refused in red, nothing stored. First the red
  // of the mismatch leaves the screen (the overlay shows the reset at its next tick).
  int redBefore = countScreenPixels(0xff0000);
  for (const auto until = Clock::now() + std::chrono::seconds(5); redBefore >= 50 && Clock::now() < until;)
    redBefore = countScreenPixels(0xff0000);
  EXPECT_LT(redBefore, 50);  // a stray pixel of the video at most
  place("expired.card");
  ASSERT_TRUE(waitFor("expired", 10)) << seenLines();
  int red = 0;
  for (int i = 0; i < 15 && red < redBefore + 300; ++i) {  // the overlay shows it at its next tick (500 ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    red = countScreenPixels(0xff0000);
  }
  EXPECT_GE(red, redBefore + 300) << "no red prompt on the screen";
  ASSERT_TRUE(waitFor("waiting", 10)) << seenLines();
  stop();

  // Each verdict line names its record by its time, so the records are read
  // from the days the journal gives, not from "today" (a run may cross midnight).
  const records::RecordStore store(app);
  std::vector<records::RecordDate> days;
  for (const auto& line : {*pass, *fail}) {
    const auto date = recordDayOf(line);
    ASSERT_TRUE(date) << line;
    if (std::find(days.begin(), days.end(), *date) == days.end()) days.push_back(*date);
  }
  std::vector<records::VerificationRecord> day;
  for (const auto& d : days) store.readDay(d, day);
  std::sort(day.begin(), day.end(), [](const auto& a, const auto& b) { return stampOf(a.time) < stampOf(b.time); });
  ASSERT_EQ(day.size(), 2u) << seenLines();
  using T = records::VerificationRecord::Text;
  EXPECT_EQ(day[0].result, 1);
  EXPECT_EQ(day[0].text(T::IdNumber), "110108198001153024");
  EXPECT_GE(day[0].similarity, 55.0f);  // threshold 70 is 0.55 on the engine's scale
  EXPECT_LE(day[0].similarity, 99.99f);
  EXPECT_EQ(day[1].result, 0);
  EXPECT_EQ(day[1].text(T::IdNumber), "44030419750608181X");
  EXPECT_EQ(text::gbkToUtf8(day[1].text(T::Name)), "王建国");
  EXPECT_LT(day[1].similarity, 55.0f);

  // Each verdict line names its record; the pass's live photo shows a face.
  const auto& t = day[0].time;
  const std::string stamp = stampOf(t);
  EXPECT_NE(pass->find(std::string(" pass ") + stamp + " "), std::string::npos) << *pass;
  EXPECT_NE(fail->find(std::string(" fail ") + stampOf(day[1].time) + " "), std::string::npos) << *fail;
  const fs::path live = store.livePicturePath(t);
  ASSERT_TRUE(fs::exists(live)) << live;
  EXPECT_TRUE(showsAFace(app / "models", live)) << live;
  EXPECT_FALSE(showsAFace(app / "models", app / "res/demo/document.png"));  // the check can say no
  EXPECT_TRUE(fs::exists(store.livePicturePath(day[1].time)));
  EXPECT_TRUE(fs::exists(store.cardPhotoPath("110108198001153024")));
  // The stage's own records and settings were not touched.
  EXPECT_FALSE(fs::exists(stage / "id_logs" / store.dayFolder(records::RecordDate::of(t)).filename() /
                          (stamp + ".jpg")));
}

// The reader unplugged at start and plugged in later; the face camera pulled
// out while a card waits on the reader and plugged back: each is said in red
// and in the journal, no card is read while the face camera is gone, and the
// counter goes on by itself once the devices are back.
TEST_F(VelmoraEndToEnd, DevicesUnpluggedAndBack) {
  const fs::path plug = root / "face-camera-plugged";
  std::ofstream(plug) << "1";
  cameras = "document;face@plug=" + plug.string() + ";infrared";
  fs::remove_all(root / "reader");  // no reader at start
  start();
  ASSERT_TRUE(waitFor("ready", 60)) << seenLines();
  const auto readerLost = waitFor("reader-lost", 10);
  ASSERT_TRUE(readerLost) << seenLines();
  EXPECT_NE(readerLost->find("未检测到身份证阅读器"), std::string::npos) << *readerLost;
  EXPECT_TRUE(blinks(2, 10)) << "no red prompt for the missing reader";
  fs::create_directories(root / "reader");  // the reader plugged in
  ASSERT_TRUE(waitFor("reader-back", 10)) << seenLines();
  ASSERT_TRUE(waitFor("waiting", 5)) << seenLines();

  fs::remove(plug);  // the face camera pulled out
  const auto lost = waitFor("camera-lost", 10);
  ASSERT_TRUE(lost) << seenLines();
  EXPECT_NE(lost->find("人脸摄像头已断开"), std::string::npos) << *lost;
  place("demo.card");
  // Two seconds of blinking prompt: card polls would have read the card by now.
  EXPECT_TRUE(blinks(4, 15)) << "no red prompt for the lost camera";
  EXPECT_FALSE(fs::exists(root / "reader/.taken")) << "the card was read while the face camera was lost";

  std::ofstream(plug) << "1";  // plugged back
  ASSERT_TRUE(waitFor("camera-back", 15)) << seenLines();
  const auto pass = waitFor("pass", 20);
  ASSERT_TRUE(pass) << seenLines();
  ASSERT_TRUE(waitFor("waiting", 10)) << seenLines();
  stop();
  // The card was read only once the camera was back, and gave one record.
  EXPECT_LT(seenAt("camera-lost"), seenAt("camera-back"));
  EXPECT_LT(seenAt("camera-back"), seenAt("card")) << seenLines();
  const auto day = recordDayOf(*pass);
  ASSERT_TRUE(day) << *pass;
  std::vector<records::VerificationRecord> records;
  records::RecordStore(app).readDay(*day, records);
  ASSERT_EQ(records.size(), 1u) << seenLines();
  EXPECT_EQ(records[0].result, 1);
}

}  // namespace
}  // namespace zq::test
