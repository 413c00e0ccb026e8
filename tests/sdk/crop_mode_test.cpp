/*
 * Checks how SetMode and setAutoCrop change the crop fields of a slot's grabber callback, and that
 * a bad slot index or a running recording leaves those fields alone.
 */
#include "sdk_fixture.h"

namespace zq::test {

class CropModeTest : public SdkTest {
 protected:
  sdk::CSampleGrabberCB& cb(int device) { return state().slot(device)->grabberCallback; }
  std::array<int, 4> numbers(int device) {
    auto& c = cb(device);
    return {c.mode6Numbers[0], c.mode6Numbers[1], c.mode6Numbers[2], c.mode6Numbers[3]};
  }
};

TEST_F(CropModeTest, SetModeKinds) {
  struct Case {
    int kind, expectedResult, expectedMode, expectedParameter;
    std::array<int, 4> expectedNumbers;
  };
  // The cases run in order on slot 1 with no reset between them. So parameter 7 and the numbers 3,
  // 4, 5, 6 set by kinds 5 and 6 carry into the later rows. Kinds 7 and -1 return 0 but still
  // leave cropMode at 0.
  for (const Case& c : {Case{0, 1, 0, 0, {0, 0, 0, 0}}, Case{3, 1, 3, 0, {0, 0, 0, 0}},
                        Case{5, 1, 5, 7, {0, 0, 0, 0}}, Case{6, 1, 6, 7, {3, 4, 5, 6}},
                        Case{7, 0, 0, 7, {3, 4, 5, 6}}, Case{-1, 0, 0, 7, {3, 4, 5, 6}}}) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(SetMode(1, c.kind, 3, 4, 5, 6, 7), c.expectedResult);
    EXPECT_EQ(cb(1).cropMode, c.expectedMode);
    EXPECT_EQ(cb(1).modeParameter, c.expectedParameter);
    EXPECT_EQ(numbers(1), c.expectedNumbers);
  }
}

TEST_F(CropModeTest, AutoCropKeepsModeNumbers) {
  // Kind 6 stores the four numbers 1 to 4 and parameter 1. setAutoCrop with 5 then switches
  // cropMode to 3 and keeps them. Passing 0 turns the mode off.
  SetMode(2, 6, 1, 2, 3, 4, 1);
  EXPECT_EQ(setAutoCrop(2, 5), 1);
  EXPECT_EQ(cb(2).cropMode, 3);
  EXPECT_EQ(numbers(2), (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(cb(2).modeParameter, 1);
  EXPECT_EQ(setAutoCrop(2, 0), 1);
  EXPECT_EQ(cb(2).cropMode, 0);
}

TEST_F(CropModeTest, BadIndexAndRecordingChangeNothing) {
  // cropMode becomes 4 here. The two bad-index calls below come before the error box is switched
  // on, so only the two recording refusals reach messages.
  SetMode(1, 4, 0, 0, 0, 0, 0);
  EXPECT_EQ(SetMode(4, 3, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(setAutoCrop(0, 1), 0);
  ShowErrorBox(1);
  state().recordingState = sdk::kRecording;
  EXPECT_EQ(SetMode(1, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(setAutoCrop(1, 0), 0);
  EXPECT_EQ(cb(1).cropMode, 4);
  EXPECT_EQ(messages, (std::vector<std::string>{"正在录制视频中,请先停止录制 SetMode",
                                                "正在录制视频中,请先停止录制 setAutoCrop"}));
}

}  // namespace zq::test
