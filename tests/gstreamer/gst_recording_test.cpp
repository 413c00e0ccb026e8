// Recording through the GStreamer backend with virtual cameras and virtual
// microphones: the file is checked the way a user's player sees it
// (gst-discoverer-1.0 for streams, size and 4:2:0; a decode of every frame),
// its length against the recorded time, sound and picture against each other
// after a pause, and the preview in the caller's window while it records.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"
#include "tests/gstreamer/xvfb_environment.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zq::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The checks below run GStreamer elements of their own: initialised once.
class RecordingEnvironment : public XvfbEnvironment {
 public:
  // The virtual X display is started first, then GStreamer is initialised once for the whole run.
  // Passing nullptr means gst_init parses no command-line options.
  void SetUp() override {
    XvfbEnvironment::SetUp();
    gst_init(nullptr, nullptr);
  }
};
// This is registered during static initialisation, so gtest sets it up before any test runs. gtest
// takes ownership of the environment object.
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);

// Runs a shell command and returns everything it wrote to stdout. If popen fails, the result is
// empty. The exit status is discarded, so callers judge only by the text.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

/// What a player finds in the file.
struct FileReport {
  // The raw discoverer output, stderr included, which the tests search for stream, caps and size
  // lines.
  std::string discovered;  // gst-discoverer-1.0 -v
  double duration = 0;     // seconds
  int encodedFrames = 0, decodedFrames = 0;
  // Decoded sound length, derived from the PCM byte count at 2 bytes per mono 48 kHz sample.
  double audioSeconds = 0;
  bool decodeError = false;
};

// Filled by the handoff callback: frames counts buffers and audioBytes sums their sizes. For the
// video sinks, only frames is read.
struct Counts {
  int frames = 0;
  guint64 audioBytes = 0;
};

FileReport inspect(const fs::path& file) {
  FileReport r;
  r.discovered = run("gst-discoverer-1.0 -v '" + file.string() + "' 2>&1");
  unsigned h = 0, m = 0;
  double s = 0;
  // For example, "Duration: 0:00:03.012345678" gives h=0, m=0, s=3.012345678, so the duration is
  // 3.0123 s. If the line is absent or fewer than three fields match, duration stays 0.
  if (auto at = r.discovered.find("Duration: "); at != std::string::npos &&
                                                 std::sscanf(r.discovered.c_str() + at, "Duration: %u:%u:%lf", &h, &m, &s) == 3)
    r.duration = h * 3600.0 + m * 60.0 + s;

  // Every frame through the decoder (corrupt ones are dropped, so they show
  // as a shortfall), beside the encoded frames and the PCM bytes.
  const bool withAudio = r.discovered.find("audio #") != std::string::npos;
  // tee feeds the same parsed H.264 to two sinks. "encoded" counts every frame in the file, while
  // "decoded" counts only what avdec_h264 outputs with corrupt frames dropped. sync=false lets
  // every sink consume as fast as the pipeline runs. The audio caps filter fixes S16LE, 48 kHz,
  // mono, so the byte count converts directly to seconds.
  const std::string description =
      "filesrc location=\"" + file.string() +
      "\" ! avidemux name=d d.video_0 ! queue ! h264parse ! tee name=t "
      "t. ! queue ! fakesink name=encoded signal-handoffs=true sync=false "
      "t. ! queue ! avdec_h264 output-corrupt=false ! fakesink name=decoded signal-handoffs=true sync=false " +
      std::string(withAudio ? "d.audio_0 ! queue ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                              "fakesink name=audio signal-handoffs=true sync=false"
                            : "");
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // If the pipeline cannot be built, the report carries the discoverer text and duration but zero
  // counts and decodeError set.
  if (!pipeline) {
    r.decodeError = true;
    if (error) g_error_free(error);
    return r;
  }
  Counts encoded, decoded, audio;
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // needs. Its parameters follow fakesink's handoff signal: element, buffer, pad and user data.
  auto count = +[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* c = static_cast<Counts*>(data);
    ++c->frames;
    c->audioBytes += gst_buffer_get_size(buffer);
  };
  // gst_bin_get_by_name returns a new reference, released once the signal is connected. A sink
  // that is absent, such as "audio" in a silent file, is skipped and its Counts stay zero.
  auto hook = [&](const char* name, Counts& c) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (!sink) return;
    g_signal_connect(sink, "handoff", G_CALLBACK(count), &c);
    gst_object_unref(sink);
  };
  hook("encoded", encoded);
  hook("decoded", decoded);
  hook("audio", audio);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waits up to 30 s for end-of-stream or an error. On a timeout msg is null, which also counts as
  // a decode error.
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  r.decodeError = !msg || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  // The pipeline is stopped before the counts are copied out. This halts the streaming threads
  // that write into the stack Counts before those Counts go out of scope.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  r.encodedFrames = encoded.frames;
  r.decodedFrames = decoded.frames;
  // For example, 288000 bytes / (2 × 48000) = 3.0 s of sound.
  r.audioSeconds = audio.audioBytes / (2.0 * 48000);
  return r;
}

class GstRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory, named from the pid and the test name, so concurrent runs
    // and tests never share files.
    dir_ = fs::temp_directory_path() /
           ("zqrec-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // The environment is set before the SDK state is reset. Unsetting ZQSCAN_H264_ENCODER keeps a
    // value from the caller's shell out of the test.
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    setenv("ZQSCAN_VIRTUAL_CAMERAS", "face;pattern", 1);
    setenv("ZQSCAN_VIRTUAL_AUDIO", "1", 1);
    unsetenv("ZQSCAN_H264_ENCODER");
    sdk::setErrorBoxEnabled(false);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
  }
  // The SDK is uninitialised and its state reset, so the next test starts fresh. The directory is
  // then removed with everything in it.
  void TearDown() override {
    UnInitDll(0);
    sdk::SdkState::resetForTesting(media::createDefaultPlatform());
    fs::remove_all(dir_);
  }
  /// Records `seconds` of recorded time, with a pause of `pause` seconds in
  /// the middle when it is non-zero (or at the end, stopping while paused);
  /// returns the recorded time measured.
  double record(int device, unsigned long window, const fs::path& file, int w, int h, double seconds,
                double pause = 0, bool stopWhilePaused = false) {
    EXPECT_EQ(BeginRecordVideo(device, window, file.c_str(), w, h), 1);
    auto sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    // Time is measured from after BeginRecordVideo returns. The second PauseRecordVideo call
    // resumes the recording.
    const auto start = Clock::now();
    double paused = 0;
    if (pause > 0 && stopWhilePaused) {
      sleep(seconds);
      EXPECT_EQ(PauseRecordVideo(device), 1);
      const auto pausedAt = Clock::now();
      sleep(pause);
      paused = std::chrono::duration<double>(Clock::now() - pausedAt).count();
    } else if (pause > 0) {
      sleep(seconds / 2);
      EXPECT_EQ(PauseRecordVideo(device), 1);
      const auto pausedAt = Clock::now();
      sleep(pause);
      EXPECT_EQ(PauseRecordVideo(device), 1);
      paused = std::chrono::duration<double>(Clock::now() - pausedAt).count();
      sleep(seconds / 2);
    } else {
      sleep(seconds);
    }
    // The wall time minus the measured pause, including sleep overshoot. For example, seconds=3
    // and pause=1 give about 1.5 s + 1.5 s, so recorded ≈ 3.0 s. When stopping while paused, the
    // pause lasts until just before StopRecordVideo.
    const double recorded = std::chrono::duration<double>(Clock::now() - start).count() - paused;
    EXPECT_EQ(StopRecordVideo(device), 1);
    return recorded;
  }
  fs::path dir_;
};

TEST_F(GstRecordingTest, FileHoldsH264At420OfTheRequestedSizeWithSoundAndEveryFrameDecodes) {
  ASSERT_EQ(InitDll(1), 1);
  const fs::path file = dir_ / "counter.avi";
  const double recorded = record(1, 0, file, 640, 480, 3.0);
  ASSERT_TRUE(fs::exists(file));
  // After a stop, no temp.avi may remain beside the output.
  EXPECT_FALSE(fs::exists(dir_ / "temp.avi"));
  FileReport r = inspect(file);
  EXPECT_NE(r.discovered.find("container format: AVI"), std::string::npos) << r.discovered;
  EXPECT_NE(r.discovered.find("video/x-h264"), std::string::npos) << r.discovered;
  EXPECT_NE(r.discovered.find("chroma-format=(string)4:2:0"), std::string::npos) << r.discovered;
  EXPECT_NE(r.discovered.find("Width: 640"), std::string::npos);
  EXPECT_NE(r.discovered.find("Height: 480"), std::string::npos);
  EXPECT_NE(r.discovered.find("audio #"), std::string::npos) << "the slot's microphone is in the file";
  EXPECT_NEAR(r.duration, recorded, 0.05 * recorded);
  EXPECT_FALSE(r.decodeError);
  EXPECT_GT(r.encodedFrames, 0);
  EXPECT_EQ(r.decodedFrames, r.encodedFrames) << "every frame decodes";
  // At 30 frames per second, 3.0 s recorded expects 90 frames, give or take 4.5.
  EXPECT_NEAR(r.encodedFrames, recorded * 30, 0.05 * recorded * 30);
}

TEST_F(GstRecordingTest, AfterAPauseSoundAndPictureEndTogetherWithNoFrozenStretchAndNoGap) {
  ASSERT_EQ(InitDll(2), 1);
  struct Case {
    const char* name;
    bool stopWhilePaused;
  } cases[] = {{"paused and resumed", false}, {"stopped while paused", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "paused.avi";
    const double recorded = record(2, 0, file, 320, 240, 3.0, 1.0, c.stopWhilePaused);
    FileReport r = inspect(file);
    EXPECT_NE(r.discovered.find("Width: 320"), std::string::npos) << r.discovered;
    // The tolerance is 5%, so 3.0 s recorded allows a file between 2.85 and 3.15 s.
    EXPECT_NEAR(r.duration, recorded, 0.05 * recorded) << "the paused second is not in the file";
    EXPECT_NEAR(r.encodedFrames / 30.0, recorded, 0.05 * recorded);
    // Both streams are cut at the same instants of the clock, so they last
    // equally long, within a frame or two, however the threads were late.
    EXPECT_NEAR(r.audioSeconds, r.encodedFrames / 30.0, 0.1) << "sound and picture end together";
    EXPECT_FALSE(r.decodeError);
    EXPECT_EQ(r.decodedFrames, r.encodedFrames);
  }
}

TEST_F(GstRecordingTest, WithoutAudioInputTheFileHasOnlyPictureAndALinkAtTempIsNotFollowed) {
  // Virtual audio is switched off before InitDll, so the slot has no microphone.
  setenv("ZQSCAN_VIRTUAL_AUDIO", "0", 1);
  ASSERT_EQ(InitDll(1), 1);
  const fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "someone else's file";
  // temp.avi is made a symlink to victim.txt. The check afterwards requires that file's text to be
  // unchanged by recording.
  fs::create_symlink(victim, dir_ / "temp.avi");
  const fs::path file = dir_ / "silent.avi";
  record(1, 0, file, 320, 240, 2.0);
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "someone else's file");
  FileReport r = inspect(file);
  EXPECT_NE(r.discovered.find("video/x-h264"), std::string::npos) << r.discovered;
  EXPECT_EQ(r.discovered.find("audio #"), std::string::npos) << r.discovered;
  EXPECT_FALSE(r.decodeError);
  EXPECT_EQ(r.decodedFrames, r.encodedFrames);
}

TEST_F(GstRecordingTest, PreviewShowsInTheWindowWhileRecordingAndTheGrabberPreviewReturnsAfter) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The 320×240 window is given a magenta background, which the sampled pixel starts as.
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0xff00ff);
  XMapWindow(display, window);
  XSync(display, False);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(BeginRecordVideo(1, window, (dir_ / "shown.avi").c_str(), 640, 480), 1);
  // The window's magenta gives way to the camera's picture.
  auto centre = [&] {
    // Samples the window's centre pixel. If the grab fails, magenta is returned so the frame does
    // not count as shown.
    XImage* img = XGetImage(display, window, 160, 120, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = img ? XGetPixel(img, 0, 0) : 0xff00ff;
    if (img) XDestroyImage(img);
    return p & 0xffffff;
  };
  bool shown = false;
  // Polls every 50 ms for up to 5 s. The picture counts as shown only when a sample is neither
  // magenta nor black.
  for (auto end = Clock::now() + std::chrono::seconds(5); !shown && Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = centre() != 0xff00ff && centre() != 0;
  }
  EXPECT_TRUE(shown) << "no picture in the window while recording";
  EXPECT_EQ(StopRecordVideo(1), 1);
  // After the recording stops, SetTurn on the slot must succeed.
  EXPECT_EQ(SetTurn(1, 0), 1) << "the guard lifted";

  EXPECT_EQ(BeginVideo(1, window, 0), 1);
  EXPECT_EQ(GetVideoStatus(1), 2);
  // The preview's parameter 1 must report 640 again, the width the recording asked for.
  EXPECT_EQ(GetVParam(1, 1), 640) << "the grabber's frame size is back";
  UnInitDll(0);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zq::test
