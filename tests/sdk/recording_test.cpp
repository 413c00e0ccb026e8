// Video recording over the fake media backend: the recording graph, the
// recording guard, pause and resume, stop and the move of the file, and the
// failure of every step; the move itself on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "sdk/core/recording_file.h"
#include "sdk/core/video_recorder.h"
#include "tests/sdk/sdk_fixture.h"

namespace zq::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; the tests use it to check the recording's header and which file a
// link wrote into.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Gives each test a unit with slots 1 and 2 initialised (InitDll and InitDllForFI), an empty
// message list and a target named out.avi in the test's own folder.
class RecordingTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    ::unsetenv(sdk::kEncoderVariable);
    attachUnit();
    ASSERT_EQ(InitDll(1), 1);
    ASSERT_EQ(InitDllForFI(2), 1);
    // The base fixture turns error boxes off; turning them back on lets the failure texts the
    // tests look for reach the message hook.
    sdk::setErrorBoxEnabled(true);
    // Drops whatever the setup calls reported, so each test sees only the messages of its own
    // calls.
    messages.clear();
    target = (dir_ / "out.avi").string();
  }
  // Slot 1 at 1280x720 by default; that size is what shows up in the expected "SetFormat=YUY2
  // 1280x720" call.
  int begin(int device = 1, int w = 1280, int h = 720) {
    return BeginRecordVideo(device, 77, target.c_str(), w, h);
  }
  // The name temporaryRecordingFile gives for the target: temp.avi in the target's folder.
  fs::path temp() const { return dir_ / "temp.avi"; }
  std::string target;
};

TEST_F(RecordingTest, RecordsIntoTempBesideTheTargetAndMovesItThereOnStop) {
  ASSERT_EQ(begin(), 1);
  EXPECT_EQ(state().recordingState, sdk::kRecording);
  EXPECT_TRUE(has(messages, temp().string())) << "the temporary file name is reported";
  EXPECT_TRUE(has(messages, "Running!"));
  auto graph = platform->lastGraph();
  EXPECT_EQ(graph->filterNames(), (std::vector<std::string>{"Video Capture", "Audio Capture", "Video Renderer",
                                                            "Video Compress", "AVI Mux", "File Writer"}));
  // 2 is the graph state a resumed recording returns to, and 1 is the paused state (see the pause
  // test).
  EXPECT_EQ(graph->state(), 2);
  auto calls = platform->calls();
  // Gives the index of the first matching call, or calls.size() when the call is absent, so a
  // missing call counts as the latest and fails any EXPECT_LT that names it first.
  auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  EXPECT_TRUE(platform->called("SetFormat=YUY2 1280x720"));
  EXPECT_TRUE(platform->called("Connected:Capture/Audio->AviMux"));
  EXPECT_TRUE(platform->called("MasterStream=1"));
  EXPECT_TRUE(platform->called("OutputCompatibilityIndex=1"));
  // The capture stream is held off before Run and started only after it; both checks together fix
  // that order.
  EXPECT_LT(at("ControlStream=never"), at("Run"));
  EXPECT_LT(at("Run"), at("ControlStream=0"));
  EXPECT_FALSE(platform->called("CreateSampleGrabber")) << "no frame grabber while recording";
  EXPECT_TRUE(fs::exists(temp()));

  messages.clear();
  EXPECT_EQ(StopRecordVideo(1), 1);
  EXPECT_EQ(state().recordingState, sdk::kIdle);
  EXPECT_TRUE(has(messages, "finishRecord"));
  EXPECT_FALSE(fs::exists(temp()));
  // rfind at 0 tests only for a "RIFF" prefix; an empty or missing file returns npos and fails.
  EXPECT_EQ(readFile(target).rfind("RIFF", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, so the file must be readable and writable by
  // its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "recordings of people are private";
}

TEST_F(RecordingTest, GuardRefusesEveryGuardedExportAndASecondRecordingOnAnySlot) {
  ASSERT_EQ(begin(), 1);
  messages.clear();
  unsigned char buffer[16];
  int size = sizeof buffer;
  char name[256] = {};
  // Each entry pairs the export name that the guard message must end with and a call to that
  // export; slots 1 to 3 are all tried for a second recording.
  const std::vector<std::pair<std::string, std::function<int()>>> guarded = {
      {"InitDll", [] { return InitDll(3); }},
      {"InitDll", [] { return InitDllForFI(3); }},
      {"UnInitDll", [] { return UnInitDll(0); }},
      {"SetTempDir", [] { return SetTempDir("/tmp"); }},
      {"StopVideo", [] { return StopVideo(1); }},
      {"SetTurn", [] { return SetTurn(1, 1); }},
      {"GetTurn", [] { return GetTurn(1); }},
      {"FormatDlgForPreview", [] { return FormatDlgForPreview(1); }},
      {"SetVFormat", [] { return SetVFormat(1, 640, 480); }},
      {"SetMJPG", [] { return SetMJPG(1, 1); }},
      {"GetVParam", [] { return GetVParam(1, 1); }},
      {"SetPrest", [] { return SetPrest(1, 0, 0, 10, 10); }},
      {"SetPosi", [] { return SetPosi(1, 0, 0, 10, 10); }},
      {"GetPicture", [&] { return GetPicture(1, (dir_ / "a.jpg").c_str(), 0, 90, 0, 0, 0, 1.0f, 0); }},
      {"GetPictureMem", [&] { return GetPictureMem(1, buffer, &size, 90, 0, 0, 0, 0, 0, 0, 1.0f, 0); }},
      {"setAutoCrop", [] { return setAutoCrop(1, 1); }},
      {"SetMode", [] { return SetMode(1, 0, 0, 0, 0, 0, 0); }},
      {"BeginPDF", [] { return BeginPDF(); }},
      {"GetPicturePDF", [&] { return GetPicturePDF(1, name, 90, 0, 0, 0, 1.0f, 0); }},
      {"EndPDF", [&] { return EndPDF((dir_ / "a.pdf").c_str()); }},
      {"BeginRecordVideo", [&] { return begin(1); }},
      {"BeginRecordVideo", [&] { return begin(2); }},
      {"BeginRecordVideo", [&] { return begin(3); }},
  };
  // Every guarded call must return 0 and leave exactly one message, because the whole vector is
  // compared.
  for (auto& [guardName, call] : guarded) {
    messages.clear();
    EXPECT_EQ(call(), 0) << guardName;
    // The guard text and the name are joined by a space, except for SetMJPG, whose message carries
    // no space.
    const std::string expected =
        std::string("正在录制视频中,请先停止录制") + (guardName == "SetMJPG" ? "" : " ") + guardName;
    EXPECT_EQ(messages, std::vector<std::string>{expected}) << guardName;
  }
  EXPECT_EQ(state().recordingState, sdk::kRecording);
  EXPECT_EQ(StopRecordVideo(1), 1);
  // SetTurn was refused above; its success here shows the stop lifted the guard.
  EXPECT_EQ(SetTurn(1, 0), 1) << "the guard lifts with the recording";
}

// PauseRecordVideo toggles: the first call pauses (graph 1), the second resumes (graph 2), the
// third pauses again, and stopping from the paused state still finishes the file.
TEST_F(RecordingTest, PauseTwiceResumesAndStopWhilePausedFinishesTheFile) {
  ASSERT_EQ(begin(), 1);
  auto graph = platform->lastGraph();
  EXPECT_EQ(PauseRecordVideo(1), 1);
  EXPECT_EQ(state().recordingState, sdk::kRecordingPaused);
  EXPECT_EQ(graph->state(), 1);
  EXPECT_EQ(PauseRecordVideo(1), 1);
  EXPECT_EQ(state().recordingState, sdk::kRecording);
  EXPECT_EQ(graph->state(), 2);
  EXPECT_EQ(PauseRecordVideo(1), 1);
  EXPECT_EQ(StopRecordVideo(1), 1);
  EXPECT_EQ(state().recordingState, sdk::kIdle);
  EXPECT_TRUE(fs::exists(target));
}

// Without a recording, both exports return 0 and report a message naming themselves.
TEST_F(RecordingTest, PauseOrStopWithoutARecordingOnThatSlotChangesNothing) {
  EXPECT_EQ(PauseRecordVideo(1), 0);
  EXPECT_EQ(StopRecordVideo(1), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"没有正在录制视频 PauseRecordVideo", "没有正在录制视频 StopRecordVideo"}));
  EXPECT_EQ(state().recordingState, sdk::kIdle);

  // Slot 1 records; slot 2 has nothing to pause or finish, and stopping it
  // must not lift the guard over slot 1's recording.
  ASSERT_EQ(begin(1), 1);
  messages.clear();
  EXPECT_EQ(StopRecordVideo(2), 0);
  EXPECT_EQ(PauseRecordVideo(2), 0);
  // Slot 4 was never initialised, and it too returns 0 without disturbing slot 1.
  EXPECT_EQ(StopRecordVideo(4), 0);
  EXPECT_EQ(state().recordingState, sdk::kRecording);
  // Slot 1's graph is still running after the calls on the other slots.
  EXPECT_EQ(platform->lastGraph()->state(), 2);
  EXPECT_EQ(StopRecordVideo(1), 1);
}

// Both the successful start and the start that fails at Run remove a file already at the target.
TEST_F(RecordingTest, AnExistingTargetIsDeletedAtStartEvenWhenTheStartFails) {
  std::ofstream(target) << "an older recording";
  ASSERT_EQ(begin(), 1);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(StopRecordVideo(1), 1);

  std::ofstream(target) << "an older recording";
  // Makes the fake fail the graph's Run, so the start fails after the target has been deleted.
  platform->failOn("Run");
  messages.clear();
  EXPECT_EQ(begin(), 0);
  EXPECT_TRUE(has(messages, "the graph is invalid!"));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(state().recordingState, sdk::kIdle);
}

// With no compressor, begin returns -1 and shows the install hint; no temporary file is created
// and the graph is never run.
TEST_F(RecordingTest, NoCompressorGivesMinusOneAndRecordsNothing) {
  platform->world()->compressors.clear();
  EXPECT_EQ(begin(), -1);
  EXPECT_TRUE(has(messages, "请到系统盘目录windows下管理员运行注册reg.bat，杀毒软件弹窗点允许。或到安装程序文件夹安装目录下安装ffdshow安装包"));
  EXPECT_EQ(state().recordingState, sdk::kIdle);
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(platform->called("Run"));
}

// Each begin must bind the encoder the test expects. A known name is used as given. An unknown one
// is reported and replaced, here by x264enc.
TEST_F(RecordingTest, EncoderVariablePicksByNameAndAnUnknownNameFallsBackToTheBest) {
  platform->world()->compressors = {"x264enc", "vah264enc", "openh264enc"};
  ::setenv(sdk::kEncoderVariable, "openh264enc", 1);
  ASSERT_EQ(begin(), 1);
  EXPECT_TRUE(platform->called("BindToObject:openh264enc"));
  ASSERT_EQ(StopRecordVideo(1), 1);

  ::setenv(sdk::kEncoderVariable, "nosuchenc", 1);
  messages.clear();
  ASSERT_EQ(begin(), 1);
  EXPECT_TRUE(platform->called("BindToObject:x264enc"));
  EXPECT_TRUE(has(messages, "H.264 encoder nosuchenc not found, recording with x264enc"));
  ::unsetenv(sdk::kEncoderVariable);
  EXPECT_EQ(StopRecordVideo(1), 1);
}

// One step to break: the fake operation to fail, the value begin must return, and the prefix of
// the text it must report.
struct StepFailure {
  std::string op;
  int result;
  std::string message;
};

// Failures in encoder enumeration or binding return -1; every later step returns 0. In each case
// the slot stays idle.
TEST_F(RecordingTest, EachFailingStepReportsItsTextAndLeavesNoRecording) {
  const std::vector<StepFailure> cases = {
      {"EnumCompressors", -1, "Failed to create class enumerator"},
      {"BindToObject:x264enc", -1, "Failed to bind to object"},
      {"FindStreamConfig:Capture/Video", 0, "Builder FindInterface Error!"},
      {"GetFormat", 0, "SC GetFormat Error!"},
      {"SetFormat", 0, "SC SetFormat Error!"},
      {"RenderStream:Preview/Video", 0, "Builder RenderStream Error!"},
      {"SetOutputFileName", 0, "Cannot set up MUX and File Writer"},
      {"RenderStream:Capture/Video", 0, "Builder RenderStream Error!"},
      {"Connect", 0, "Could not connect compressor to mux."},
      {"QueryMediaControl", 0, " Query IMediaControl Error!"},
  };
  for (auto& c : cases) {
    messages.clear();
    // Clears the previous case's failure, so only the step under test fails.
    platform->clearFailures();
    // The capture pin is looked up at the interleaved and the video type;
    // the media control is asked for already by the stop before the build.
    platform->failOn(c.op, c.op == "FindStreamConfig:Capture/Video" ? 2 : c.op == "QueryMediaControl" ? -1 : 1);
    EXPECT_EQ(begin(), c.result) << c.op;
    // Matched as a prefix, so a text with details appended still counts; the QueryMediaControl
    // text starts with a space.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.rfind(c.message, 0) == 0; }))
        << c.op << ": no \"" << c.message << "\"";
    EXPECT_EQ(state().recordingState, sdk::kIdle) << c.op;
  }
  platform->clearFailures();
}

// A failed SetMasterStream is reported, but the recording still starts and stops normally.
TEST_F(RecordingTest, WithoutMasterStreamTheRecordingStillRuns) {
  platform->failOn("SetMasterStream");
  EXPECT_EQ(begin(), 1);
  EXPECT_TRUE(has(messages, "SetMasterStream Error!"));
  EXPECT_EQ(StopRecordVideo(1), 1);
}

// The target is made a non-empty folder, so the stop cannot put the file there. StopRecordVideo
// returns 0, the temporary file stays and no "finishRecord" is shown, yet the slot is idle.
TEST_F(RecordingTest, AFailedMoveIsReportedReturnsZeroAndKeepsTheTemporaryFile) {
  ASSERT_EQ(begin(), 1);
  fs::create_directory(target);  // nothing can be renamed over a folder
  std::ofstream(fs::path(target) / "keep") << "x";
  messages.clear();
  EXPECT_EQ(StopRecordVideo(1), 0);
  EXPECT_TRUE(fs::exists(temp()));
  EXPECT_FALSE(has(messages, "finishRecord"));
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Copy capture file failed", 0) == 0; }));
  EXPECT_EQ(state().recordingState, sdk::kIdle) << "the recording itself is over";
}

// After a recording on slot 2, both BeginVideo and RestoreVideo rebuild the grabber preview graph
// (no compressor or mux) and report status 2.
TEST_F(RecordingTest, BeginVideoAfterARecordingBringsTheGrabberPreviewBack) {
  ASSERT_EQ(begin(2), 1);
  ASSERT_EQ(StopRecordVideo(2), 1);
  EXPECT_EQ(BeginVideo(2, 77, 0), 1);
  auto names = platform->lastGraph()->filterNames();
  EXPECT_EQ(names, (std::vector<std::string>{"Video Capture", "Audio Capture", "Grabber", "NULL renderer"}));
  EXPECT_EQ(GetVideoStatus(2), 2);

  ASSERT_EQ(begin(2), 1);
  ASSERT_EQ(StopRecordVideo(2), 1);
  RestoreVideo(2, 77, 0);
  EXPECT_EQ(platform->lastGraph()->filterNames(),
            (std::vector<std::string>{"Video Capture", "Audio Capture", "Grabber", "NULL renderer"}));
  EXPECT_EQ(GetVideoStatus(2), 2);
}

// Only the file name is replaced by temp.avi; a bare name gets "./" as its folder.
TEST(RecordingNames, TemporaryFileSitsBesideTheRequestedFile) {
  EXPECT_EQ(sdk::temporaryRecordingFile("/srv/rec/a.avi"), "/srv/rec/temp.avi");
  EXPECT_EQ(sdk::temporaryRecordingFile("/a.avi"), "/temp.avi");
  EXPECT_EQ(sdk::temporaryRecordingFile("a.avi"), "./temp.avi");
  EXPECT_EQ(sdk::temporaryRecordingFile("rec/a.avi"), "rec/temp.avi");
}

// Tests moveRecording directly on real files, without the SDK. Each process gets its own folder,
// and the source is 3 << 20 = 3,145,728 bytes.
class MoveRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zqmove-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run that had the same process id.
    fs::remove_all(dir);
    fs::create_directories(dir);
    from = dir / "temp.avi";
    std::ofstream(from, std::ios::binary) << std::string(3 << 20, 'v');
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, from;
  std::vector<int> progress;
  // Returns a callback that appends each progress value it is given.
  std::function<void(int)> record() {
    return [this](int p) { progress.push_back(p); };
  }
};

// The source is written again on each pass because the previous move consumed it. Progress must
// never go down and must end at 100; CopyOnly must report at least three steps for the 3 MiB file.
TEST_F(MoveRecordingTest, RenameOrCopyMovesTheWholeFileWithProgressEndingAt100) {
  for (auto method : {sdk::MoveMethod::RenameOrCopy, sdk::MoveMethod::CopyOnly}) {
    progress.clear();
    std::ofstream(from, std::ios::binary) << std::string(3 << 20, 'v');
    const fs::path to = dir / "final.avi";
    std::error_code ec;
    ASSERT_TRUE(sdk::moveRecording(from, to, record(), ec, method)) << ec.message();
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(fs::file_size(to), 3u << 20);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    if (method == sdk::MoveMethod::CopyOnly) {
      EXPECT_GE(progress.size(), 3u) << "copied in pieces";
    }
  }
}

// A link at the destination is replaced by the recording, and its target keeps its content. A link
// at the source makes the move fail and leaves nothing at the destination.
TEST_F(MoveRecordingTest, LinksAtEitherNameAreNeverFollowed) {
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  for (auto method : {sdk::MoveMethod::RenameOrCopy, sdk::MoveMethod::CopyOnly}) {
    std::ofstream(from, std::ios::binary) << "recording";
    const fs::path to = dir / "final.avi";
    // create_symlink fails if the name exists, so the previous pass's final.avi is removed first.
    fs::remove(to);
    fs::create_symlink(victim, to);
    std::error_code ec;
    ASSERT_TRUE(sdk::moveRecording(from, to, record(), ec, method)) << ec.message();
    EXPECT_FALSE(fs::is_symlink(to));
    EXPECT_EQ(readFile(to), "recording");
    EXPECT_EQ(readFile(victim), "precious");
  }
  // A link planted at the temporary name is not moved into place.
  fs::remove(from);
  fs::create_symlink(victim, from);
  std::error_code ec;
  EXPECT_FALSE(sdk::moveRecording(from, dir / "other.avi", record(), ec));
  EXPECT_FALSE(fs::exists(dir / "other.avi"));
}

// The destination names the source through "."; the move succeeds, the file keeps its full size
// and progress is a single 100.
TEST_F(MoveRecordingTest, RecordingIntoTempAviItselfKeepsTheFile) {
  std::error_code ec;
  EXPECT_TRUE(sdk::moveRecording(from, dir / "." / "temp.avi", record(), ec));
  EXPECT_EQ(fs::file_size(from), 3u << 20);
  EXPECT_EQ(progress, std::vector<int>{100});
}

}  // namespace
}  // namespace zq::test
