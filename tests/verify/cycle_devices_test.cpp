// The cycle when devices are missing or go away: the reader that does not
// start, face and infrared cameras lost and back.
#include "tests/verify/cycle_fixture.h"

namespace zq::app {
namespace {

// A suite of its own: the shared fixture is a separate class in each file.
class CycleDevicesTest : public CycleTest {};

TEST_F(CycleDevicesTest, ReaderThatFailsToStartIsToldOnceOnScreenAndNeverPolled) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  sdk.rcInitResult = 0;
  moduleStart();
  EXPECT_TRUE(logged("journal:reader-lost|未检测到身份证阅读器，请检查连接"));
  EXPECT_TRUE(logged("tips:未检测到身份证阅读器，请检查连接|255,0,0|blink"));
  EXPECT_TRUE(entries({"message:"}).empty());  // the SDK has shown its own box already
  EXPECT_TRUE(timers.activeIds().empty());
  EXPECT_EQ(cycle->phase(), VerificationCycle::Phase::WithoutReader);
}

TEST_F(CycleDevicesTest, UnpluggedReaderIsToldOnceAndTheCounterIsReadyWhenItIsBack) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  moduleStart();
  sdk.portState = 0;  // the port no longer opens
  log.clear();
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  EXPECT_TRUE(cycle->readerLost());
  EXPECT_EQ(entries({"journal:"}), Log{"journal:reader-lost|未检测到身份证阅读器，请检查连接"});
  EXPECT_EQ(entries({"tips:"}), Log{"tips:未检测到身份证阅读器，请检查连接|255,0,0|blink"});
  EXPECT_TRUE(entries({"message:"}).empty());
  EXPECT_TRUE(timers.active(IDT_CARD_POLL));  // polling goes on: that is how it comes back

  sdk.portState = 1;
  log.clear();
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  EXPECT_FALSE(cycle->readerLost());
  EXPECT_EQ(entries({"journal:"}), (Log{"journal:reader-back|身份证阅读器已连接", "journal:waiting|请刷身份证"}));
  EXPECT_TRUE(logged("tips:请刷身份证|0,255,0|blink"));
  readCard();
  EXPECT_TRUE(sdk.started.has_value());
}

TEST_F(CycleDevicesTest, ReaderStateAcrossOtherEvents) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  moduleStart();
  // An SDK that cannot tell the port state never reports a missing reader.
  sdk.portState = -1;
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  EXPECT_FALSE(cycle->readerLost());

  // A card read while the last state said "no reader": back, and the card goes on.
  sdk.portState = 0;
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  ASSERT_TRUE(cycle->readerLost());
  readCard();
  EXPECT_FALSE(cycle->readerLost());
  EXPECT_TRUE(logged("journal:reader-back|身份证阅读器已连接"));
  EXPECT_TRUE(sdk.started.has_value());
  EXPECT_FALSE(logged("journal:waiting|请刷身份证"));

  // The reader gone, then the face camera: the camera's prompt wins; once
  // the camera is back the reader's prompt stays, not the first prompt.
  result(0.9f, -1, -1, 1);
  ASSERT_TRUE(timers.tick(IDT_RESET));
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  ASSERT_TRUE(cycle->readerLost());
  sdk.pendingEvent[2] = 31;
  sdk.plugged[2] = false;
  cycle->onGraphNotify();
  EXPECT_EQ(view.tipsMain, "人脸摄像头已断开，请检查连接");
  sdk.plugged[2] = true;
  log.clear();
  ASSERT_TRUE(timers.tick(IDT_DEVICE_RETRY));
  EXPECT_TRUE(logged("journal:camera-back|人脸摄像头已恢复"));
  EXPECT_EQ(view.tipsMain, "未检测到身份证阅读器，请检查连接");
  EXPECT_FALSE(logged("journal:waiting|请刷身份证"));
}

// ---- lost and returning cameras ---------------------------------------------------

TEST_F(CycleDevicesTest, LostFaceCameraIsToldAndNoCardIsReadUntilItsPreviewRunsAgain) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  moduleStart();
  sdk.pendingEvent[2] = 31;
  sdk.plugged[2] = false;
  log.clear();
  cycle->onGraphNotify();
  EXPECT_TRUE(cycle->cameraLost(2));
  EXPECT_TRUE(logged("journal:camera-lost|人脸摄像头已断开，请检查连接"));
  EXPECT_TRUE(logged("black:1001"));  // not the last face frozen with its box
  EXPECT_TRUE(logged("tips:人脸摄像头已断开，请检查连接|255,0,0|blink"));

  // A card placed meanwhile stays on the reader.
  sdk.card = cardBlock("20400115");
  timers.tick(IDT_CARD_POLL);
  EXPECT_FALSE(sdk.started.has_value());
  EXPECT_TRUE(sdk.card.has_value());

  // Still unplugged: the rebuild is tried, the prompt stays.
  log.clear();
  ASSERT_TRUE(timers.tick(IDT_DEVICE_RETRY));
  EXPECT_TRUE(logged("sdk:RestoreVideo(2,1001,0)"));
  EXPECT_TRUE(cycle->cameraLost(2));

  sdk.plugged[2] = true;
  log.clear();
  ASSERT_TRUE(timers.tick(IDT_DEVICE_RETRY));
  EXPECT_FALSE(cycle->cameraLost(2));
  EXPECT_TRUE(logged("journal:camera-back|人脸摄像头已恢复"));
  EXPECT_TRUE(logged("sdk:ZQFIDetectFace(2,1,0)"));
  EXPECT_TRUE(logged("tips:请刷身份证|0,255,0|blink"));
  EXPECT_FALSE(timers.active(IDT_DEVICE_RETRY));
  ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  EXPECT_TRUE(sdk.started.has_value());
}

TEST_F(CycleDevicesTest, FaceCameraLostDuringAComparisonStoresNoRecord) {
  moduleStart();
  readCard();
  ASSERT_EQ(cycle->phase(), VerificationCycle::Phase::Comparing);
  sdk.pendingEvent[2] = 31;
  sdk.plugged[2] = false;
  cycle->onGraphNotify();
  result(-1.0f, 0, 0, -1);
  EXPECT_TRUE(store.appended.empty());
  EXPECT_TRUE(entries({"sound:"}).empty());
  EXPECT_TRUE(logged("tips:人脸摄像头已断开，请检查连接|255,0,0|blink"));
  EXPECT_NE(cycle->phase(), VerificationCycle::Phase::Comparing);
}

TEST_F(CycleDevicesTest, LossStillQueuedWhenTheComparisonFailsStoresNoRecord) {
  moduleStart();
  readCard();
  sdk.pendingEvent[2] = 31;
  sdk.plugged[2] = false;
  result(-1.0f, 0, 0, -1);  // the notification has not been handled yet
  EXPECT_TRUE(store.appended.empty());
  EXPECT_TRUE(cycle->cameraLost(2));
  EXPECT_TRUE(logged("tips:人脸摄像头已断开，请检查连接|255,0,0|blink"));
}

TEST_F(CycleDevicesTest, StreamingErrorOnTheInfraredPreviewIsToldButCardsAreStillRead) {
  config.gray_live = 1;
  moduleStart();
  ASSERT_TRUE(cycle->irCameraOpen());
  sdk.pendingEvent[3] = 3;
  sdk.plugged[3] = false;
  log.clear();
  cycle->onGraphNotify();
  EXPECT_FALSE(cycle->cameraLost(2));
  EXPECT_TRUE(cycle->cameraLost(3));
  EXPECT_TRUE(logged("tips:红外摄像头已断开，请检查连接|255,0,0|blink"));
  readCard();
  EXPECT_TRUE(sdk.started.has_value());
  sdk.plugged[3] = true;
  ASSERT_TRUE(timers.tick(IDT_DEVICE_RETRY));
  EXPECT_FALSE(cycle->cameraLost(3));
  EXPECT_TRUE(logged("sdk:RestoreVideo(3,1082,0)"));
}

// ---- infrared camera -----------------------------------------------------------


}  // namespace
}  // namespace zq::app
