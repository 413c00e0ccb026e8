// The verification cycle: a card on the reader becomes a comparison in the
// face library, then a verdict on screen, a sound and a stored record, and
// the counter is ready for the next person. Driven by the main window's
// timers (module start, card poll, reset) and by the face library's results,
// which the shell hands over on the UI thread. Also owns the liveness choice
// and the infrared camera (checkbox 1044).
//
// Plain C++: the SDK, the timers, the record store, the sound, the photo
// bitmaps and the window are reached through small interfaces, so tests
// drive the whole cycle by hand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/records/record_store.h"
#include "app/shell/app_config.h"
#include "app/shell/ini_file.h"
#include "app/shell/shell_view.h"
#include "app/shell/timers.h"
#include "app/verify/cycle_journal.h"
#include "app/verify/cycle_texts.h"
#include "app/verify/id_card.h"
#include "sdk/include/zqscan.h"

namespace zq::app {

class SdkBinding;

/// The SDK entry points the cycle uses.
class CycleSdk {
 public:
  virtual ~CycleSdk() = default;
  virtual int zqfiCreate(int option) = 0;
  virtual int zqfiDetectFace(int device, int p1, int p2) = 0;
  virtual int zqfiStartIdentifyThread(const char* cardPhoto, float threshold, int option, int livenessMode,
                                      int timeoutSeconds, const char* livePhotoPath,
                                      ZQ_IdentifyResultCallback callback) = 0;
  virtual int zqrcInit() = 0;
  virtual int zqrcGetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo,
                         unsigned int* photoLength, unsigned char* fingerprint, unsigned int* fingerprintLength) = 0;
  virtual int zqrcGetBmp(const char* wltFile, int selector) = 0;
  virtual int initDllForFI(int device) = 0;
  virtual int beginVideo(int device, ZQ_HWND window, int reserved) = 0;
  virtual int setPosi(int device, int left, int top, int width, int height) = 0;
  virtual int pauseVideo(int device) = 0;
  virtual int restoreVideo(int device, ZQ_HWND window, int reserved) = 0;
  /// The preview's pending graph event: 31 camera lost, 3 streaming error, 0 none.
  virtual int getVEvent(int /*device*/) { return 0; }
  /// The preview's state: 2 running; -1 unknown.
  virtual int getVideoStatus(int /*device*/) { return -1; }
  /// The reader's port at the last read: 1 opened, 0 no reader, -1 unknown.
  virtual int zqrcGetPortState() { return -1; }
};

/// CycleSdk over the program's run-time binding of libZQscan.so.
class BoundCycleSdk : public CycleSdk {
 public:
  explicit BoundCycleSdk(SdkBinding& sdk) : sdk_(sdk) {}
  int zqfiCreate(int option) override;
  int zqfiDetectFace(int device, int p1, int p2) override;
  int zqfiStartIdentifyThread(const char* cardPhoto, float threshold, int option, int livenessMode,
                              int timeoutSeconds, const char* livePhotoPath,
                              ZQ_IdentifyResultCallback callback) override;
  int zqrcInit() override;
  int zqrcGetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo, unsigned int* photoLength,
                 unsigned char* fingerprint, unsigned int* fingerprintLength) override;
  int zqrcGetBmp(const char* wltFile, int selector) override;
  int initDllForFI(int device) override;
  int beginVideo(int device, ZQ_HWND window, int reserved) override;
  int setPosi(int device, int left, int top, int width, int height) override;
  int pauseVideo(int device) override;
  int restoreVideo(int device, ZQ_HWND window, int reserved) override;
  int getVEvent(int device) override;
  int getVideoStatus(int device) override;
  int zqrcGetPortState() override;

 private:
  SdkBinding& sdk_;
};

/// What the cycle keeps of the record store.
class CycleRecords {
 public:
  virtual ~CycleRecords() = default;
  /// Caches the decoded card photo under the ID number (nothing for an empty one).
  virtual void cacheCardPhoto(const std::string& idNumber, const std::string& bmpPath) = 0;
  /// Creates the folders of `t` and returns the live photo path.
  virtual std::string prepareLivePicture(const records::RecordTime& t) = 0;
  virtual bool append(const records::VerificationRecord& r) = 0;
};

/// CycleRecords over the RecordStore.
class StoreCycleRecords : public CycleRecords {
 public:
  explicit StoreCycleRecords(const records::RecordStore& store) : store_(store) {}
  void cacheCardPhoto(const std::string& idNumber, const std::string& bmpPath) override;
  std::string prepareLivePicture(const records::RecordTime& t) override;
  bool append(const records::VerificationRecord& r) override;

 private:
  const records::RecordStore& store_;
};

/// Plays a sound file asynchronously; a new sound cuts the one playing.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void play(const std::string& path) = 0;
};

/// The card-photo and live-photo bitmaps (inputs of the result report) and
/// the report itself; the toolkit side of the cycle.
class CyclePictures {
 public:
  virtual ~CyclePictures() = default;
  /// Replaces the card-photo bitmap with the file (empty when unreadable).
  virtual void loadCardPhoto(const std::string& path) = 0;
  /// Replaces the live-photo bitmap with the file (empty when unreadable).
  virtual void loadLivePhoto(const std::string& path) = 0;
  /// Puts the black 102 x 126 placeholder into the live-photo bitmap.
  virtual void livePhotoPlaceholder() = 0;
  /// Renders the result report of a pass from the two bitmaps.
  virtual void makeReport(const IdCardInfo& card, const records::RecordTime& t) = 0;
  /// Releases both bitmaps.
  virtual void release() = 0;
};

/// Room for the live photo path, terminator included.
inline constexpr size_t kLivePhotoPathSize = 256;

/// The face module states with which a comparison can run.
bool faceModuleUsable(int state);
/// The message of a face module state; nullptr for 1 and unknown states.
const char* faceModuleMessage(int state);
/// LivenessMode from color_live and checkbox 1044.
int livenessMode(int colorLive, bool infraredChecked);
/// The percentage shown for a similarity: x100 in single precision, clamped
/// to 0..99.99, truncated.
int similarityPercent(float similarity);
/// True for the five negative codes of the face library.
bool isResultCode(float value);
/// The similarity text and the two liveness texts (UTF-8).
std::string similarityText(float similarity);
std::string colourLivenessText(float score);
std::string infraredLivenessText(float score);
/// True when the card's validity end (GBK, as read) lies before `today`
/// (YYYYMMDD as an integer). The long-term marker, blanks around it, never expires.
bool cardExpired(const std::string& validEndGbk, int today);

/// What the validity dates of a card allow.
enum class CardDates { Valid, Expired, NotADate, StartAfterEnd, NotYetValid };
/// Checks the card's validity (GBK texts as read) against `today` (YYYYMMDD):
/// the start must be a calendar date, the end a calendar date or the
/// long-term marker; the start may not lie after the end nor after today.
/// Only Valid lets the card be compared.
CardDates checkCardDates(const std::string& validStartGbk, const std::string& validEndGbk, int today);

class VerificationCycle : public CycleHooks {
 public:
  struct Deps {
    ShellView& view;
    TimerHost& timers;
    CycleSdk& sdk;
    CycleRecords& records;
    SoundPlayer& sound;
    CyclePictures& pictures;
    AppConfig& config;
    IniFile& ini;
    std::string folder;  // the program folder (res/ for the sounds)
  };
  enum class Phase { Starting, WithoutReader, Waiting, Comparing, Verdict };

  explicit VerificationCycle(Deps deps);

  /// Where "zp.wlt" and "zp.bmp" live (default: the current directory).
  void setCardFileFolder(const std::string& folder);
  /// Local time source (tests set a fixed clock).
  void setClock(std::function<records::RecordTime()> now) { now_ = std::move(now); }
  /// Set once the teardown has begun: results are dropped from then on.
  void setClosing(std::function<bool()> closing) { closing_ = std::move(closing); }
  /// The callback handed to the face library (tests pass their own).
  void setResultCallback(ZQ_IdentifyResultCallback callback) { callback_ = callback; }
  /// Where each step of the cycle is noted (none by default).
  void setJournal(CycleJournal* journal) { journal_ = journal; }
  /// Settings refused when config.ini was read: shown and noted at module start.
  void setSettingWarnings(std::vector<std::string> warnings) { settingWarnings_ = std::move(warnings); }

  // CycleHooks
  void onTimer(int id) override;
  void onIdentifyResult(const IdentifyResult& result) override;
  void onInfraredClicked() override;
  void onTeardown() override;
  /// The SDK posted a graph notification to a preview: reads the previews'
  /// events and reacts to a lost camera.
  void onGraphNotify();

  Phase phase() const { return phase_; }
  int faceModuleState() const { return faceModuleState_; }
  bool irCameraOpen() const { return irCameraOpen_; }
  const IdCardInfo& card() const { return card_; }
  const records::VerificationRecord& record() const { return record_; }
  const std::string& livePhotoPath() const { return livePhotoPath_; }
  /// False after a verdict whose record could not be stored.
  bool recordStored() const { return recordStored_; }
  /// Device 2 (colour face camera) or 3 (infrared) gone since its last event.
  bool cameraLost(int device) const { return device == 2 ? faceLost_ : device == 3 ? irLost_ : false; }
  /// The reader's port could not be opened at the last poll (unplugged).
  bool readerLost() const { return readerLost_; }

 private:
  void moduleStart();
  void retryDevices();
  /// The red prompt of the missing devices; false when none is missing.
  bool showDevicePrompt();
  bool& lostFlag(int device) { return device == 2 ? faceLost_ : irLost_; }
  void cardPoll();
  /// Follows the reader's port state after a poll: said once when it goes, once when it is back.
  void followReader(int read);
  void reset();
  void startInfraredCamera();
  void markLivenessUnavailable();
  void startComparison();
  /// False (and the card refused on screen) unless its dates allow a comparison.
  bool datesAllowComparison();
  /// The verdict prompt, or the red store failure when the record was lost.
  void showVerdictTips(const IdentifyResult& r, bool passed);
  /// A card that cannot be compared: the reason in red, then the reset.
  void refuse(const char* detail, const char* tipFormat);
  void startReset();
  void verdict(const IdentifyResult& r, bool passed);
  std::string resetText(const char* format, const std::string& nameUtf8 = {}) const;
  std::string nameUtf8() const;
  void note(std::string_view event, std::string_view text) const;
  /// A message box that waits for OK, noted first (it blocks until answered).
  void message(const char* text);

  Deps d_;
  std::string wltPath_ = kCardPhotoFile;
  std::string bmpPath_ = "zp.bmp";
  std::function<records::RecordTime()> now_;
  std::function<bool()> closing_;
  ZQ_IdentifyResultCallback callback_;
  CycleJournal* journal_ = nullptr;
  std::vector<std::string> settingWarnings_;
  NationTable nations_;

  Phase phase_ = Phase::Starting;
  int faceModuleState_ = 0;
  bool irCameraOpen_ = false;
  IdCardInfo card_;
  records::RecordTime time_;
  records::VerificationRecord record_;
  std::string livePhotoPath_;
  std::string verdictDetail_;  // the verdict's detail text as shown
  bool recordStored_ = true;   // the last verdict's record reached the store
  bool faceLost_ = false;      // colour face camera lost: no card is read
  bool irLost_ = false;
  bool readerLost_ = false;    // the reader's port did not open at the last poll
};

}  // namespace zq::app
