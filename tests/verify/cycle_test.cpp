// The verification cycle and the liveness choice, driven by hand: fake SDK,
// timers ticked by the test, fake store, sound, pictures and window. Every
// effect goes into one ordered log so the order of a verdict is checked too.
#include "tests/verify/cycle_fixture.h"

namespace zq::app {
namespace {

TEST(CycleTexts, SimilarityPercentIsSinglePrecisionClampedAndTruncated) {
  const struct { float s; int p; } cases[] = {
      {0.99995f, 99}, {-0.1f, 0}, {1.2f, 99}, {0.8567f, 85}, {0.0f, 0}, {0.7f, 70}, {1.0f, 99}};
  // Streaming the input into the failure message shows which row failed, because the loop reports
  // all rows under one test name.
  for (const auto& c : cases) EXPECT_EQ(similarityPercent(c.s), c.p) << c.s;
  // similarityText puts the truncated percent into its bracketed template. -0.1f is not one of the
  // exact error codes, so it shows as 0% and not as an error.
  EXPECT_EQ(similarityText(0.8567f), "相似度[85%]");
  EXPECT_EQ(similarityText(-0.1f), "相似度[0%]");
}

// Only the exact negative codes -10001..-10003 (card photo) and -20001..-20002 (video) map to
// fixed texts. The same codes make both liveness texts empty, so a failed comparison shows no
// scores.
TEST(CycleTexts, CodesAndLivenessTexts) {
  EXPECT_EQ(similarityText(-10001.0f), "加载证件照失败");
  EXPECT_EQ(similarityText(-10002.0f), "未检测到证件照人脸");
  EXPECT_EQ(similarityText(-10003.0f), "证件照人脸特征提取失败");
  EXPECT_EQ(similarityText(-20001.0f), "视频未检测到人脸");
  EXPECT_EQ(similarityText(-20002.0f), "视频人脸特征提取失败");
  // A liveness value of -1 means the check was off, and both texts say so instead of showing a
  // score.
  EXPECT_EQ(colourLivenessText(-1.0f), "，彩色活体：未开启");
  EXPECT_EQ(infraredLivenessText(-1.0f), "，红外活体：未开启");
  // Liveness scores truncate like similarity: 0.874 gives 87 and 0.995 gives 99.
  EXPECT_EQ(infraredLivenessText(0.874f), "，红外活体分数87分");
  EXPECT_EQ(colourLivenessText(0.995f), "，彩色活体分数99分");
  for (float code : {-10001.0f, -10002.0f, -10003.0f, -20001.0f, -20002.0f}) {
    EXPECT_EQ(colourLivenessText(code), "");
    EXPECT_EQ(infraredLivenessText(code), "");
  }
}

// livenessMode picks the SDK liveness mode from color_live and the infrared box. Colour on with
// the box checked gives 1, colour alone gives 2, infrared alone gives 3, and neither gives 0. A
// color_live of -1 turns everything off even when the box is checked. Only 0 and -1 count as off,
// so stray values such as 2, 7 and -2 behave like 1.
TEST(CycleRules, LivenessModeTable) {
  const struct { int colour; bool box; int mode; } rows[] = {
      {1, true, 1}, {1, false, 2}, {0, true, 3}, {0, false, 0},
      {-1, true, 0}, {-1, false, 0},
      // Values nobody meant as "off" keep the checks on.
      {2, true, 1}, {7, false, 2}, {-2, true, 1}};
  for (const auto& r : rows) EXPECT_EQ(livenessMode(r.colour, r.box), r.mode) << r.colour << " " << r.box;
}

// cardExpired compares the end date as a number with today. A card whose last day is today is
// still valid, so only an end below 20261215 is expired.
TEST(CycleRules, ExpiryAgainstToday) {
  // The card reader delivers GBK text, so the long-term marker is converted before it is compared.
  const std::string longTerm = text::utf8ToGbk("长期");
  const int today = 20261215;
  // The long-term marker matches only after surrounding blanks are trimmed. A longer text that
  // merely begins with it reads no digits, so it reads as 0 and is expired, like the empty string.
  const struct { std::string end; bool expired; } cases[] = {
      {longTerm, false},
      {longTerm + "    ", false},
      {"  " + longTerm + " ", false},
      {"20261215", false},  // the last valid day is today
      {"20261214", true},   // ended yesterday
      {"20400115", false},
      {"  20261216", false},  // leading blanks skipped
      {"", true},             // no digit reads as 0
      {text::utf8ToGbk("长期有效"), true},
  };
  // The end text is converted back to UTF-8 only so that a failure message is readable.
  for (const auto& c : cases) EXPECT_EQ(cardExpired(c.end, today), c.expired) << text::gbkToUtf8(c.end);
}

// ---- module start ------------------------------------------------------------

TEST_F(CycleTest, ModuleStartStatesAndTheirMessages) {
  // Each row gives a module state from the face SDK, the message expected for it, and whether face
  // detection on camera 2 is switched on. States -4 and -5 lose only liveness, so detection still
  // runs. State 9 is not listed, so it gets neither a message nor detection.
  const struct { int state; const char* message; bool detect; } rows[] = {
      {1, nullptr, true},
      {0, "人脸识别模块初始化失败，您安装的软件可能存在故障，请卸载后重装！", false},
      {-1, "人脸识别模块初始化失败，请确认您的设备是否支持人证对比功能！", false},
      {-2, "人脸特征库模块初始化失败，您安装的软件可能存在故障，请卸载后重装！", false},
      {-3, "人脸特征库模块初始化失败，请确认您的设备是否支持人证对比功能！", false},
      {-4, "活体检测模块初始化失败，请确认您的设备是否支持活体检测。已为您关闭活体检测功能！", true},
      {-5, "活体检测模块初始化失败，您安装的软件可能存在故障，请卸载后重装。已为您关闭活体检测功能！", true},
      {9, nullptr, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.state);
    // The fixture is shared by every row, so the log, config and enabled map are reset to keep one
    // row's effects out of the next.
    log.clear();
    config = AppConfig{};
    view.enabled.clear();
    sdk.createResult = r.state;
    moduleStart();
    // The cycle keeps the raw state, including the unknown 9.
    EXPECT_EQ(cycle->faceModuleState(), r.state);
    EXPECT_EQ(logged("sdk:ZQFIDetectFace(2,1,0)"), r.detect);
    // Module start runs once: its timer is gone afterwards, and card polling runs every 1000 ms
    // whatever the state.
    EXPECT_FALSE(timers.active(IDT_MODULE_START));
    EXPECT_EQ(timers.period(IDT_CARD_POLL), 1000);
    const auto messages = entries({"message:"});
    if (r.message != nullptr) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], std::string("message:") + r.message);
      // Any state that shows a message sets color_live to -1 and disables the infrared box.
      EXPECT_EQ(config.color_live, -1);
      EXPECT_FALSE(view.checked[IDC_IR_CHECK]);
      EXPECT_FALSE(view.enabled.at(IDC_IR_CHECK));
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(config.color_live, 1);
      // A count of zero means the box was never touched, not merely left enabled.
      EXPECT_EQ(view.enabled.count(IDC_IR_CHECK), 0u);
    }
  }
  // color_live -1 is for this run only.
  EXPECT_FALSE(ini->readString(kSectionIdentify, "color_live").has_value());
}

// State -4 clears gray_live in memory and in the ini file, and it skips opening camera 3. A later
// comparison is started with liveness mode 0.
TEST_F(CycleTest, StateMinus4ComparesWithoutLiveness) {
  sdk.createResult = -4;
  config.gray_live = 1;
  moduleStart();
  EXPECT_FALSE(logged("sdk:InitDllForFI(3)"));  // no infrared camera without liveness
  EXPECT_EQ(config.gray_live, 0);
  // The default of -9 tells a key that is missing apart from a stored 0.
  EXPECT_EQ(ini->readInt(kSectionIdentify, "gray_live", -9), 0);
  readCard();
  ASSERT_TRUE(sdk.started.has_value());
  EXPECT_EQ(sdk.started->mode, 0);
}

// With gray_live on, camera 3 is initialised, started, positioned and given face detection with
// marking, in that order. The box ends up checked, and the next comparison asks for mode 1, both
// liveness checks.
TEST_F(CycleTest, InfraredCameraStartsWithFacesMarkedAndNextComparisonHasBothLiveness) {
  config.gray_live = 1;
  moduleStart();
  const Log ir = entries({"sdk:InitDllForFI(3)", "sdk:BeginVideo(3", "sdk:SetPosi(3", "sdk:ZQFIDetectFace(3"});
  EXPECT_EQ(ir, (Log{"sdk:InitDllForFI(3)", "sdk:BeginVideo(3,1082,0)", "sdk:SetPosi(3,0,0,281,207)",
                     "sdk:ZQFIDetectFace(3,1,1)"}));
  EXPECT_TRUE(cycle->irCameraOpen());
  EXPECT_TRUE(view.checked[IDC_IR_CHECK]);
  // A camera that opens leaves gray_live as configured, so nothing is written to the ini file.
  EXPECT_FALSE(ini->readString(kSectionIdentify, "gray_live").has_value());  // unchanged: not written
  readCard();
  ASSERT_TRUE(sdk.started.has_value());
  EXPECT_EQ(sdk.started->mode, 1);
}

// Failing either the init call or the video start gives the same message. gray_live is then turned
// off in memory and in the file, and face detection is never enabled on camera 3.
TEST_F(CycleTest, InfraredCameraThatFailsToOpen) {
  for (int failing : {0, 1}) {  // InitDllForFI(3) fails, then BeginVideo(3) fails
    SCOPED_TRACE(failing);
    log.clear();
    config.gray_live = 1;
    // In these fakes a result of 0 means failure and 1 means success, so each pass fails exactly
    // one of the two calls.
    sdk.initDll3Result = failing == 0 ? 0 : 1;
    sdk.begin3Result = failing == 1 ? 0 : 1;
    moduleStart();
    EXPECT_EQ(entries({"message:"}),
              (Log{"message:打开红外镜头失败，请确认您的产品支持红外活体检测功能！"}));
    EXPECT_FALSE(view.checked[IDC_IR_CHECK]);
    EXPECT_FALSE(cycle->irCameraOpen());
    EXPECT_EQ(config.gray_live, 0);
    EXPECT_EQ(ini->readInt(kSectionIdentify, "gray_live", -9), 0);
    EXPECT_FALSE(logged("sdk:ZQFIDetectFace(3,1,1)"));
  }
}

// Unchecking pauses camera 3 and blanks its view with the same value it was started with, and the
// camera stays open. Rechecking restores the video and detection without a new init. Each click
// writes gray_live.
TEST_F(CycleTest, CheckboxPausesAndResumesTheSameCamera) {
  config.gray_live = 1;
  moduleStart();
  log.clear();
  view.checked[IDC_IR_CHECK] = false;
  cycle->onInfraredClicked();
  EXPECT_EQ(log, (Log{"sdk:PauseVideo(3)", "black:1082"}));
  EXPECT_EQ(ini->readInt(kSectionIdentify, "gray_live", -9), 0);
  EXPECT_TRUE(cycle->irCameraOpen());  // pausing keeps it open

  log.clear();
  view.checked[IDC_IR_CHECK] = true;
  cycle->onInfraredClicked();
  EXPECT_EQ(log, (Log{"sdk:RestoreVideo(3,1082,0)", "sdk:ZQFIDetectFace(3,1,1)"}));
  EXPECT_EQ(ini->readInt(kSectionIdentify, "gray_live", -9), 1);
  EXPECT_EQ(config.gray_live, 1);
}

// With gray_live off at start, camera 3 is never opened, so checking the box opens it from
// scratch. With color_live at 0, the next comparison uses mode 3, infrared only.
TEST_F(CycleTest, CheckboxOpensACameraNeverOpenedAndColourOffGivesMode3) {
  moduleStart();
  config.color_live = 0;
  view.checked[IDC_IR_CHECK] = true;
  cycle->onInfraredClicked();
  EXPECT_TRUE(logged("sdk:InitDllForFI(3)"));
  EXPECT_TRUE(cycle->irCameraOpen());
  EXPECT_EQ(ini->readInt(kSectionIdentify, "gray_live", -9), 1);
  readCard();
  ASSERT_TRUE(sdk.started.has_value());
  EXPECT_EQ(sdk.started->mode, 3);
}

// ---- card poll -----------------------------------------------------------------

TEST_F(CycleTest, NoCardOrReadErrorKeepsPolling) {
  // An empty reader and a failed read (getMsgResult 0) both leave polling running and the window
  // in its normal stacking.
  moduleStart();
  EXPECT_TRUE(timers.tick(IDT_CARD_POLL));  // nothing on the reader
  EXPECT_TRUE(timers.active(IDT_CARD_POLL));
  sdk.card = cardBlock("20400115");
  sdk.getMsgResult = 0;  // read error
  EXPECT_TRUE(timers.tick(IDT_CARD_POLL));
  EXPECT_TRUE(timers.active(IDT_CARD_POLL));
  EXPECT_FALSE(view.topmost);
}

// Pointing the card file at a folder that does not exist makes the photo file impossible to
// create. The cycle then shows a red tip, journals a refusal and starts no comparison. The reset
// brings polling back and stores no record.
TEST_F(CycleTest, UnwritableWorkingFolderIsToldNotDropped) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  cycle->setCardFileFolder((dir / "missing").string());  // "zp.wlt" cannot be created
  moduleStart();
  readCard();
  EXPECT_EQ(view.tipsMain, "无法在工作目录写入身份证照片，请检查目录权限，5秒后复位");
  EXPECT_EQ(view.tipsMainColour, (Rgb{255, 0, 0}));
  EXPECT_TRUE(logged("journal:refused|工作目录不可写，身份证照片无法保存，未比对"));
  EXPECT_FALSE(sdk.started.has_value());
  ASSERT_TRUE(timers.tick(IDT_RESET));
  EXPECT_TRUE(timers.active(IDT_CARD_POLL));
  EXPECT_TRUE(store.appended.empty());
}

// With umask 022, a file created with default modes would be 0644, so the expected 0600 shows that
// the photo file is created with its own mode. A symlink planted at its name must be replaced, and
// its target must keep its contents.
TEST_F(CycleTest, CardPhotoFileIsPrivateAndReplacesWhatWasPlantedAtItsName) {
  ::umask(022);
  const fs::path outside = dir / "outside";
  test::writeFile(outside, "keep");
  fs::create_symlink(outside, dir / "zp.wlt");
  moduleStart();
  readCard();
  EXPECT_EQ(test::readFile(outside), "keep");  // the link was replaced, not followed
  EXPECT_FALSE(fs::is_symlink(dir / "zp.wlt"));
  EXPECT_EQ(fs::status(dir / "zp.wlt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A FIFO at the name neither blocks the poll nor is written through.
  for (int id : timers.activeIds()) timers.stop(id);
  // A FIFO at the photo's name would block a plain open for writing. The read must finish and
  // leave a regular file in its place.
  fs::remove(dir / "zp.wlt");
  ASSERT_EQ(::mkfifo((dir / "zp.wlt").c_str(), 0600), 0);
  timers.start(IDT_CARD_POLL, kCardPollMs);
  readCard();
  EXPECT_TRUE(fs::is_regular_file(dir / "zp.wlt"));
}

// threshold 80 reaches the SDK as 0.8f and timeout 7 passes unchanged. The photo is decoded, drawn
// to fit, cached under the ID number, loaded as a bitmap, and the store is prepared, all before
// the identify thread starts.
TEST_F(CycleTest, ValidCardShownAndComparisonStarted) {
  config.threshold = 80;
  config.timeout = 7;
  moduleStart();
  readCard();
  EXPECT_FALSE(timers.active(IDT_CARD_POLL));
  EXPECT_TRUE(view.topmost);
  EXPECT_EQ(view.texts[IDC_NAME], kName);
  EXPECT_EQ(view.texts[IDC_SEX], "女");
  EXPECT_EQ(view.texts[IDC_ID_NUMBER], "110108198001153024");
  EXPECT_EQ(view.texts[IDC_VALIDITY], "20200115-20400115");
  // The fake reader's 1024 photo bytes are written unchanged.
  EXPECT_EQ(test::readFile(dir / "zp.wlt"), std::string(1024, '\x5a'));
  EXPECT_EQ(entries({"sdk:ZQRCGetBmp", "draw:", "cache:", "bitmap:", "prepare", "sdk:ZQFIStart"}),
            (Log{"sdk:ZQRCGetBmp(zp.wlt,1)", "draw:1029:" + (dir / "zp.bmp").string() + ":fit",
                 "cache:110108198001153024", "bitmap:card", "prepare", "sdk:ZQFIStartIdentifyThread"}));
  ASSERT_TRUE(sdk.started.has_value());
  EXPECT_EQ(sdk.started->cardPhoto, (dir / "zp.bmp").string());
  EXPECT_FLOAT_EQ(sdk.started->threshold, 0.8f);
  EXPECT_EQ(sdk.started->option, 0);
  EXPECT_EQ(sdk.started->mode, 2);  // colour liveness on by default, box unchecked
  EXPECT_EQ(sdk.started->timeout, 7);
  EXPECT_EQ(sdk.started->livePath, store.livePath);
  // The store is prepared with the clock's time, and the record carries the same time, so the live
  // photo and the record share one timestamp.
  EXPECT_EQ(store.preparedFor, kNow);
  EXPECT_EQ(cycle->record().time, kNow);
  EXPECT_EQ(text::gbkToUtf8(cycle->record().text(records::VerificationRecord::Text::Name)), kName);
  EXPECT_EQ(cycle->phase(), VerificationCycle::Phase::Comparing);
  EXPECT_TRUE(timers.activeIds().empty());  // nothing polls while comparing
}

// The detail line is cleared before the overdue sound plays and the expiry text is set. The red
// tip carries the 5000 ms reset. No cache entry or store preparation happens, so the reset has no
// record to store.
TEST_F(CycleTest, CardThatEndedYesterdayIsRefusedWithoutRecord) {
  moduleStart();
  readCard("20261214");
  EXPECT_EQ(entries({"sound:", "text:1052", "tips:"}),
            (Log{"text:1052=", "sound:IDCardOverdue.wav", "text:1052=身份证过期",
                 "tips:[林晓燕]身份证过期，5秒后复位|255,0,0|身份证过期|255,0,0"}));
  EXPECT_EQ(timers.period(IDT_RESET), 5000);
  EXPECT_FALSE(sdk.started.has_value());
  EXPECT_TRUE(entries({"cache:", "prepare"}).empty());
  timers.tick(IDT_RESET);
  EXPECT_TRUE(store.appended.empty());
  EXPECT_TRUE(timers.active(IDT_CARD_POLL));
}

// Each pass ends with a pass verdict and a reset, so the next card read starts from the waiting
// phase.
TEST_F(CycleTest, CardEndingTodayAndLongTermCardsAreCompared) {
  moduleStart();
  for (const std::string end : {"20261215", "长期"}) {
    SCOPED_TRACE(end);
    sdk.started.reset();
    readCard(end);  // the long-term marker arrives padded with blanks
    EXPECT_TRUE(sdk.started.has_value());
    result(0.9f, -1, -1, -1);
    timers.tick(IDT_RESET);
  }
}

// checkCardDates first checks that both fields are real eight-digit calendar dates: month 13 day
// 99, February 30, seven digits, an empty field or a letter O all give NotADate. It then checks
// order and start date. A start after today is NotYetValid even for a long-term card, and a start
// of today is valid.
TEST(CycleRules, CardDatesTable) {
  const std::string longTerm = text::utf8ToGbk("长期");
  const int today = 20261215;
  const struct { const char* start; std::string end; CardDates result; } rows[] = {
      {"20200115", "20400115", CardDates::Valid},
      {"20261215", "20261215", CardDates::Valid},  // first and last day today
      {"20200115", longTerm + "  ", CardDates::Valid},
      {"20200115", "20261214", CardDates::Expired},
      {"20200115", "20991399", CardDates::NotADate},
      {"20200230", "20400115", CardDates::NotADate},
      {"2020011", "20400115", CardDates::NotADate},
      {"", "20400115", CardDates::NotADate},
      {"20200115", "", CardDates::NotADate},
      {"20200115", "2040O115", CardDates::NotADate},
      {"20300115", "20200115", CardDates::StartAfterEnd},
      {"20261216", "20461216", CardDates::NotYetValid},
      {"20261216", longTerm, CardDates::NotYetValid},
  };
  for (const auto& r : rows)
    EXPECT_EQ(checkCardDates(r.start, r.end, today), r.result) << r.start << " " << text::gbkToUtf8(r.end);
}

// NotADate and StartAfterEnd share one tip, while NotYetValid has its own. Each refusal writes one
// journal line and no record.
TEST_F(CycleTest, CardsWithImpossibleDatesAreRefusedInRedWithoutComparison) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  moduleStart();
  const struct { const char* from; const char* to; const char* tip; } rows[] = {
      {"20200115", "20991399", "[林晓燕]身份证有效期有误，5秒后复位"},
      {"20300115", "20200115", "[林晓燕]身份证有效期有误，5秒后复位"},
      {"20270101", "20470101", "[林晓燕]身份证尚未生效，5秒后复位"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.to);
    readCard(r.to, r.from);
    EXPECT_EQ(view.tipsMain, r.tip);
    EXPECT_EQ(view.tipsMainColour, (Rgb{255, 0, 0}));
    EXPECT_FALSE(sdk.started.has_value());
    EXPECT_EQ(entries({"journal:refused"}).size(), 1u);
    ASSERT_TRUE(timers.tick(IDT_RESET));
    EXPECT_TRUE(store.appended.empty());
  }
}

// Values out of range are replaced only in what is sent, not rejected. Threshold 0 or -50 becomes
// 0.7f, and timeout 0 or 100000 becomes 5. A timeout of 1 and thresholds 60 and 85 pass through
// unchanged. A stray color_live of 2 still gives mode 2.
TEST_F(CycleTest, SettingsOutOfRangeInMemoryNeverReachTheComparison) {
  const struct { int threshold, timeout, colour; float sentThreshold; int sentTimeout, mode; } rows[] = {
      {0, 0, 1, 0.7f, 5, 2},
      {-50, 100000, 1, 0.7f, 5, 2},
      {85, 30, 2, 0.85f, 30, 2},  // unknown colour value: checks on
      {60, 1, 0, 0.6f, 1, 0},
  };
  moduleStart();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.threshold);
    config.threshold = r.threshold, config.timeout = r.timeout, config.color_live = r.colour;
    sdk.started.reset();
    readCard();
    ASSERT_TRUE(sdk.started.has_value());
    EXPECT_FLOAT_EQ(sdk.started->threshold, r.sentThreshold);
    EXPECT_EQ(sdk.started->timeout, r.sentTimeout);
    EXPECT_EQ(sdk.started->mode, r.mode);
    result(0.9f, -1, -1, -1);
    timers.tick(IDT_RESET);
  }
}

// Setting warnings are joined with a newline, journaled and shown at the first module start only.
// A second start shows nothing.
TEST_F(CycleTest, RefusedSettingsAreShownAndJournaledAtModuleStart) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  cycle->setSettingWarnings({"warning one", "warning two"});
  moduleStart();
  EXPECT_TRUE(logged("journal:message|warning one\nwarning two"));
  EXPECT_TRUE(logged("message:warning one\nwarning two"));
  log.clear();
  moduleStart();  // shown once only
  EXPECT_TRUE(entries({"message:"}).empty());
}

// ---- where no comparison can start -----------------------------------------

TEST_F(CycleTest, CardsThatCannotBeComparedShowWhyAndPollingResumes) {
  // Each case makes one step fail in turn: photo decode, module creation, identify start, a
  // live-photo path that is too long, and a store that returns no path because its folder could
  // not be made. All of them end in a red, steady tip, a detail text and the 5000 ms reset.
  const struct { const char* what; std::string tip; } cases[] = {
      {"photo", "身份证照片解码失败，5秒后复位"},
      {"module", "人脸模块不可用，5秒后复位"},
      {"start", "人脸比对未能启动，5秒后复位"},
      {"path", "保存路径过长，未比对，5秒后复位"},
      {"folder", "记录目录无法写入，未比对，5秒后复位"},  // id_logs cannot be made
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    sdk.getBmpResult = what == "photo" ? 0 : 1;
    sdk.createResult = what == "module" ? 0 : 1;
    sdk.startResult = what == "start" ? 0 : 1;
    // "/" plus 255 bytes is 256 bytes, one more than the 255 accepted in
    // LivePhotoPathOf255BytesFits.
    store.livePath = what == "path" ? "/" + std::string(255, 'p') : what == "folder" ? "" : "/srv/live.jpg";
    sdk.started.reset();
    // Timers left from the previous case are stopped, so each module start begins clean.
    for (int id : timers.activeIds()) timers.stop(id);
    moduleStart();
    readCard();
    EXPECT_EQ(view.tipsMain, c.tip);
    EXPECT_EQ(view.tipsMainColour, (Rgb{255, 0, 0}));
    EXPECT_FALSE(view.tipsBlink);
    EXPECT_FALSE(view.texts[IDC_DETAIL].empty());
    // Only the start failure reaches the SDK call, and every other case stops before it.
    EXPECT_EQ(sdk.started.has_value(), what == "start");
    EXPECT_EQ(timers.period(IDT_RESET), 5000);
    ASSERT_TRUE(timers.tick(IDT_RESET));
    EXPECT_TRUE(timers.active(IDT_CARD_POLL));
    EXPECT_TRUE(store.appended.empty());
    // A verdict that arrives when no comparison runs is ignored.
    result(0.9f, -1, -1, 1);  // nothing is running: a stray report stores nothing
    EXPECT_TRUE(store.appended.empty());
  }
}

TEST_F(CycleTest, LivePhotoPathOf255BytesFits) {
  store.livePath = "/" + std::string(254, 'p');
  moduleStart();
  readCard();
  ASSERT_TRUE(sdk.started.has_value());
  EXPECT_EQ(sdk.started->livePath.size(), 255u);
}

// ---- results -------------------------------------------------------------------

TEST_F(CycleTest, PassInItsOrder) {
  // get_report adds the report step, placed after the live bitmap and before the append. The
  // verdict sound and the green tip come last, after the record is stored.
  config.get_report = 1;
  moduleStart();
  readCard();
  log.clear();
  result(0.99995f, -1, 0.874f, 1);
  EXPECT_EQ(log, (Log{"text:1052=验证通过，相似度[99%]，彩色活体：未开启，红外活体分数87分",
                      "draw:1028:" + store.livePath + ":stretch", "bitmap:live:" + store.livePath, "report",
                      "append", "sound:VerifySuccess.wav",
                      "tips:[林晓燕]验证成功，5秒后复位|0,255,0|验证成功|0,255,0"}));
  EXPECT_EQ(timers.period(IDT_RESET), 5000);
  ASSERT_EQ(store.appended.size(), 1u);
  const auto& r = store.appended[0];
  // Scores are stored times 100. The pass similarity is capped at 99.99, so 0.99995f does not
  // become 99.995, and colour liveness -1 is stored as -100.
  EXPECT_EQ(r.similarity, 99.99f);
  EXPECT_EQ(r.colourLiveness, -100.0f);
  EXPECT_EQ(r.infraredLiveness, 0.874f * 100.0f);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.time, kNow);
  EXPECT_EQ(r.text(records::VerificationRecord::Text::IdNumber), "110108198001153024");
}

// When the append fails, the red save-failure tip replaces the verdict tip for both outcomes. The
// second line still shows the verdict, and the unsaved line in the journal names the record by its
// time-based id.
TEST_F(CycleTest, VerdictWhoseRecordWasNotStoredIsShownInRedAndJournaled) {
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  store.appendWorks = false;
  moduleStart();
  for (int state : {1, -1}) {
    SCOPED_TRACE(state);
    readCard();
    result(0.9f, -1, -1, state);
    EXPECT_EQ(view.tipsMain, "验证记录保存失败，请检查存储空间和目录权限，5秒后复位");
    EXPECT_EQ(view.tipsMainColour, (Rgb{255, 0, 0}));
    EXPECT_EQ(view.tipsSecond, state == 1 ? "验证成功" : "验证失败");
    EXPECT_NE(view.texts[IDC_DETAIL].find("验证记录保存失败"), std::string::npos);
    // The id is the record time to the millisecond, here 2026-12-15 10:20:30.456.
    EXPECT_TRUE(logged("journal:unsaved|202612151020300456 验证记录保存失败"));
    EXPECT_FALSE(cycle->recordStored());
    ASSERT_TRUE(timers.tick(IDT_RESET));
  }
}

// With get_report on, a failure still writes no report. The code -20001 is stored times 100 as
// -2000100, with result 0.
TEST_F(CycleTest, FailWithVideoCodeStoresTheCodeTimes100) {
  config.get_report = 1;  // a failure is never reported
  moduleStart();
  readCard();
  log.clear();
  result(-20001.0f, -20001.0f, -20001.0f, -1);
  EXPECT_EQ(log, (Log{"text:1052=验证失败，视频未检测到人脸", "draw:1028:" + store.livePath + ":stretch",
                      "bitmap:live:" + store.livePath, "append", "sound:VerifyFail.wav",
                      "tips:视频未检测到人脸，5秒后复位|255,0,0|验证失败|255,0,0"}));
  ASSERT_EQ(store.appended.size(), 1u);
  EXPECT_EQ(store.appended[0].similarity, -2000100.0f);
  EXPECT_EQ(store.appended[0].result, 0);
}

// Failures with card-photo codes leave the second tip line empty. Video failures and a low score
// show the failure verdict there. The five records end with 0.5 stored as 50.
TEST_F(CycleTest, FailPromptsByCode) {
  const struct { float s; std::string tip; std::string second; } rows[] = {
      {-10001.0f, "加载证件照片失败，5秒后复位", ""},
      {-10002.0f, "证件照未获取到人脸，5秒后复位", ""},
      {-10003.0f, "证件照获取人脸特征失败，5秒后复位", ""},
      {-20002.0f, "视频人脸特征提取失败，5秒后复位", "验证失败"},
      {0.5f, "人脸比对未通过，5秒后复位", "验证失败"},
  };
  moduleStart();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.s);
    readCard();
    result(r.s, -1, -1, -1);
    EXPECT_EQ(view.tipsMain, r.tip);
    EXPECT_EQ(view.tipsSecond, r.second);
    EXPECT_FALSE(view.tipsBlink);
    timers.tick(IDT_RESET);
  }
  EXPECT_EQ(store.appended.back().similarity, 50.0f);
  EXPECT_EQ(store.appended.size(), 5u);
}

// State 0 is an attempt in progress: it updates only the "comparing" detail and a blinking red
// prompt. It arms no timer, stores nothing and keeps the phase at Comparing. Here colour liveness
// 0.874 shows 87 while infrared -1 shows as off.
TEST_F(CycleTest, IntermediateResultsOnlyPrompt) {
  const struct { float s; const char* prompt; std::string detail; } rows[] = {
      {-20001.0f, "未检测到人脸，请调整角度正对屏幕", "(比对中)验证失败，视频未检测到人脸"},
      {-20002.0f, "未提取到人脸特征，请保证视频清晰", "(比对中)验证失败，视频人脸特征提取失败"},
      {0.42f, "验证中,请调整姿势让视频清楚的拍到脸部", "(比对中)验证失败，相似度[42%]"},
  };
  moduleStart();
  readCard();
  for (const auto& r : rows) {
    log.clear();
    result(r.s, 0.874f, -1, 0);
    EXPECT_EQ(log, (Log{"text:1052=" + r.detail + "，彩色活体分数87分，红外活体：未开启", std::string("tips:") + r.prompt + "|255,0,0|blink"}));
  }
  EXPECT_TRUE(timers.activeIds().empty());
  EXPECT_TRUE(store.appended.empty());
  EXPECT_EQ(cycle->phase(), VerificationCycle::Phase::Comparing);
  log.clear();
  // States other than 0, 1 and -1 leave no trace in the log.
  result(0.5f, 0.5f, 0.5f, 7);  // an unknown state: nothing
  EXPECT_TRUE(log.empty());
}

// Once closing is set, every verdict state is dropped without any view change, record or timer.
TEST_F(CycleTest, ResultAfterClosingChangesNothing) {
  moduleStart();
  readCard();
  closing = true;
  log.clear();
  for (int state : {0, 1, -1}) result(0.9f, -1, -1, state);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(store.appended.empty());
  EXPECT_TRUE(timers.activeIds().empty());
}

// ---- reset -----------------------------------------------------------------------

TEST_F(CycleTest, ResetClearsTheCardAndResumesPolling) {
  // The reset clears the text fields and the detail, puts placeholder bitmaps into both photo
  // views, shows the green blinking prompt and drops topmost. Card polling is then the only timer
  // left, so the next card starts a new comparison.
  moduleStart();
  readCard();
  result(0.9f, -1, -1, 1);
  log.clear();
  ASSERT_TRUE(timers.tick(IDT_RESET));
  EXPECT_EQ(log, (Log{"text:1019=", "text:1020=", "text:1022=", "text:1024=", "text:1025=", "text:1052=",
                      "bitmap:placeholder", "placeholder:1028", "placeholder:1029",
                      "tips:请刷身份证|0,255,0|blink", "not-topmost"}));
  EXPECT_EQ(timers.activeIds(), (std::vector<int>{IDT_CARD_POLL}));
  EXPECT_EQ(cycle->phase(), VerificationCycle::Phase::Waiting);
  // The next card is read.
  readCard();
  EXPECT_EQ(cycle->phase(), VerificationCycle::Phase::Comparing);
}

// show_info_always keeps the card fields and photos. Only the prompt and the topmost state are
// reset.
TEST_F(CycleTest, ShowInfoAlwaysKeepsEverythingButThePrompt) {
  config.show_info_always = 1;
  moduleStart();
  readCard();
  result(0.9f, -1, -1, 1);
  log.clear();
  timers.tick(IDT_RESET);
  EXPECT_EQ(log, (Log{"tips:请刷身份证|0,255,0|blink", "not-topmost"}));
  EXPECT_EQ(view.texts[IDC_NAME], kName);
}

// reset_time is in seconds and armed in milliseconds. 3000000 s would be 3e9 ms, past the int
// range, so it is clamped to 2147483647. 0 and -2 arm a zero period. The tip repeats the
// configured value unchanged.
TEST_F(CycleTest, ResetTimeZeroAndHugeArmTheResetSafely) {
  const struct { int resetTime; int period; std::string tip; } rows[] = {
      {0, 0, "[林晓燕]验证成功，0秒后复位"},
      {3000000, 2147483647, "[林晓燕]验证成功，3000000秒后复位"},
      {-2, 0, "[林晓燕]验证成功，-2秒后复位"},
  };
  moduleStart();
  for (const auto& r : rows) {
    config.reset_time = r.resetTime;
    readCard();
    result(0.9f, -1, -1, 1);
    EXPECT_EQ(timers.period(IDT_RESET), r.period);
    EXPECT_EQ(view.tipsMain, r.tip);
    ASSERT_TRUE(timers.tick(IDT_RESET));
  }
}

// The same cycle over the real record store: the paths and the bytes on disk.
TEST_F(CycleTest, VerdictsLandInTheRecordStore) {
  // The real store files the live photo under id_logs and the record date with the record id. It
  // creates the day folder when the card is read, before any verdict.
  fs::create_directories(dir / "app");
  records::RecordStore realStore(dir / "app");
  StoreCycleRecords storeRecords(realStore);
  VerificationCycle real({view, timers, sdk, storeRecords, sound, pictures, config, *ini, (dir / "app").string()});
  real.setCardFileFolder(dir.string());
  real.setClock([] { return kNow; });
  timers.setHandler([&real](int id) { real.onTimer(id); });
  moduleStart();
  readCard();
  EXPECT_EQ(real.livePhotoPath(), (dir / "app/id_logs/2026-12-15/202612151020300456.jpg").string());
  EXPECT_TRUE(fs::is_directory(dir / "app/id_logs/2026-12-15"));
  // A similarity of 1.0 is stored at the 99.99 cap. The fixed clock puts both records in the same
  // day.
  real.onIdentifyResult({1.0f, -1, -1, 1});
  timers.tick(IDT_RESET);
  readCard();
  real.onIdentifyResult({0.5f, -1, -1, -1});
  const auto day = realStore.readDay({2026, 12, 15});
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0].similarity, 99.99f);
  EXPECT_EQ(day[0].result, 1);
  EXPECT_EQ(day[1].similarity, 50.0f);
  EXPECT_EQ(day[1].colourLiveness, -100.0f);
  EXPECT_EQ(day[1].result, 0);
  EXPECT_EQ(text::gbkToUtf8(day[1].text(records::VerificationRecord::Text::Name)), kName);
}

// ---- journal -----------------------------------------------------------------------

TEST_F(CycleTest, JournalFollowsTheCycleWithoutCardData) {
  // Module state -4 journals its message before the blocking box appears. From then on, the
  // journal shows phases and verdicts but never the holder's name or ID number. Attempts and stray
  // verdicts are not journaled, and "liveness mode 0" reflects liveness being switched off at
  // start.
  FakeJournal journal(log);
  cycle->setJournal(&journal);
  sdk.createResult = -4;
  moduleStart();
  // The box blocks until answered: its line comes first, so a reader knows why nothing moves.
  EXPECT_EQ(entries({"journal:message", "message:"}),
            (Log{"journal:message|活体检测模块初始化失败，请确认您的设备是否支持活体检测。已为您关闭活体检测功能！",
                 "message:活体检测模块初始化失败，请确认您的设备是否支持活体检测。已为您关闭活体检测功能！"}));
  Log lines = entries({"journal:"});
  readCard();
  result(0.42f, -1, -1, 0);  // attempts are not journaled
  result(0.9f, -1, -1, 1);
  timers.tick(IDT_RESET);
  for (const auto& l : entries({"journal:"})) lines.push_back(l);
  readCard("20261214");
  timers.tick(IDT_RESET);
  for (const auto& l : entries({"journal:"})) lines.push_back(l);
  sdk.startResult = 0;
  readCard();
  result(0.3f, -1, -1, -1);  // nothing runs: no line either
  for (const auto& l : entries({"journal:"})) lines.push_back(l);
  EXPECT_EQ(lines, (Log{"journal:message|活体检测模块初始化失败，请确认您的设备是否支持活体检测。已为您关闭活体检测功能！",
                        "journal:ready|请刷身份证", "journal:card|", "journal:comparing|liveness mode 0",
                        "journal:pass|202612151020300456 验证通过，相似度[90%]，彩色活体：未开启，红外活体：未开启",
                        "journal:waiting|请刷身份证", "journal:card|", "journal:expired|身份证过期",
                        "journal:waiting|请刷身份证", "journal:card|", "journal:refused|人脸比对未能启动"}));
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(kName), std::string::npos) << l;
    EXPECT_EQ(l.find("110108198001153024"), std::string::npos) << l;
  }
}

// journalLine writes local time to the millisecond, the event and the note. An empty note adds no
// trailing space, and newlines and carriage returns become spaces.
TEST(CycleJournalLines, LocalTimeEventAndOneLinePerNote) {
  std::tm local{};
  // tm_mon counts from 0, so 11 is December. tm_isdst of -1 lets mktime apply the local daylight
  // rule.
  local.tm_year = 2026 - 1900, local.tm_mon = 11, local.tm_mday = 15;
  local.tm_hour = 10, local.tm_min = 20, local.tm_sec = 30, local.tm_isdst = -1;
  // The 7 extra milliseconds appear as ".007".
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(7);
  EXPECT_EQ(journalLine(when, "waiting", "请刷身份证"), "2026-12-15T10:20:30.007 waiting 请刷身份证");
  EXPECT_EQ(journalLine(when, "card", ""), "2026-12-15T10:20:30.007 card");
  EXPECT_EQ(journalLine(when, "message", "a\nb\r"), "2026-12-15T10:20:30.007 message a b ");

  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  StreamJournal journal(out, [when] { return when; });
  journal.note("fail", "x");
  journal.note("waiting", "y");
  std::rewind(out);  // flushed per line: everything is in the file already
  char buffer[256] = {};
  // One byte is kept back so the zeroed buffer always stays terminated.
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  EXPECT_EQ(std::string(buffer, n), "2026-12-15T10:20:30.007 fail x\n2026-12-15T10:20:30.007 waiting y\n");
  std::fclose(out);
}

// Teardown releases the bitmaps and does nothing else.
TEST_F(CycleTest, TeardownReleasesTheBitmaps) {
  cycle->onTeardown();
  EXPECT_EQ(log, (Log{"bitmap:release"}));
}

}  // namespace
}  // namespace zq::app
