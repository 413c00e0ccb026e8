/*
 * Drives the capture-device layer through its exported slot calls against a fake media platform
 * that records each graph step as a call string and can be told to fail named steps. Results are
 * checked by each call's return value, by the report messages collected after ShowErrorBox(1), and
 * by the order of recorded calls, which shows how a preview is built, rebuilt and placed in its
 * window. Most tests attachUnit, then InitDll before BeginVideo, since a slot must be bound before
 * its preview branch is built. computePictureBox is also checked as plain arithmetic.
 */
#include <algorithm>
#include <climits>
#include <functional>

#include "sdk/core/capture_device.h"
#include "sdk_fixture.h"

namespace zq::test {

using media::fake::FakePlatform;

// Any handle value works with the fake, which is given an 800x480 client area for it in SetUp.
constexpr ZQ_HWND kWindow = 0x4200001;

class CaptureGraphTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    // With 640x480 video in 800x480 the picture is centred at left (800-640)/2=80.
    platform->setWindowSize(kWindow, 800, 480);
  }
  /// Binds slot 1 and starts its preview with the reports switched on.
  void startPreview() {
    ASSERT_EQ(InitDll(1), 1);
    ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
  }
  // Keeps only the video window's property calls, which the fake records with a "VW." prefix.
  std::vector<std::string> windowCalls() {
    std::vector<std::string> out;
    for (auto& c : platform->calls())
      if (c.rfind("VW.", 0) == 0) out.push_back(c);
    return out;
  }
};

// Every failure of the graph steps, with its report and the export's result.
struct FailureCase {
  const char* failOp;
  int times;
  enum Stage { Init, Begin, Pause, Stop, Status } stage;
  std::vector<std::string> reports;
  int result;
};

class CaptureGraphFailureTest : public CaptureGraphTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureGraphFailureTest, ReportsAndResult) {
  const FailureCase& c = GetParam();
  attachUnit();
  ShowErrorBox(1);
  // -99 is no export's result, so a stage that made no call would show.
  int result = -99;
  if (c.stage == FailureCase::Init) {
    platform->failOn(c.failOp, c.times);
    result = InitDll(1);
  } else {
    ASSERT_EQ(InitDll(1), 1);
    if (c.stage == FailureCase::Begin) {
      platform->failOn(c.failOp, c.times);
      result = BeginVideo(1, kWindow, 0);
    } else {
      ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
      platform->failOn(c.failOp, c.times);
      if (c.stage == FailureCase::Pause) result = PauseVideo(1);
      if (c.stage == FailureCase::Stop) result = StopVideo(1);
      if (c.stage == FailureCase::Status) result = GetVideoStatus(1);
    }
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(messages, c.reports);
}

// Failures in the audio steps still return 1, as the slot goes on without audio; a failed Run
// returns 1 whether armed once or three times, and three armed failures give two reports; a failed
// GetState reports nothing.
INSTANTIATE_TEST_SUITE_P(
    AllSteps, CaptureGraphFailureTest,
    ::testing::Values(
        FailureCase{"CreateDeviceEnumerator", 1, FailureCase::Init, {"Failed to create Device Enumerator!"}, 0},
        FailureCase{"EnumVideo", 1, FailureCase::Init,
                    {"Failed to create Device Enumerator,At least one video equipment to use!!!"}, 0},
        FailureCase{"EnumAudio", 1, FailureCase::Init,
                    {"Failed to create audio Device Enumerator!", "The audio device is invalid!"}, 1},
        FailureCase{"CreateGraph", 1, FailureCase::Init, {"实例化Filter Graph失败!"}, 0},
        FailureCase{"BindToObject:Document Camera", 1, FailureCase::Init, {"Video BindToObject Error!"}, 0},
        FailureCase{"AddFilter:Video Capture", 1, FailureCase::Init, {"Add Filter into Graph Error!"}, 0},
        FailureCase{"CreateBuilder", 1, FailureCase::Init, {"Capture Graph Builder Error!"}, 0},
        FailureCase{"SetFiltergraph", 1, FailureCase::Init, {" Add To Filter Graph Error!"}, 0},
        FailureCase{"BindToObject:Microphone", 1, FailureCase::Init,
                    {"The audio device is invalid!", "No Find ACapture:IAMStreamConfig!"}, 1},
        FailureCase{"AddFilter:Audio Capture", 1, FailureCase::Init, {"Add Audio into Filter Graph error!"}, 1},
        FailureCase{"FindStreamConfig:Capture/Audio", 1, FailureCase::Init, {"No Find ACapture:IAMStreamConfig!"}, 1},
        FailureCase{"GetFormat", 1, FailureCase::Begin, {"SetFormat不能获得连接的视频格式!"}, 0},
        FailureCase{"FindStreamConfig:Capture/Video", 1, FailureCase::Begin, {"SetFormat不能获得连接的视频格式!"}, 0},
        FailureCase{"SetFormat", 1, FailureCase::Begin, {"SetFormat不能设置连接的视频格式(640x480)!"}, 0},
        FailureCase{"CreateSampleGrabber", 1, FailureCase::Begin, {"m_pGrabber.CoCreateInstance Error (qedit.dll?)"}, 0},
        FailureCase{"Grabber.SetMediaType", 1, FailureCase::Begin, {"Grabber SetMediaType Error"}, 0},
        FailureCase{"AddFilter:Grabber", 1, FailureCase::Begin, {"Add grabber into Filter Graph Error!"}, 0},
        FailureCase{"CreateRenderer", 1, FailureCase::Begin, {"CoCreateInstance NULL renderer Error!"}, 0},
        FailureCase{"AddFilter:NULL renderer", 1, FailureCase::Begin, {"Add NULL renderer into Filter Graph error!"}, 0},
        FailureCase{"RenderStream:Video", 1, FailureCase::Begin, {"Grabber GetConnectedMediaType Error!"}, 0},
        FailureCase{"GetConnectedMediaType", 1, FailureCase::Begin, {"Grabber GetConnectedMediaType Error!"}, 0},
        FailureCase{"QueryVideoWindow", 1, FailureCase::Begin, {" The graph is invalid!"}, 0},
        FailureCase{"QueryMediaControl", 1, FailureCase::Begin, {"MC QueryInterface Error!"}, 0},
        FailureCase{"Run", 1, FailureCase::Begin, {"MC Run Error!"}, 1},
        FailureCase{"Run", 3, FailureCase::Begin, {"MC Run Error!", "MC Run Error 2!"}, 1},
        FailureCase{"Pause", 1, FailureCase::Pause, {"MC Pause Error!"}, 0},
        FailureCase{"QueryMediaControl", 1, FailureCase::Pause, {"MC Pause Error!"}, 0},
        FailureCase{"Stop", 1, FailureCase::Stop, {"MC Stop Error!"}, 0},
        FailureCase{"QueryMediaControl", 1, FailureCase::Stop, {"MC Stop Error!"}, 0},
        FailureCase{"QueryMediaControl", 1, FailureCase::Status, {"MC GetState Error!"}, 0},
        FailureCase{"GetState", 1, FailureCase::Status, {}, 0}));

// A device built directly, with no camera found, refuses to create its graph.
TEST_F(CaptureGraphTest, CreateGraphWithoutCameraIsVideoInvalid) {
  ShowErrorBox(1);
  sdk::CCaptureDevice slot(platform);
  EXPECT_FALSE(slot.CreateGraph());
  EXPECT_EQ(messages, std::vector<std::string>{"Video Invalid!"});
}

// Without attachUnit there are no devices, so InitDll returns 0.
TEST_F(CaptureGraphTest, NoCameraAtAll) {
  ShowErrorBox(1);
  EXPECT_EQ(InitDll(1), 0);
  EXPECT_EQ(messages,
            std::vector<std::string>{"Failed to create Device Enumerator,At least one video equipment to use!!!"});
}

// A camera added by hand, with no microphone beside it.
TEST_F(CaptureGraphTest, CameraWithoutMicrophoneReportsOnceAndWorks) {
  platform->addCamera("Cam", "1111", "2222");
  ShowErrorBox(1);
  EXPECT_EQ(InitDll(1), 1);
  // An empty audio category counts as an enumeration failure, then the slot
  // goes on without audio.
  EXPECT_EQ(messages, (std::vector<std::string>{"Failed to create audio Device Enumerator!",
                                                "The audio device is invalid!"}));
  EXPECT_EQ(BeginVideo(1, kWindow, 0), 1);
  EXPECT_EQ(GetVideoStatus(1), 2);
}

// Eleven cameras are added but the list keeps ten.
TEST_F(CaptureGraphTest, OnlyTenCamerasListed) {
  for (int i = 0; i < 11; ++i) platform->addCamera("Cam" + std::to_string(i), "1111", "00" + std::to_string(10 + i));
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(state().videoDevices.size(), 10u);
}

// The camera whose name read fails is left out; GetPid(1) then returns one of the two devices that
// remain.
TEST_F(CaptureGraphTest, CameraWhoseNameCannotBeReadIsSkipped) {
  attachUnit();
  platform->failOn("ReadFriendlyName:Document Camera");
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(state().videoDevices.size(), 2u);
  EXPECT_STREQ(GetPid(1), "vid=0ac8pid=3501");
}

// Status values seen here: 0 after InitDll or StopVideo, 2 while running, 1 when paused, -1 once
// unbound.
TEST_F(CaptureGraphTest, SlotLifecycle) {
  attachUnit();
  EXPECT_EQ(BeginVideo(1, kWindow, 0), 0);  // never bound: no report, no graph
  // StopVideo on an unbound slot still returns 1.
  EXPECT_EQ(StopVideo(1), 1);
  ShowErrorBox(1);
  EXPECT_EQ(PauseVideo(1), 0);
  EXPECT_TRUE(messages.empty());

  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(GetVideoStatus(1), 0);
  // InitDll adds only the two capture filters; BeginVideo adds the grabber and the NULL renderer.
  EXPECT_EQ(platform->lastGraph()->filterNames(),
            (std::vector<std::string>{"Video Capture", "Audio Capture"}));
  ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
  EXPECT_EQ(GetVideoStatus(1), 2);
  EXPECT_EQ(platform->lastGraph()->filterNames(),
            (std::vector<std::string>{"Video Capture", "Audio Capture", "Grabber", "NULL renderer"}));
  EXPECT_EQ(PauseVideo(1), 1);
  EXPECT_EQ(GetVideoStatus(1), 1);
  EXPECT_EQ(RestoreVideo(1, kWindow, 0), 0);
  EXPECT_EQ(GetVideoStatus(1), 2);
  EXPECT_EQ(StopVideo(1), 1);
  EXPECT_EQ(GetVideoStatus(1), 0);
  EXPECT_TRUE(state().slot(1)->previewBuilt());  // stop keeps the preview branch
  EXPECT_EQ(UnInitDll(1), 1);
  EXPECT_EQ(GetVideoStatus(1), -1);
  EXPECT_TRUE(messages.empty() || messages == std::vector<std::string>{});
}

// Out-of-range slots 4, 0, -1 and 9: the first three calls return 0 while RestoreVideo returns 1.
TEST_F(CaptureGraphTest, BadIndexes) {
  EXPECT_EQ(BeginVideo(4, kWindow, 0), 0);
  EXPECT_EQ(StopVideo(0), 0);
  EXPECT_EQ(PauseVideo(-1), 0);
  EXPECT_EQ(RestoreVideo(9, kWindow, 0), 1);
}

// A paused slot is only run again: no teardown, no new grabber, and the new handle 0x999 is not
// adopted.
TEST_F(CaptureGraphTest, RestoreOnPausedSlotOnlyRuns) {
  attachUnit();
  startPreview();
  PauseVideo(1);
  platform->clearCalls();
  EXPECT_EQ(RestoreVideo(1, 0x999, 0), 0);
  EXPECT_TRUE(platform->called("Run"));
  EXPECT_FALSE(platform->called("Stop"));
  EXPECT_FALSE(platform->called("CreateSampleGrabber"));
  EXPECT_EQ(state().slot(1)->previewWindow, kWindow);
}

// A running or stopped slot is torn down and rebuilt in order, Stop, filter removal, new grabber,
// Run, and owned by the new window; four filters remain, not eight.
TEST_F(CaptureGraphTest, RestoreOnRunningOrStoppedSlotRebuildsIntoNewWindow) {
  attachUnit();
  startPreview();
  for (bool stopFirst : {false, true}) {
    if (stopFirst) StopVideo(1);
    platform->clearCalls();
    const ZQ_HWND other = stopFirst ? 0x777 : 0x555;
    EXPECT_EQ(RestoreVideo(1, other, 0), 0);
    auto calls = platform->calls();
    // Index of the first matching call in the recorded list.
    auto at = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) - calls.begin(); };
    EXPECT_LT(at("Stop"), at("RemoveFilter:Grabber"));
    EXPECT_LT(at("RemoveFilter:NULL renderer"), at("CreateSampleGrabber"));
    EXPECT_LT(at("CreateSampleGrabber"), at("Run"));
    EXPECT_TRUE(platform->called("VW.Owner=" + std::to_string(other)));
    EXPECT_EQ(GetVideoStatus(1), 2);
    EXPECT_EQ(platform->lastGraph()->filterNames().size(), 4u);
  }
}

// compressionPreference 1 sets MJPG at 640x480, which must happen before the stream is rendered
// into the grabber.
TEST_F(CaptureGraphTest, MjpgPreferenceAppliedBeforeGrabberIsConnected) {
  attachUnit();
  ASSERT_EQ(InitDll(1), 1);
  state().slot(1)->compressionPreference = 1;
  ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
  auto calls = platform->calls();
  auto setFormat = std::find(calls.begin(), calls.end(), "SetFormat=MJPG 640x480");
  auto render = std::find(calls.begin(), calls.end(), "RenderStream:Interleaved");
  ASSERT_NE(setFormat, calls.end());
  EXPECT_LT(setFormat, render);
}

// The camera's first capability is 1600x1200 and MJPG is refused, so the report gives that size
// rather than 640x480.
TEST_F(CaptureGraphTest, CameraRefusingMjpgReportsItsCurrentSize) {
  auto& cam = platform->addCamera("Scanner", "2222", "3333");
  cam.caps.front().width = 1600;
  cam.caps.front().height = 1200;
  cam.refusedSubtypes.insert(media::kSubtypeMJPG);
  ASSERT_EQ(InitDll(1), 1);
  state().slot(1)->compressionPreference = 1;
  ShowErrorBox(1);
  EXPECT_EQ(BeginVideo(1, kWindow, 0), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"SetFormat不能设置连接的视频格式(1600x1200)!"});
}

// rotationCode 1 starts the renderer at 480x640; the callback keeps frameWidth 640, its rotated
// type swaps width and height, and the normal type stays RGB24.
TEST_F(CaptureGraphTest, RotationBeforeBeginStartsRendererSideways) {
  attachUnit();
  ASSERT_EQ(InitDll(1), 1);
  state().slot(1)->rotationCode = 1;
  ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
  EXPECT_EQ(platform->lastGraph()->rendererSize(), std::make_pair(480, 640));
  auto& cb = state().slot(1)->grabberCallback;
  EXPECT_EQ(cb.frameWidth, 640);
  ASSERT_TRUE(cb.rotatedType.load() && cb.normalType.load());
  EXPECT_EQ(cb.rotatedType.load()->width, 480);
  EXPECT_EQ(cb.rotatedType.load()->height, 640);
  EXPECT_EQ(cb.normalType.load()->subtype, media::kSubtypeRGB24);
}

// The last ten window calls before the final one: the picture box of 640x480 at left 80 and top 0
// inside the 800x480 client area, then made visible.
TEST_F(CaptureGraphTest, PictureBoxInsideClientArea) {
  attachUnit();
  startPreview();
  auto calls = windowCalls();
  std::vector<std::string> tail(calls.end() - 11, calls.end() - 1);
  EXPECT_EQ(tail, (std::vector<std::string>{"VW.AutoShow=0", "VW.WindowState=0",
                                            "VW.Owner=" + std::to_string(kWindow), "VW.Style=1174405120",
                                            "VW.Left=80", "VW.Top=0", "VW.Width=640", "VW.Height=480",
                                            "VW.Style=1174405120", "VW.Visible=1"})
                    );
}

// Client width and height, top offset, whether the video is sideways, and the box expected.
struct BoxCase {
  int w, h, top;
  bool sideways;
  sdk::PictureBox expected;
};
class PictureBoxTest : public ::testing::TestWithParam<BoxCase> {};
TEST_P(PictureBoxTest, Arithmetic) {
  auto c = GetParam();
  auto box = sdk::computePictureBox(c.w, c.h, c.top, c.sideways);
  EXPECT_EQ(box.left, c.expected.left);
  EXPECT_EQ(box.top, c.expected.top);
  EXPECT_EQ(box.width, c.expected.width);
  EXPECT_EQ(box.height, c.expected.height);
}
// Worked cases: 800x480 sideways is 3:4 video at height 480, so width 360 and left
// (800-360)/2=220; INT_MAX wide gives height INT_MAX*3/4 = 1610612735, and sideways width
// 1610612735 with left (2147483647-1610612735)/2 = 268435456.
INSTANTIATE_TEST_SUITE_P(Boxes, PictureBoxTest,
                         ::testing::Values(BoxCase{800, 480, 0, false, {80, 0, 640, 480}},
                                           BoxCase{800, 480, 0, true, {220, 0, 360, 480}},
                                           BoxCase{640, 800, 12, false, {0, 12, 640, 480}},
                                           BoxCase{300, 800, 0, true, {0, 0, 300, 400}},
                                           BoxCase{0, 0, 0, false, {0, 0, 0, 0}},
                                           // SetPosi's extremes: 4 * size no longer overflows.
                                           BoxCase{INT_MAX, INT_MAX, 0, false, {0, 0, INT_MAX, 1610612735}},
                                           BoxCase{INT_MAX, INT_MAX, 0, true, {268435456, 0, 1610612735, INT_MAX}}));

// Hiding sizes the window to zero and ends, just before the last call, by making it invisible.
TEST_F(CaptureGraphTest, HiddenWindowIsSizedZero) {
  attachUnit();
  startPreview();
  platform->clearCalls();
  state().slot(1)->PlaceVideoWindow(false);
  auto calls = windowCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "VW.Width=0"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "VW.Height=0"), calls.end());
  EXPECT_EQ(calls[calls.size() - 2], "VW.Visible=0");
}

// A 400x400 region holds 4:3 video as 400x300; top takes windowTop 20 while left is expected to be
// 0.
TEST_F(CaptureGraphTest, WindowPositionReplacesClientArea) {
  attachUnit();
  ASSERT_EQ(InitDll(1), 1);
  auto& slot = *state().slot(1);
  slot.windowLeft = 10, slot.windowTop = 20, slot.windowWidth = 400, slot.windowHeight = 400;
  ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
  EXPECT_TRUE(platform->called("VW.Left=0"));
  EXPECT_TRUE(platform->called("VW.Top=20"));
  EXPECT_TRUE(platform->called("VW.Width=400"));
  EXPECT_TRUE(platform->called("VW.Height=300"));
}

// GetVEvent drains every queued event and returns per the last one of interest: 31 when device
// loss came last before a completion, 3 when the abort came last, 0 on an empty queue.
TEST_F(CaptureGraphTest, EventsDrainedLastOfInterestDecides) {
  attachUnit();
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(GetVEvent(1), 0);  // no preview built
  ASSERT_EQ(BeginVideo(1, kWindow, 0), 1);
  EXPECT_TRUE(platform->called("SetNotifyWindow=" + std::to_string(kWindow) + ",1028"));
  auto graph = platform->lastGraph();
  graph->queueEvent(media::kEventErrorAbort);
  graph->queueEvent(media::kEventDeviceLost);
  graph->queueEvent(1);  // EC_COMPLETE leaves the result
  EXPECT_EQ(GetVEvent(1), 31);
  EXPECT_EQ(graph->pendingEvents(), 0u);
  graph->queueEvent(media::kEventDeviceLost);
  graph->queueEvent(media::kEventErrorAbort);
  EXPECT_EQ(GetVEvent(1), 3);
  EXPECT_EQ(GetVEvent(1), 0);
}

// A pushed frame of 640*480*3 bytes with time 1.5 is copied into the callback's clean frame;
// UnInitDll turns the callback off and zeroes its buffer size.
TEST_F(CaptureGraphTest, FramesReachGrabberAndStopAfterTearDown) {
  attachUnit();
  startPreview();
  std::vector<uint8_t> frame(640 * 480 * 3, 0x5A);
  EXPECT_EQ(platform->pushFrame(frame, 1.5), media::kOk);
  auto& cb = state().slot(1)->grabberCallback;
  EXPECT_EQ(cb.bufferSize, 640 * 480 * 3);
  EXPECT_EQ(cb.cleanFrame[1000], 0x5A);
  EXPECT_DOUBLE_EQ(cb.sampleTime, 1.5);
  auto graph = platform->lastGraph();
  EXPECT_EQ(UnInitDll(1), 1);
  EXPECT_TRUE(platform->called("SetCallback=off"));
  EXPECT_EQ(cb.bufferSize, 0);
}

// The build fails after all four filters are added; RestoreVideo removes them before building
// again, so four remain and the slot runs.
TEST_F(CaptureGraphTest, FailedBuildIsCleanedByNextTearDown) {
  attachUnit();
  ASSERT_EQ(InitDll(1), 1);
  platform->failOn("QueryVideoWindow");
  EXPECT_EQ(BeginVideo(1, kWindow, 0), 0);
  EXPECT_EQ(platform->lastGraph()->filterNames().size(), 4u);
  EXPECT_EQ(RestoreVideo(1, kWindow, 0), 0);
  EXPECT_EQ(platform->lastGraph()->filterNames().size(), 4u);  // rebuilt, not doubled
  EXPECT_EQ(GetVideoStatus(1), 2);
}

}  // namespace zq::test
