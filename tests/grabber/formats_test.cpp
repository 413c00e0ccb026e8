/*
 * Checks the camera format exports against the fake platform. It covers the fixed table of subtype
 * names, how a capability text is cut to fit a caller's buffer, and how GetVCaps, SetVFormat,
 * SetMJPG, SetPrest, SetPosi and the two dialog exports behave before a graph exists, during
 * preview and while recording. Each fixture test registers one camera with the formats it should
 * offer and usually starts the preview. It then clears the recorded platform calls and the
 * collected messages, so the checks see only what the export under test did.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "grabber_fixture.h"
#include "sdk/core/camera_formats.h"

namespace zq::test {

using media::MediaType;

MediaType format(uint32_t subtype, int w, int h) {
  MediaType t;
  t.major = media::MajorType::Video;
  t.subtype = subtype;
  t.hasFormat = true;
  t.width = w;
  t.height = h;
  t.frameInterval = 333333;
  return t;
}

// The table holds 71 distinct codes in a fixed order; a code outside it, such as NV12, gets the
// name UNKNOWTPYE.
TEST(SubtypeTable, SeventyOneNamesInOrder) {
  const auto& table = sdk::subtypeNameTable();
  ASSERT_EQ(table.size(), 71u);
  EXPECT_STREQ(table.front().name, "RGB1:");
  EXPECT_STREQ(table[9].name, "UYVY :");
  EXPECT_STREQ(table[26].name, "MJPG:");
  EXPECT_STREQ(table[40].name, "AnalogVideo_NTSC_M:");
  EXPECT_STREQ(table.back().name, "I420:");
  std::set<uint32_t> codes;
  for (auto& e : table) codes.insert(e.code);
  EXPECT_EQ(codes.size(), 71u);
  EXPECT_STREQ(sdk::subtypeName(media::kSubtypeYUY2), "YUY2:");
  EXPECT_STREQ(sdk::subtypeName(media::kSubtypeRGB24), "RGB24:");
  EXPECT_STREQ(sdk::subtypeName(media::fourcc('N', 'V', '1', '2')), "UNKNOWTPYE");
}

TEST(CapabilityText, CutAtASizeBoundary) {
  std::string text = "YUY2:";
  // Entries run from 1000*700 to 1599*1299 and are nine or ten characters each, so 600 of them
  // overflow the buffer.
  for (int i = 0; i < 600; ++i) text += std::to_string(1000 + i) + "*" + std::to_string(700 + i) + " ";
  ASSERT_GT(text.size(), size_t(ZQ_VCAPS_BUFFER_SIZE));
  std::vector<char> buffer(ZQ_VCAPS_BUFFER_SIZE + 100, '\x7f');
  // The copy ends after the last whole entry that fits, so the text ends in a space within 12
  // bytes of the limit. The 0x7f fill beyond the given size shows that nothing is written past it.
  sdk::copyCapabilityText(text, buffer.data(), ZQ_VCAPS_BUFFER_SIZE);
  const size_t length = std::strlen(buffer.data());
  EXPECT_LT(length, size_t(ZQ_VCAPS_BUFFER_SIZE));
  EXPECT_GT(length, size_t(ZQ_VCAPS_BUFFER_SIZE - 12));
  EXPECT_EQ(buffer[length - 1], ' ');
  EXPECT_EQ(text.compare(0, length, buffer.data()), 0);
  for (size_t i = ZQ_VCAPS_BUFFER_SIZE; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7f');

  char small[8];
  // Eight bytes hold seven characters plus the terminator, and MJPG:192 would split the first
  // size, so only the prefix MJPG: is kept.
  sdk::copyCapabilityText("MJPG:1920*1080 ", small, sizeof small);
  EXPECT_STREQ(small, "MJPG:");
}

class FormatsTest : public GrabberTest {
 protected:
  media::fake::FakeDevice& camera(std::vector<MediaType> caps) {
    auto& cam = platform->addCamera("Document Camera", "0ac8", "3500");
    cam.caps = std::move(caps);
    return cam;
  }
};

TEST_F(FormatsTest, GetVCapsListsFirstSubtypeInTheBuffer) {
  using sdk::subtype::ARGB32;
  using sdk::subtype::RGB32;
  camera({format(media::kSubtypeYUY2, 640, 480), format(media::kSubtypeYUY2, 320, 240),
          format(media::kSubtypeMJPG, 1280, 720), format(ARGB32, 640, 480), format(RGB32, 320, 240),
          format(media::fourcc('N', 'V', '1', '2'), 640, 480), format(media::kSubtypeMJPG, 0, 0)});
  char buffer[ZQ_VCAPS_BUFFER_SIZE];
  EXPECT_EQ(GetVCaps(1, buffer), 0);  // no graph yet
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_EQ(GetVCaps(1, buffer), 1);
  // Only the first subtype's group goes to the buffer. The slot keeps one text per subtype in
  // first-seen order: the NV12 entry is named UNKNOWTPYE with no colon, and the 0 by 0 MJPG entry
  // is left out of its group.
  EXPECT_STREQ(buffer, "YUY2:640*480 320*240 ");
  EXPECT_EQ(state().slot(1)->capabilityList,
            (std::vector<std::string>{"YUY2:640*480 320*240 ", "MJPG:1280*720 ", "ARGB32:640*480 ",
                                      "RGB32:320*240 ", "UNKNOWTPYE640*480 "}));
  EXPECT_EQ(GetVCaps(1, nullptr), 1);
  EXPECT_EQ(GetVCaps(4, buffer), 0);
}

TEST_F(FormatsTest, GetVCapsWithoutStreamConfiguration) {
  camera({format(media::kSubtypeYUY2, 640, 480)});
  ShowErrorBox(1);
  startPreview();
  messages.clear();
  platform->failOn("FindStreamConfig:Capture/Video");
  platform->failOn("FindStreamConfig:Preview/Video");
  char buffer[ZQ_VCAPS_BUFFER_SIZE];
  EXPECT_EQ(GetVCaps(1, buffer), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Builder FindInterface Error!"}));
}

TEST_F(FormatsTest, SetVFormatKeepsChangesOrRefuses) {
  camera({format(media::kSubtypeYUY2, 640, 480), format(media::kSubtypeYUY2, 1280, 720)});
  ShowErrorBox(1);
  EXPECT_EQ(SetVFormat(1, 640, 480), 0);  // no graph
  startPreview();
  messages.clear();
  platform->clearCalls();

  EXPECT_EQ(SetVFormat(1, 640, 480), 1);
  EXPECT_FALSE(platform->called("Stop"));

  EXPECT_EQ(SetVFormat(1, 1280, 720), 1);
  EXPECT_TRUE(platform->called("SetFormat=YUY2 1280x720"));
  EXPECT_EQ(GetVideoStatus(1), 2);
  EXPECT_EQ(GetVParam(1, 1), 1280);
  EXPECT_EQ(GetVParam(1, 2), 720);
  EXPECT_EQ(GetVParam(1, 7), 0);

  // A size the camera does not offer is refused and leaves the preview torn down, with status 0
  // and nothing built, until RestoreVideo builds it again.
  EXPECT_EQ(SetVFormat(1, 333, 222), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"SC SetFormat Error!"}));
  EXPECT_EQ(GetVideoStatus(1), 0);
  EXPECT_FALSE(state().slot(1)->previewBuilt());
  RestoreVideo(1, kPreviewWindow, 0);
  EXPECT_EQ(GetVideoStatus(1), 2);

  messages.clear();
  platform->failOn("GetFormat");
  EXPECT_EQ(SetVFormat(1, 640, 480), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"SC GetFormat Error!"}));
}

TEST_F(FormatsTest, SetMJPGWaitsForTheNextBuild) {
  camera({format(media::kSubtypeYUY2, 640, 480), format(media::kSubtypeMJPG, 640, 480)});
  startPreview();
  platform->clearCalls();
  // The choice is accepted but applied only when the graph is next built, as RestoreVideo shows;
  // slot 5 is refused.
  EXPECT_EQ(SetMJPG(1, 1), 1);
  EXPECT_FALSE(platform->called("SetFormat=MJPG 640x480"));
  RestoreVideo(1, kPreviewWindow, 0);
  EXPECT_TRUE(platform->called("SetFormat=MJPG 640x480"));
  EXPECT_EQ(SetMJPG(5, 1), 0);
}

TEST_F(FormatsTest, SetPrestMapsTheShownRectangleToTheFrame) {
  camera({format(media::kSubtypeYUY2, 1000, 800)});
  startPreview();
  struct {
    int turn;
    std::vector<int> p;
  } table[] = {{0, {100, 300, 50, 200}},
               {3, {50, 200, 100, 300}},   // code 2
               {2, {800, 950, 500, 700}},  // code 1
               {1, {700, 900, 600, 750}}}; // code 3
  // The arguments are two corners in the shown picture, and presetRegion holds low x, high x, low
  // y, high y in the 1000 by 800 frame. With turn 2 and corners 100,50 and 300,200, x runs from
  // 1000−200 to 1000−50, that is 800 to 950, and y runs from 800−300 to 800−100, that is 500 to
  // 700. Turn 3 swaps the axes and turn 1 mirrors both.
  for (auto& row : table) {
    SetTurn(1, row.turn);
    ASSERT_EQ(SetPrest(1, 100, 50, 300, 200), 1);
    auto& cb = grabber();
    EXPECT_EQ((std::vector<int>{cb.presetRegion[0], cb.presetRegion[1], cb.presetRegion[2],
                                cb.presetRegion[3]}),
              row.p)
        << "turn " << row.turn;
    EXPECT_EQ(cb.cropMode, 1);
  }
  // Unordered numbers pass through unclamped without rotation.
  SetTurn(1, 0);
  SetPrest(1, 300, 5000, 100, 50);
  EXPECT_EQ(grabber().presetRegion[1], 100);
  EXPECT_EQ(grabber().presetRegion[2], 5000);

  grabber(2).setPresetRegion(1, 2, 3, 4, 1);
  // Equal x edges make an empty rectangle: the call still returns 1 but leaves region[0] at 0 and
  // crop mode at 0, undoing the region set just before.
  EXPECT_EQ(SetPrest(2, 100, 50, 100, 200), 1);
  EXPECT_EQ(grabber(2).presetRegion[0], 0);
  EXPECT_EQ(grabber(2).cropMode, 0);

  // Slot 9 does not exist, yet the call succeeds and its numbers land in slot 1, which is still at
  // turn 0.
  EXPECT_EQ(SetPrest(9, 1, 2, 3, 4), 1);
  EXPECT_EQ(grabber(1).presetRegion[0], 1);
  EXPECT_EQ(grabber(1).presetRegion[3], 4);

  // The widest rectangle in every rotation: W - min(W, INT_MIN) is pinned
  // to INT_MAX rather than overflowing (the sanitizer build aborts on it).
  for (int turn : {0, 1, 2, 3}) {
    SetTurn(1, turn);
    ASSERT_EQ(SetPrest(1, INT_MIN, INT_MIN, INT_MAX, INT_MAX), 1) << "turn " << turn;
  }
  SetTurn(1, 2);  // code 1
  // With turn 2 the low ends, such as 1000 minus INT_MAX, come out as 0 and the high ends as
  // INT_MAX.
  ASSERT_EQ(SetPrest(1, INT_MIN, INT_MIN, INT_MAX, INT_MAX), 1);
  EXPECT_EQ(grabber().presetRegion[0], 0);
  EXPECT_EQ(grabber().presetRegion[1], INT_MAX);
  EXPECT_EQ(grabber().presetRegion[2], 0);
  EXPECT_EQ(grabber().presetRegion[3], INT_MAX);
}

TEST_F(FormatsTest, SetPosiBeforeAndDuringPreview) {
  camera({format(media::kSubtypeYUY2, 640, 480)});
  ShowErrorBox(1);
  EXPECT_EQ(SetPosi(1, 10, 20, 320, 240), 0);  // unbound
  ASSERT_EQ(InitDll(1), 1);
  messages.clear();
  // The slot is bound but not yet previewing, so the call is refused with a report; the checks
  // below still expect this call's position to reach the window when BeginVideo runs.
  EXPECT_EQ(SetPosi(1, 10, 20, 320, 240), 0);  // no renderer yet
  EXPECT_EQ(messages, (std::vector<std::string>{"The graph is invalid!"}));
  platform->clearCalls();
  ASSERT_EQ(BeginVideo(1, kPreviewWindow, 0), 1);
  EXPECT_TRUE(platform->called("VW.Top=20"));
  EXPECT_TRUE(platform->called("VW.Width=320"));
  EXPECT_TRUE(platform->called("VW.Height=240"));

  platform->clearCalls();
  EXPECT_EQ(SetPosi(1, 5, 6, 160, 120), 1);
  auto calls = platform->calls();
  // While previewing, the four values go to the window in this order, and the slot records the
  // width without keeping a video window pointer.
  EXPECT_EQ(calls, (std::vector<std::string>{"VW.Left=5", "VW.Top=6", "VW.Width=160", "VW.Height=120"}));
  EXPECT_EQ(state().slot(1)->videoWindow(), nullptr);
  EXPECT_EQ(state().slot(1)->windowWidth, 160);
}

TEST_F(FormatsTest, DialogsWithoutDisplayOrPages) {
  // No display (and no Qt application in this program): no dialog can show.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto& cam = camera({format(media::kSubtypeYUY2, 640, 480)});
  ShowErrorBox(1);
  EXPECT_EQ(PropertyDlgForPreview(1), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"No Find Video!"}));
  EXPECT_EQ(FormatDlgForPreview(1), 0);  // unbound
  startPreview();
  messages.clear();
  EXPECT_EQ(PropertyDlgForPreview(1), 0);  // the camera has no controls
  cam.controls = {media::CameraControl{1, "Brightness", 0, 255, 1, 128, 128, false}};
  // No dialog plugin in reach of this program: refused without a report.
  EXPECT_EQ(PropertyDlgForPreview(1), 0);
  EXPECT_TRUE(messages.empty());
  // The format dialog's steps around the page still rebuild the preview.
  platform->clearCalls();
  // Without the page, the format dialog still stops and rebuilds the preview and returns 1. When
  // the rebuild's stream lookup fails, it returns 0 and leaves no preview built.
  EXPECT_EQ(FormatDlgForPreview(1), 1);
  EXPECT_TRUE(platform->called("Stop"));
  EXPECT_EQ(GetVideoStatus(1), 2);
  platform->failOn("FindStreamConfig:Capture/Video");
  EXPECT_EQ(FormatDlgForPreview(1), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Builder FindInterface Error!"}));
  EXPECT_FALSE(state().slot(1)->previewBuilt());
}

TEST_F(FormatsTest, GuardedExportsRefuseWhileRecording) {
  camera({format(media::kSubtypeYUY2, 640, 480)});
  startPreview();
  ShowErrorBox(1);
  state().recordingState = sdk::kRecording;
  char buffer[ZQ_VCAPS_BUFFER_SIZE];
  struct {
    const char* guard;
    std::function<int()> call;
  } table[] = {
      {"SetTurn", [] { return SetTurn(1, 1); }},
      {"GetTurn", [] { return GetTurn(1); }},
      {"FormatDlgForPreview", [] { return FormatDlgForPreview(1); }},
      {"SetVFormat", [] { return SetVFormat(1, 1280, 720); }},
      {"GetVParam", [] { return GetVParam(1, 1); }},
      {"SetPrest", [] { return SetPrest(1, 1, 2, 3, 4); }},
      {"SetPosi", [] { return SetPosi(1, 1, 2, 3, 4); }},
  };
  for (auto& row : table) {
    messages.clear();
    EXPECT_EQ(row.call(), 0) << row.guard;
    // Each refusal reports the same recording text followed by a space and the export's name;
    // SetMJPG's message has no space.
    EXPECT_EQ(messages, (std::vector<std::string>{std::string("正在录制视频中,请先停止录制 ") + row.guard}));
  }
  messages.clear();
  EXPECT_EQ(SetMJPG(1, 1), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"正在录制视频中,请先停止录制SetMJPG"}));
  // Unguarded: the capability list still answers.
  EXPECT_EQ(GetVCaps(1, buffer), 1);
  // GetTurn gives 0 both when refused and when answering at turn 0, so only the message tells the
  // two apart.
  EXPECT_EQ(GetTurn(1), 0);
  state().recordingState = sdk::kIdle;
  EXPECT_EQ(GetTurn(1), 0);
}

}  // namespace zq::test
