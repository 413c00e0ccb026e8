/*
 * Tests the library-wide exports: the version text, the error box switch, the refusals while
 * recording, and how InitDll, InitDllForFI and UnInitDll bind and release slots 1 to 3. attachUnit
 * supplies a unit of three cameras whose product ids 3500, 3501 and 3502 match slots 1, 2 and 3,
 * and GetPid reports what a slot last examined.
 */
#include <cstring>

#include "platform/text/text_codec.h"
#include "sdk_fixture.h"

namespace zq::test {

class LibraryFrameTest : public SdkTest {};

TEST_F(LibraryFrameTest, LibInfo) {
  // Both calls return 0, with or without a buffer.
  EXPECT_EQ(GetLibInfo(nullptr), 0);
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetLibInfo(buffer), 0);
  EXPECT_STREQ(buffer, "Ver3.4 2018-12");
  // 14 characters plus the terminator fill bytes 0 to 14, so byte 15 keeps the fill.
  EXPECT_EQ(buffer[15], 'x');  // exactly 15 bytes written
}

TEST_F(LibraryFrameTest, ErrorBoxSwitch) {
  // Any nonzero value switches the box on and returns 1; 0 switches it off and returns 0.
  EXPECT_EQ(ShowErrorBox(5), 1);
  EXPECT_EQ(ShowErrorBox(0), 0);
  EXPECT_EQ(InitDll(1), 0);  // no camera: would report if the switch were on
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(std::filesystem::exists(logPath_));
}

// kRecording and kRecordingPaused both refuse, each with the function's name appended. SetMJPG's
// text has no space before the name. Only the first line is checked in the GBK log.
TEST_F(LibraryFrameTest, RecordingGuardRefusesWithItsText) {
  attachUnit();
  ShowErrorBox(1);
  state().recordingState = sdk::kRecording;
  EXPECT_EQ(InitDllForFI(2), 0);
  EXPECT_EQ(SetMJPG(1, 1), 0);
  state().recordingState = sdk::kRecordingPaused;
  EXPECT_EQ(UnInitDll(0), 0);
  EXPECT_EQ(StopVideo(1), 0);
  EXPECT_EQ(SetTempDir("/tmp/x"), 0);
  EXPECT_EQ(state().tempDir, "");
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], "正在录制视频中,请先停止录制 InitDll");
  EXPECT_EQ(messages[1], "正在录制视频中,请先停止录制SetMJPG");
  EXPECT_EQ(messages[2], "正在录制视频中,请先停止录制 UnInitDll");
  EXPECT_EQ(messages[3], "正在录制视频中,请先停止录制 StopVideo");
  EXPECT_EQ(messages[4], "正在录制视频中,请先停止录制 SetTempDir");
  EXPECT_NE(logText().find(text::utf8ToGbk("正在录制视频中,请先停止录制 InitDll") + "\r\r\n"),
            std::string::npos);
  // Nothing was enumerated or bound while refused.
  EXPECT_FALSE(platform->called("EnumVideo"));
  EXPECT_EQ(GetVideoStatus(2), -1);
}

TEST_F(LibraryFrameTest, UnInitDllIndexes) {
  attachUnit();
  // Releasing everything on a fresh library succeeds. Index 7 returns 0 but still empties the
  // device lists, while slot 1 stays bound (status 0 rather than -1).
  EXPECT_EQ(UnInitDll(0), 1);  // fresh library
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(state().videoDevices.size(), 3u);
  EXPECT_EQ(UnInitDll(7), 0);
  EXPECT_EQ(state().videoDevices.size(), 0u);
  EXPECT_EQ(state().audioDevices.size(), 0u);
  EXPECT_EQ(GetVideoStatus(1), 0);  // slot untouched by the bad index
  EXPECT_EQ(UnInitDll(1), 1);
  EXPECT_EQ(GetVideoStatus(1), -1);
}

// An unbound or out-of-range slot reports status -1 and event 0.
TEST_F(LibraryFrameTest, VideoStatusAndEventsBeforeBinding) {
  EXPECT_EQ(GetVideoStatus(1), -1);
  EXPECT_EQ(GetVideoStatus(4), -1);
  EXPECT_EQ(GetVideoStatus(0), -1);
  EXPECT_EQ(GetVEvent(1), 0);
  EXPECT_EQ(GetVEvent(-3), 0);
}

TEST_F(LibraryFrameTest, PidTexts) {
  // Slot 4 is out of range and gives an empty text. An unbound slot gives the bare "vid=pid=".
  // After binding, the ids appear in lower case and stay after release.
  EXPECT_STREQ(GetPid(4), "");
  EXPECT_STREQ(GetPid(2), "vid=pid=");
  attachUnit();
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_STREQ(GetPid(1), "vid=0ac8pid=3500");  // lower-cased
  ASSERT_EQ(InitDllForFI(2), 1);
  EXPECT_STREQ(GetPid(2), "vid=0ac8pid=3501");
  UnInitDll(0);
  EXPECT_STREQ(GetPid(1), "vid=0ac8pid=3500");  // kept after release
}

TEST_F(LibraryFrameTest, FaceEntryAcceptsOnlyFaceSlots) {
  attachUnit();
  // InitDllForFI accepts only slots 2 and 3, but it enumerates devices before refusing slot 1.
  // Slots 0 and 4 are refused by both entry points.
  EXPECT_EQ(InitDllForFI(1), 0);
  EXPECT_EQ(state().videoDevices.size(), 3u);  // lists were refilled first
  EXPECT_EQ(InitDllForFI(4), 0);
  EXPECT_EQ(InitDll(4), 0);
  EXPECT_EQ(InitDll(0), 0);
  EXPECT_EQ(InitDllForFI(3), 1);
}

// InitDll clears a rotation left on the slot and its callback, and the crop mode.
TEST_F(LibraryFrameTest, InitResetsRotationAndCropMode) {
  attachUnit();
  auto& slot = *state().slot(1);
  slot.rotationCode = 2;
  slot.grabberCallback.setRotationFlags(2);
  slot.grabberCallback.cropMode = 5;
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(slot.rotationCode, 0);
  EXPECT_EQ(slot.grabberCallback.rotationCode(), 0);
  EXPECT_EQ(slot.grabberCallback.cropMode, 0);
}

TEST_F(LibraryFrameTest, SlotsNeverShareACamera) {
  platform->addCamera("Only Camera", "1234", "0001");
  EXPECT_EQ(InitDllForFI(2), 1);
  // Slot 3 fails because its only candidate is held by slot 2. GetPid still shows the camera it
  // examined.
  EXPECT_EQ(InitDllForFI(3), 0);  // the one camera is held by slot 2
  EXPECT_STREQ(GetPid(3), "vid=1234pid=0001");  // last candidate examined
  UnInitDll(2);
  EXPECT_EQ(InitDllForFI(3), 1);  // free again once released
}

TEST_F(LibraryFrameTest, SlotPrefersItsOwnPositionInTheUnit) {
  attachUnit();
  // Binding in the order 3, 2, 1 still gives each slot the camera at its own position.
  ASSERT_EQ(InitDllForFI(3), 1);
  ASSERT_EQ(InitDllForFI(2), 1);
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_STREQ(GetPid(1), "vid=0ac8pid=3500");
  EXPECT_STREQ(GetPid(2), "vid=0ac8pid=3501");
  EXPECT_STREQ(GetPid(3), "vid=0ac8pid=3502");
}

TEST_F(LibraryFrameTest, TestDllShowsItsBox) {
  std::string caption;
  // The hook is replaced here so the box caption can be checked as well as its text.
  sdk::setMessageBoxHook([&](const std::string& text, const std::string& cap) {
    messages.push_back(text);
    caption = cap;
  });
  EXPECT_EQ(_TestDll(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "TestDll");
  EXPECT_EQ(caption, "TestDll");
}

TEST_F(LibraryFrameTest, SetTempDirKeepsFolder) {
  // SetTempDir returns 0 even when it stores the folder. A null folder also returns 0.
  EXPECT_EQ(SetTempDir("/var/tmp/pages"), 0);
  EXPECT_EQ(state().tempDir, "/var/tmp/pages");
  EXPECT_EQ(SetTempDir(nullptr), 0);
}

}  // namespace zq::test
