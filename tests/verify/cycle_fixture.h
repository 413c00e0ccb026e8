// The verification cycle driven by hand: fakes for the SDK, the timers, the
// store, the sound, the pictures and the window, and the fixture that wires
// them. Shared by the cycle test files (each gets its own copy of these
// test-only types).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ini_file.h"
#include "app/verify/verification_cycle.h"
#include "devices/cardreader/card_file.h"
#include "platform/text/text_codec.h"
#include "tests/app/test_dir.h"

namespace zq::app {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// Provides hand-driven fakes for the verification cycle's view, SDK, records store, sound,
// pictures and journal. Each fake appends prefixed strings such as "sdk:", "tips:" or "journal:"
// to one shared Log, with rgb formatting colours as "r,g,b", so tests can check both the calls and
// their order. CycleTest owns that log, a manual timer host and the fakes. In SetUp it builds the
// VerificationCycle over them with a fixed clock and a closing flag read through a lambda. Tests
// then tick timers, set fake SDK fields (card, portState, pendingEvent, plugged) or call
// onIdentifyResult, and read the outcome through logged and entries.
std::string rgb(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Stores text, check and enable state in maps, keeps the last tips for direct checks, and logs the
// calls that tests inspect.
class FakeView : public ShellView {
 public:
  explicit FakeView(Log& log) : log_(log) {}
  std::map<int, std::string> texts;
  std::map<int, bool> checked, enabled;
  std::string tipsMain, tipsSecond;
  Rgb tipsMainColour, tipsSecondColour;
  bool tipsBlink = false;
  bool topmost = false;

  void messageBox(const std::string& t) override { log_.push_back("message:" + t); }
  bool confirmExit() override { return true; }
  // The control id itself becomes the handle, so SDK calls logged with a window show the control
  // id, as in RestoreVideo(2,1001,0).
  ZQ_HWND controlWindow(int id) override { return static_cast<ZQ_HWND>(id); }
  // Every control reports the same client rectangle.
  Placement controlClient(int) override { return {0, 0, 281, 207}; }
  void setText(int id, const std::string& t) override {
    texts[id] = t;
    log_.push_back("text:" + std::to_string(id) + "=" + t);
  }
  void setChecked(int id, bool c) override { checked[id] = c; }
  // operator[] makes an unknown id read as unchecked and stores that entry.
  bool isChecked(int id) override { return checked[id]; }
  void setControlEnabled(int id, bool e) override { enabled[id] = e; }
  void drawPictureFile(int id, const std::string& path, bool stretch) override {
    log_.push_back("draw:" + std::to_string(id) + ":" + path + (stretch ? ":stretch" : ":fit"));
  }
  void showPlaceholder(int id) override { log_.push_back("placeholder:" + std::to_string(id)); }
  void fillBlack(int id) override { log_.push_back("black:" + std::to_string(id)); }
  void showTips(const std::string& m, Rgb mc, const std::string& s, Rgb sc, bool b) override {
    tipsMain = m, tipsMainColour = mc, tipsSecond = s, tipsSecondColour = sc, tipsBlink = b;
    // A red, blinking main line with no second line logs "tips:<main>|255,0,0|blink". A second
    // line adds "|<second>|r,g,b" before the blink mark.
    log_.push_back("tips:" + m + "|" + rgb(mc) + (s.empty() ? "" : "|" + s + "|" + rgb(sc)) + (b ? "|blink" : ""));
  }
  void setTopmost(bool on) override {
    topmost = on;
    log_.push_back(on ? "topmost" : "not-topmost");
  }
  void createOverlay() override {}
  void destroyOverlay() override {}
  void postIdentifyResult(const IdentifyResult&) override {}
  void endDialog() override {}

 private:
  Log& log_;
};

struct StartArgs {
  std::string cardPhoto;
  float threshold = 0;
  int option = -1, mode = -1, timeout = -1;
  std::string livePath;
};

// Each overridden call logs "sdk:" with its name and arguments and returns a configurable result.
// Four exceptions log nothing: zqrcGetMsg when no card is present, getVEvent, getVideoStatus and
// zqrcGetPortState.
class FakeSdk : public CycleSdk {
 public:
  explicit FakeSdk(Log& log) : log_(log) {}
  int createResult = 1, rcInitResult = 1, getBmpResult = 1, startResult = 1;
  int initDll3Result = 1, begin3Result = 1;
  std::optional<std::array<uint8_t, 256>> card;  // a card lies on the reader
  int getMsgResult = 1;
  // Set when the identify thread starts, so tests check has_value to tell whether a comparison
  // began.
  std::optional<StartArgs> started;

  int zqfiCreate(int option) override { return call("ZQFICreate(" + std::to_string(option) + ")", createResult); }
  int zqfiDetectFace(int d, int p1, int p2) override {
    return call("ZQFIDetectFace(" + args(d, p1, p2) + ")", 1);
  }
  int zqfiStartIdentifyThread(const char* photo, float t, int option, int mode, int timeout, const char* live,
                              ZQ_IdentifyResultCallback) override {
    // The C strings are copied into std::string, so photo and live must not be null.
    started = StartArgs{photo, t, option, mode, timeout, live};
    return call("ZQFIStartIdentifyThread", startResult);
  }
  int zqrcInit() override { return call("ZQRCInit", rcInitResult); }
  int zqrcGetMsg(unsigned char* text, unsigned int* tl, unsigned char* photo, unsigned int* pl, unsigned char*,
                 unsigned int*) override {
    if (!card) return 0;
    // The caller's text buffer must hold 256 bytes and the photo buffer 1024.
    std::memcpy(text, card->data(), 256);
    *tl = 256;
    std::memset(photo, 0x5a, 1024);
    *pl = 1024;
    card.reset();  // found once per placement
    return call("ZQRCGetMsg", getMsgResult);
  }
  int zqrcGetBmp(const char* file, int sel) override {
    // Only the part after the last '/' is logged. With no '/', rfind gives npos, npos + 1 wraps to
    // 0, and the whole name is kept.
    return call("ZQRCGetBmp(" + std::string(file).substr(std::string(file).rfind('/') + 1) + "," +
                    std::to_string(sel) + ")",
                getBmpResult);
  }
  // Only device 3 takes its result from initDll3Result, as beginVideo does from begin3Result;
  // other devices always get 1.
  int initDllForFI(int d) override { return call("InitDllForFI(" + std::to_string(d) + ")", d == 3 ? initDll3Result : 1); }
  int beginVideo(int d, ZQ_HWND w, int r) override {
    return call("BeginVideo(" + args(d, static_cast<int>(w), r) + ")", d == 3 ? begin3Result : 1);
  }
  int setPosi(int d, int l, int t, int w, int h) override {
    return call("SetPosi(" + args(d, l, t) + "," + std::to_string(w) + "," + std::to_string(h) + ")", 1);
  }
  int pauseVideo(int d) override { return call("PauseVideo(" + std::to_string(d) + ")", 1); }
  int restoreVideo(int d, ZQ_HWND w, int r) override {
    // Always returns 0. Between retries the tests change only plugged, which getVideoStatus
    // reports.
    return call("RestoreVideo(" + args(d, static_cast<int>(w), r) + ")", 0);
  }
  // Graph events waiting per preview, and whether a rebuilt preview runs.
  std::map<int, int> pendingEvent;
  std::map<int, bool> plugged{{2, true}, {3, true}};
  int getVEvent(int d) override {
    // A pending event is handed out once and then cleared; a device with no entry reads 0.
    const int e = pendingEvent[d];
    pendingEvent[d] = 0;
    return e;
  }
  // A device missing from the map reads as unplugged, because operator[] yields false.
  int getVideoStatus(int d) override { return plugged[d] ? 2 : -1; }
  // The reader's port at the last read (-1: an SDK that cannot tell).
  int portState = -1;
  int zqrcGetPortState() override { return portState; }

 private:
  static std::string args(int a, int b, int c) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c);
  }
  int call(const std::string& what, int result) {
    log_.push_back("sdk:" + what);
    return result;
  }
  Log& log_;
};

// Keeps each appended record and the time passed to prepareLivePicture, and returns a fixed live
// path.
class FakeRecords : public CycleRecords {
 public:
  explicit FakeRecords(Log& log) : log_(log) {}
  std::string livePath = "/srv/velmora/id_logs/2026-12-15/202612151020300456.jpg";
  std::vector<records::VerificationRecord> appended;
  std::optional<records::RecordTime> preparedFor;
  bool appendWorks = true;

  void cacheCardPhoto(const std::string& id, const std::string&) override {
    // Empty ids are not logged.
    if (!id.empty()) log_.push_back("cache:" + id);
  }
  std::string prepareLivePicture(const records::RecordTime& t) override {
    preparedFor = t;
    log_.push_back("prepare");
    return livePath;
  }
  bool append(const records::VerificationRecord& r) override {
    appended.push_back(r);
    log_.push_back("append");
    // appendWorks lets a test make storing fail while the record is still kept in appended.
    return appendWorks;
  }

 private:
  Log& log_;
};

class FakeSound : public SoundPlayer {
 public:
  explicit FakeSound(Log& log) : log_(log) {}
  // Only the file name is logged, so tests match sounds without the folder.
  void play(const std::string& path) override { log_.push_back("sound:" + fs::path(path).filename().string()); }

 private:
  Log& log_;
};

class FakePictures : public CyclePictures {
 public:
  explicit FakePictures(Log& log) : log_(log) {}
  void loadCardPhoto(const std::string&) override { log_.push_back("bitmap:card"); }
  void loadLivePhoto(const std::string& p) override { log_.push_back("bitmap:live:" + p); }
  void livePhotoPlaceholder() override { log_.push_back("bitmap:placeholder"); }
  void makeReport(const IdCardInfo&, const records::RecordTime&) override { log_.push_back("report"); }
  void release() override { log_.push_back("bitmap:release"); }

 private:
  Log& log_;
};

class FakeJournal : public CycleJournal {
 public:
  explicit FakeJournal(Log& log) : log_(log) {}
  void note(std::string_view event, std::string_view text) override {
    log_.push_back("journal:" + std::string(event) + "|" + std::string(text));
  }

 private:
  Log& log_;
};

// 2026-12-15 10:20:30.456, a Tuesday.
constexpr records::RecordTime kNow{2026, 12, 2, 15, 10, 20, 30, 456};
// Every card block carries this name.
const std::string kName = "林晓燕";

// Builds card text with this name and the given id, then parses it into a card. It then overwrites
// the two dates and encodes the 256-byte block that FakeSdk copies out in zqrcGetMsg.
std::array<uint8_t, 256> cardBlock(const std::string& validTo, const std::string& id = "110108198001153024",
                                   const std::string& validFrom = "20200115") {
  const std::string text = "name=" + kName +
                           "\nsex=2\nnation=01\nbirth=19800115\naddress=北京市海淀区中关村南大街5号\nid=" + id +
                           "\nauthority=北京市公安局海淀分局\nvalid_from=20200115\nvalid_to=20400115\nphoto=holder.jpg\n";
  std::string why;
  auto card = cardreader::parseCardFile(text, &why);
  EXPECT_TRUE(card.has_value()) << why;
  // Dates are set after parsing, so a card can carry dates the card file
  // format would refuse.
  card->field("valid_from") = validFrom;
  card->field("valid_to") = validTo;
  return cardreader::encodeTextBlock(*card);
}

class CycleTest : public ::testing::Test {
 protected:
  // ini is emplaced once dir exists and before cycle, which takes it by reference. The timer
  // handler forwards each tick to onTimer.
  void SetUp() override {
    dir = test::freshTestDir("zq-cycle");
    ini.emplace((dir / "config.ini").string());
    cycle.emplace(VerificationCycle::Deps{view, timers, sdk, store, sound, pictures, config, *ini, "/srv/velmora"});
    cycle->setCardFileFolder(dir.string());
    // A fixed clock keeps record times the same on every run.
    cycle->setClock([] { return kNow; });
    // The lambda reads the member at call time, so a test can set closing later.
    cycle->setClosing([this] { return closing; });
    timers.setHandler([this](int id) { cycle->onTimer(id); });
  }
  void TearDown() override { fs::remove_all(dir); }

  /// Module start as the program runs it: the box mirrors gray_live first.
  void moduleStart() {
    // The IR check box mirrors gray_live before the start timer fires.
    view.checked[IDC_IR_CHECK] = config.gray_live != 0;
    timers.start(IDT_MODULE_START, kModuleStartMs);
    // The start timer is fired by hand instead of waiting kModuleStartMs.
    timers.tick(IDT_MODULE_START);
  }
  /// Places a card and lets the poll read it.
  void readCard(const std::string& validTo = "20400115", const std::string& validFrom = "20200115") {
    sdk.card = cardBlock(validTo, "110108198001153024", validFrom);
    // Clearing first leaves only the entries produced by this read.
    log.clear();
    ASSERT_TRUE(timers.tick(IDT_CARD_POLL));
  }
  void result(float s, float c, float i, int state) { cycle->onIdentifyResult({s, c, i, state}); }
  // Matches only a whole entry exactly.
  bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  /// The log entries after `from` that start with one of the prefixes.
  Log entries(std::initializer_list<std::string> prefixes) const {
    Log out;
    // Scans the whole log in order; rfind at position 0 is a starts-with test. An entry matching
    // two prefixes is added once for each.
    for (const auto& e : log)
      for (const auto& p : prefixes)
        if (e.rfind(p, 0) == 0) out.push_back(e);
    return out;
  }

  fs::path dir;
  // Declared before the fakes, so it is constructed before they bind references to it.
  Log log;
  FakeView view{log};
  ManualTimerHost timers;
  FakeSdk sdk{log};
  FakeRecords store{log};
  FakeSound sound{log};
  FakePictures pictures{log};
  AppConfig config;
  // Optional because ini and cycle are built in SetUp.
  std::optional<IniFile> ini;
  // Declared last, so it is destroyed before the fakes it refers to.
  std::optional<VerificationCycle> cycle;
  bool closing = false;
};

// ---- pure rules --------------------------------------------------------------


}  // namespace
}  // namespace zq::app
