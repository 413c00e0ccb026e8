#include "app/verify/verification_cycle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/shell/sdk_binding.h"
#include "app/shell/shell_core.h"
#include "platform/text/text_codec.h"

namespace zq::app {
namespace {

constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};  // the overlay's second colour when there is no second text

constexpr float kCodeCardPhotoLoad = -10001.0f;
constexpr float kCodeCardNoFace = -10002.0f;
constexpr float kCodeCardFeatures = -10003.0f;
constexpr float kCodeVideoNoFace = -20001.0f;
constexpr float kCodeVideoFeatures = -20002.0f;

// "长期", the long-term validity end, in GBK as the card texts are.
constexpr std::string_view kLongTermGbk = "\xB3\xA4\xC6\xDA";

std::string format1(const char* fmt, int value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

std::string formatNameAndInt(const char* fmt, const std::string& name, int value) {
  // The name is a card text: at most a few dozen bytes, but never trusted to fit.
  std::string out(name.size() + 256, '\0');
  const int n = std::snprintf(out.data(), out.size(), fmt, name.c_str(), value);
  out.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), out.size() - 1));
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "YYYYMMDD" of a real calendar day as that integer; nullopt for anything else.
std::optional<int> calendarDate(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  const records::RecordDate d{value / 10000, value / 100 % 100, value % 100};
  if (!d.valid() || d.year < 1900) return std::nullopt;
  return value;
}

std::string livenessText(float score, const char* off, const char* scoreFormat) {
  if (isResultCode(score)) return {};
  if (score == -1.0f) return off;
  const float scaled = score * 100.0f;
  return format1(scoreFormat, static_cast<int>(scaled));
}

}  // namespace

// ---- adapters ----------------------------------------------------------------

int BoundCycleSdk::zqfiCreate(int option) { return sdk_.zqfiCreate(option); }
int BoundCycleSdk::zqfiDetectFace(int device, int p1, int p2) { return sdk_.zqfiDetectFace(device, p1, p2); }
int BoundCycleSdk::zqfiStartIdentifyThread(const char* cardPhoto, float threshold, int option, int livenessMode,
                                           int timeoutSeconds, const char* livePhotoPath,
                                           ZQ_IdentifyResultCallback callback) {
  return sdk_.zqfiStartIdentifyThread(cardPhoto, threshold, option, livenessMode, timeoutSeconds, livePhotoPath,
                                      callback);
}
int BoundCycleSdk::zqrcInit() { return sdk_.zqrcInit(); }
int BoundCycleSdk::zqrcGetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo,
                              unsigned int* photoLength, unsigned char* fingerprint,
                              unsigned int* fingerprintLength) {
  return sdk_.zqrcGetMsg(text, textLength, photo, photoLength, fingerprint, fingerprintLength);
}
int BoundCycleSdk::zqrcGetBmp(const char* wltFile, int selector) { return sdk_.zqrcGetBmp(wltFile, selector); }
int BoundCycleSdk::initDllForFI(int device) { return sdk_.initDllForFI(device); }
int BoundCycleSdk::beginVideo(int device, ZQ_HWND window, int reserved) {
  return sdk_.beginVideo(device, window, reserved);
}
int BoundCycleSdk::setPosi(int device, int left, int top, int width, int height) {
  return sdk_.setPosi(device, left, top, width, height);
}
int BoundCycleSdk::pauseVideo(int device) { return sdk_.pauseVideo(device); }
int BoundCycleSdk::restoreVideo(int device, ZQ_HWND window, int reserved) {
  return sdk_.restoreVideo(device, window, reserved);
}

int BoundCycleSdk::getVEvent(int device) { return sdk_.getVEvent(device); }

int BoundCycleSdk::getVideoStatus(int device) { return sdk_.getVideoStatus(device); }

int BoundCycleSdk::zqrcGetPortState() { return sdk_.zqrcGetPortState(); }

void StoreCycleRecords::cacheCardPhoto(const std::string& idNumber, const std::string& bmpPath) {
  if (!idNumber.empty()) store_.cacheCardPhoto(idNumber, bmpPath);
}
std::string StoreCycleRecords::prepareLivePicture(const records::RecordTime& t) {
  return store_.prepareLivePicture(t).string();
}
bool StoreCycleRecords::append(const records::VerificationRecord& r) { return store_.append(r); }

// ---- pure rules ------------------------------------------------------------

bool faceModuleUsable(int state) { return state == 1 || state == -4 || state == -5; }

const char* faceModuleMessage(int state) {
  switch (state) {
    case 0: return kFaceModuleState0;
    case -1: return kFaceModuleStateM1;
    case -2: return kFaceModuleStateM2;
    case -3: return kFaceModuleStateM3;
    case -4: return kFaceModuleStateM4;
    case -5: return kFaceModuleStateM5;
    default: return nullptr;
  }
}

int livenessMode(int colorLive, bool infraredChecked) {
  if (colorLive == 0) return infraredChecked ? 3 : 0;
  // -1: the liveness module failed at start-up, so the library cannot check.
  if (colorLive == -1) return 0;
  // 1, and any value nobody meant to switch the checks off: checks on.
  return infraredChecked ? 1 : 2;
}

int similarityPercent(float similarity) {
  float p = similarity * 100.0f;
  if (p > 99.99f) p = 99.99f;
  if (p < 0.0f) p = 0.0f;
  return static_cast<int>(p);
}

bool isResultCode(float v) {
  return v == kCodeCardPhotoLoad || v == kCodeCardNoFace || v == kCodeCardFeatures || v == kCodeVideoNoFace ||
         v == kCodeVideoFeatures;
}

std::string similarityText(float s) {
  if (s == kCodeCardPhotoLoad) return kCardPhotoLoadText;
  if (s == kCodeCardNoFace) return kCardNoFaceText;
  if (s == kCodeCardFeatures) return kCardFeaturesText;
  if (s == kCodeVideoNoFace) return kVideoNoFaceText;
  if (s == kCodeVideoFeatures) return kVideoFeaturesText;
  return format1(kSimilarityFormat, similarityPercent(s));
}

std::string colourLivenessText(float score) {
  return livenessText(score, kColourOffText, kColourScoreFormat);
}

std::string infraredLivenessText(float score) {
  return livenessText(score, kInfraredOffText, kInfraredScoreFormat);
}

bool cardExpired(const std::string& validEndGbk, int today) {
  const std::string_view trimmed = trimBlanks(validEndGbk);
  if (trimmed == kLongTermGbk) return false;
  return today > leadingInt(validEndGbk);
}

CardDates checkCardDates(const std::string& validStartGbk, const std::string& validEndGbk, int today) {
  const std::optional<int> start = calendarDate(trimBlanks(validStartGbk));
  const std::string_view endText = trimBlanks(validEndGbk);
  const bool longTerm = endText == kLongTermGbk;
  const std::optional<int> end = longTerm ? std::optional<int>(INT_MAX) : calendarDate(endText);
  if (!start || !end) return CardDates::NotADate;
  if (*start > *end) return CardDates::StartAfterEnd;
  if (*start > today) return CardDates::NotYetValid;
  if (today > *end) return CardDates::Expired;
  return CardDates::Valid;
}

// ---- the cycle -------------------------------------------------------------

VerificationCycle::VerificationCycle(Deps deps)
    : d_(std::move(deps)),
      now_([] { return records::RecordTime::now(); }),
      closing_([] { return false; }),
      callback_(&IdentifyResultCallback) {}

void VerificationCycle::setCardFileFolder(const std::string& folder) {
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  wltPath_ = prefix + kCardPhotoFile;
  bmpPath_ = prefix + "zp.bmp";
}

void VerificationCycle::onTimer(int id) {
  switch (id) {
    case IDT_MODULE_START: moduleStart(); break;
    case IDT_CARD_POLL: cardPoll(); break;
    case IDT_RESET: reset(); break;
    case IDT_DEVICE_RETRY: retryDevices(); break;
    default: break;
  }
}

void VerificationCycle::note(std::string_view event, std::string_view text) const {
  if (journal_ != nullptr) journal_->note(event, text);
}

void VerificationCycle::message(const char* text) {
  note("message", text);
  d_.view.messageBox(text);
}

std::string VerificationCycle::nameUtf8() const { return text::gbkToUtf8(card_.name); }

std::string VerificationCycle::resetText(const char* format, const std::string& name) const {
  return name.empty() && std::string_view(format).find("%s") == std::string_view::npos
             ? format1(format, d_.config.reset_time)
             : formatNameAndInt(format, name, d_.config.reset_time);
}

void VerificationCycle::startReset() {
  // A verdict stays reset_time seconds; 0 (or less) resets at the next chance.
  const int64_t ms = static_cast<int64_t>(d_.config.reset_time) * 1000;
  d_.timers.start(IDT_RESET, static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX)));
  phase_ = Phase::Verdict;
}

void VerificationCycle::moduleStart() {
  d_.timers.stop(IDT_MODULE_START);
  faceModuleState_ = d_.sdk.zqfiCreate(2);
  const int s = faceModuleState_;
  if (s == 1) {
    d_.sdk.zqfiDetectFace(2, 1, 0);
    if (d_.config.gray_live != 0) startInfraredCamera();
  } else if (s == -4 || s == -5) {
    d_.sdk.zqfiDetectFace(2, 1, 0);
  }
  if (const char* text = faceModuleMessage(s)) {
    markLivenessUnavailable();
    message(text);
  }
  if (!settingWarnings_.empty()) {
    std::string text;
    for (const std::string& w : settingWarnings_) text += (text.empty() ? "" : "\n") + w;
    settingWarnings_.clear();
    message(text.c_str());
  }
  const int checked = d_.view.isChecked(IDC_IR_CHECK) ? 1 : 0;
  if (checked != d_.config.gray_live) {
    d_.config.gray_live = checked;
    if (!d_.ini.writeInt(kSectionIdentify, "gray_live", checked)) message(kIrSettingNotSaved);
  }
  if (d_.sdk.zqrcInit() == 1) {
    d_.timers.start(IDT_CARD_POLL, kCardPollMs);
    phase_ = Phase::Waiting;
    note("ready", kFirstPrompt);
  } else {
    // Said on the overlay, not in a second box that waits for OK. Not tried
    // again: the reader libraries failed to load, and every further attempt
    // would put up the SDK's own box once more.
    phase_ = Phase::WithoutReader;
    note("reader-lost", kReaderMissingPrompt);
    showDevicePrompt();
  }
}

void VerificationCycle::onGraphNotify() {
  if (closing_()) return;
  bool lost = false;
  for (int device : {2, 3}) {
    if (device == 3 && !irCameraOpen_) continue;
    const int event = d_.sdk.getVEvent(device);
    if (event != 31 && event != 3) continue;
    bool& flag = lostFlag(device);
    if (flag) continue;
    flag = true;
    lost = true;
    // The picture box goes black; a preview window the SDK drew into itself
    // may still hold its last frame until the preview is rebuilt.
    d_.view.fillBlack(device == 2 ? IDC_PREVIEW : IDC_IR_PREVIEW);
    note("camera-lost", device == 2 ? kFaceCameraLostPrompt : kIrCameraLostPrompt);
  }
  if (!lost) return;
  if (faceLost_ && phase_ == Phase::Comparing) {
    // The comparison would end as "no face in the video": a wrong record.
    // Its result is dropped; the card is read again once the camera is back.
    phase_ = Phase::Waiting;
    note("dropped", kLostDuringComparison);
    d_.view.setText(IDC_DETAIL, kLostDuringComparison);
  }
  if (phase_ != Phase::Verdict) showDevicePrompt();
  d_.timers.start(IDT_DEVICE_RETRY, kDeviceRetryMs);
}

bool VerificationCycle::showDevicePrompt() {
  const char* prompt = faceLost_                       ? kFaceCameraLostPrompt
                       : irLost_                       ? kIrCameraLostPrompt
                       : phase_ == Phase::WithoutReader || readerLost_ ? kReaderMissingPrompt
                                                        : nullptr;
  if (prompt == nullptr) return false;
  d_.view.showTips(prompt, kRed, "", kRed, true);
  return true;
}

void VerificationCycle::retryDevices() {
  for (int device : {2, 3}) {
    bool& flag = lostFlag(device);
    if (!flag) continue;
    const int control = device == 2 ? IDC_PREVIEW : IDC_IR_PREVIEW;
    d_.sdk.restoreVideo(device, d_.view.controlWindow(control), 0);
    // Back only when the rebuilt preview runs and reports no new loss.
    if (d_.sdk.getVideoStatus(device) != 2) continue;
    const int event = d_.sdk.getVEvent(device);
    if (event == 31 || event == 3) continue;
    flag = false;
    const Placement client = d_.view.controlClient(control);
    d_.sdk.setPosi(device, client.x, client.y, client.width, client.height);
    if (faceModuleUsable(faceModuleState_)) d_.sdk.zqfiDetectFace(device, 1, device == 2 ? 0 : 1);
    note("camera-back", device == 2 ? kFaceCameraBack : kIrCameraBack);
  }
  if (faceLost_ || irLost_) {
    if (phase_ == Phase::Waiting || phase_ == Phase::WithoutReader) showDevicePrompt();
    return;
  }
  d_.timers.stop(IDT_DEVICE_RETRY);
  if (phase_ == Phase::Waiting) reset();
  if (phase_ == Phase::WithoutReader) showDevicePrompt();
}

void VerificationCycle::markLivenessUnavailable() {
  d_.config.color_live = -1;  // for this run only, never written
  d_.view.setChecked(IDC_IR_CHECK, false);
  d_.view.setControlEnabled(IDC_IR_CHECK, false);
}

void VerificationCycle::startInfraredCamera() {
  if (d_.sdk.initDllForFI(3) == 0 || d_.sdk.beginVideo(3, d_.view.controlWindow(IDC_IR_PREVIEW), 0) == 0) {
    message(kIrCameraFailedText);
    d_.view.setChecked(IDC_IR_CHECK, false);
    irCameraOpen_ = false;
    return;
  }
  const Placement client = d_.view.controlClient(IDC_IR_PREVIEW);
  d_.sdk.setPosi(3, client.x, client.y, client.width, client.height);
  if (faceModuleUsable(faceModuleState_)) d_.sdk.zqfiDetectFace(3, 1, 1);
  irCameraOpen_ = true;
}

void VerificationCycle::onInfraredClicked() {
  if (d_.view.isChecked(IDC_IR_CHECK)) {
    if (irCameraOpen_) {
      d_.sdk.restoreVideo(3, d_.view.controlWindow(IDC_IR_PREVIEW), 0);
      if (faceModuleUsable(faceModuleState_)) d_.sdk.zqfiDetectFace(3, 1, 1);
    } else {
      startInfraredCamera();
    }
  } else {
    d_.sdk.pauseVideo(3);
    d_.view.fillBlack(IDC_IR_PREVIEW);
  }
  d_.config.gray_live = d_.view.isChecked(IDC_IR_CHECK) ? 1 : 0;
  if (!d_.ini.writeInt(kSectionIdentify, "gray_live", d_.config.gray_live)) message(kIrSettingNotSaved);
}

void VerificationCycle::cardPoll() {
  // Without the face camera no comparison could be right: the card waits.
  if (faceLost_) return;
  CardTexts texts;
  const CardMessageReader reader = [this](unsigned char* t, unsigned int* tl, unsigned char* p, unsigned int* pl,
                                          unsigned char* f, unsigned int* fl) {
    return d_.sdk.zqrcGetMsg(t, tl, p, pl, f, fl);
  };
  // No card or a read error: polling goes on.
  const int read = readIdCard(reader, nations_, card_, texts, wltPath_);
  followReader(read);
  if (read == kCardPhotoNotWritten) {
    // The reader has handed the card over; dropping it silently would leave
    // the holder waiting at a counter that seems to ignore the card.
    d_.timers.stop(IDT_CARD_POLL);
    note("card", "");
    refuse(kCardFileNotWrittenDetail, kCardFileNotWrittenTip);
    return;
  }
  if (read != 1) return;

  d_.timers.stop(IDT_CARD_POLL);
  note("card", "");
  d_.view.setTopmost(true);
  d_.view.setText(IDC_NAME, text::gbkToUtf8(texts.name));
  d_.view.setText(IDC_SEX, text::gbkToUtf8(texts.sex));
  d_.view.setText(IDC_BIRTH, text::gbkToUtf8(texts.birthDate));
  d_.view.setText(IDC_ID_NUMBER, text::gbkToUtf8(texts.idNumber));
  d_.view.setText(IDC_VALIDITY, text::gbkToUtf8(texts.validity));
  d_.view.setText(IDC_DETAIL, "");

  if (d_.sdk.zqrcGetBmp(wltPath_.c_str(), 1) != 1) {
    refuse(kCardPhotoFailedDetail, kCardPhotoFailedTip);
    return;
  }
  d_.view.drawPictureFile(IDC_CARD_PHOTO, bmpPath_, false);
  if (datesAllowComparison()) startComparison();
}

void VerificationCycle::followReader(int read) {
  // A read that handed a card over had the port open; otherwise the SDK
  // tells (an SDK without the port state never reports a missing reader).
  const int port = read == 1 || read == kCardPhotoNotWritten ? 1 : d_.sdk.zqrcGetPortState();
  if (port == 0 && !readerLost_) {
    readerLost_ = true;
    note("reader-lost", kReaderMissingPrompt);
    showDevicePrompt();
  } else if (port == 1 && readerLost_) {
    readerLost_ = false;
    note("reader-back", kReaderBack);
    // A card read at once brings its own texts; otherwise the counter is ready again.
    if (read != 1 && read != kCardPhotoNotWritten) reset();
  }
}

bool VerificationCycle::datesAllowComparison() {
  const records::RecordTime today = now_();
  const CardDates dates =
      checkCardDates(card_.validStart, card_.validEnd, today.year * 10000 + today.month * 100 + today.day);
  if (dates == CardDates::Valid) return true;
  if (dates == CardDates::Expired) {
    d_.sound.play(d_.folder + "/res/IDCardOverdue.wav");
    d_.view.setText(IDC_DETAIL, kExpiredDetail);
    note("expired", kExpiredDetail);
    d_.view.showTips(resetText(kExpiredTip, nameUtf8()), kRed, kExpiredDetail, kRed, false);
  } else {
    // Dates that are no dates, or a card not valid yet: never compared.
    const bool early = dates == CardDates::NotYetValid;
    const char* detail = early ? kNotYetValidDetail : kBadDatesDetail;
    d_.sound.play(d_.folder + "/res/VerifyFail.wav");
    d_.view.setText(IDC_DETAIL, detail);
    note("refused", detail);
    d_.view.showTips(resetText(early ? kNotYetValidTip : kBadDatesTip, nameUtf8()), kRed, detail, kRed, false);
  }
  startReset();
  return false;
}

void VerificationCycle::startComparison() {
  d_.records.cacheCardPhoto(card_.idNumber, bmpPath_);
  d_.pictures.loadCardPhoto(bmpPath_);
  // The settings in force, checked once more: whatever put them in memory,
  // a comparison never runs with a threshold or time-out out of range.
  AppConfig settings = d_.config;
  sanitizeConfig(settings);
  const int mode = livenessMode(settings.color_live, d_.view.isChecked(IDC_IR_CHECK));
  time_ = now_();
  // The face library writes the live photo at this path; it must fit the
  // 256-byte buffer the library was promised, or no comparison starts.
  std::string path = d_.records.prepareLivePicture(time_);
  if (path.empty()) {
    livePhotoPath_.clear();
    refuse(kRecordFolderFailedDetail, kRecordFolderFailedTip);
    return;
  }
  if (path.size() >= kLivePhotoPathSize || path.find('\0') != std::string::npos) {
    livePhotoPath_.clear();
    refuse(kLivePathTooLongDetail, kLivePathTooLongTip);
    return;
  }
  livePhotoPath_ = std::move(path);
  record_ = records::VerificationRecord{};
  records::fillFromCard(record_, card_);
  record_.time = time_;

  if (!faceModuleUsable(faceModuleState_)) {
    refuse(kNoFaceModuleDetail, kNoFaceModuleTip);
    return;
  }
  phase_ = Phase::Comparing;
  const float threshold = static_cast<float>(settings.threshold) / 100.0f;
  if (d_.sdk.zqfiStartIdentifyThread(bmpPath_.c_str(), threshold, 0, mode, settings.timeout,
                                     livePhotoPath_.c_str(), callback_) == 0) {
    refuse(kCompareNotStartedDetail, kCompareNotStartedTip);
    return;
  }
  note("comparing", "liveness mode " + std::to_string(mode));
}

void VerificationCycle::refuse(const char* detail, const char* tipFormat) {
  d_.view.setText(IDC_DETAIL, detail);
  note("refused", detail);
  d_.view.showTips(resetText(tipFormat), kRed, "", kRed, false);
  startReset();
}

void VerificationCycle::onIdentifyResult(const IdentifyResult& r) {
  if (closing_()) return;
  // Only the comparison in progress may report: a late report of an earlier
  // one would store a second record with this card's data.
  if (phase_ != Phase::Comparing) return;
  // A loss the SDK has queued but whose notification is still on its way
  // must not let a verdict of a camera that saw nothing through.
  onGraphNotify();
  if (phase_ != Phase::Comparing) return;
  const std::string detail =
      similarityText(r.similarity) + colourLivenessText(r.colourLiveness) + infraredLivenessText(r.infraredLiveness);

  if (r.state == 0) {
    d_.view.setText(IDC_DETAIL, kComparingFailShown + detail);
    const char* prompt = r.similarity == kCodeVideoNoFace    ? kVideoNoFacePrompt
                         : r.similarity == kCodeVideoFeatures ? kVideoFeaturesPrompt
                                                              : kAdjustPrompt;
    d_.view.showTips(prompt, kRed, "", kRed, true);
    return;
  }
  if (r.state == 1 || r.state == -1) {
    const std::string shown = (r.state == 1 ? kPassShown : kFailShown) + detail;
    d_.view.setText(IDC_DETAIL, shown);
    verdictDetail_ = shown;
    // The record is named by its verification time: the live photo's file name.
    note(r.state == 1 ? "pass" : "fail", std::filesystem::path(livePhotoPath_).stem().string() + " " + shown);
    verdict(r, r.state == 1);
  }
}

void VerificationCycle::verdict(const IdentifyResult& r, bool passed) {
  d_.view.drawPictureFile(IDC_LIVE_PHOTO, livePhotoPath_, true);
  d_.pictures.loadLivePhoto(livePhotoPath_);
  if (passed && d_.config.get_report != 0) d_.pictures.makeReport(card_, time_);
  record_.setVerdict(r.similarity, r.colourLiveness, r.infraredLiveness, passed);
  recordStored_ = d_.records.append(record_);
  d_.sound.play(d_.folder + (passed ? "/res/VerifySuccess.wav" : "/res/VerifyFail.wav"));
  showVerdictTips(r, passed);
  startReset();
}

void VerificationCycle::showVerdictTips(const IdentifyResult& r, bool passed) {
  const char* second = passed ? kPassSecond : kFailSecond;
  const Rgb verdictColour = passed ? kGreen : kRed;
  if (!recordStored_) {
    // The verdict stands, but the operator must know it was not kept.
    note("unsaved", std::filesystem::path(livePhotoPath_).stem().string() + " " + kRecordNotStoredNote);
    d_.view.setText(IDC_DETAIL, verdictDetail_ + kRecordNotStoredDetail);
    d_.view.showTips(resetText(kRecordNotStoredTip), kRed, second, verdictColour, false);
    return;
  }
  if (passed) {
    d_.view.showTips(resetText(kPassTip, nameUtf8()), kGreen, kPassSecond, kGreen, false);
    return;
  }
  const float s = r.similarity;
  if (s == kCodeCardPhotoLoad) {
    d_.view.showTips(resetText(kCardPhotoLoadTip), kRed, "", kRed, false);
  } else if (s == kCodeCardNoFace) {
    d_.view.showTips(resetText(kCardNoFaceTip), kRed, "", kRed, false);
  } else if (s == kCodeCardFeatures) {
    d_.view.showTips(resetText(kCardFeaturesTip), kRed, "", kRed, false);
  } else {
    const char* format = s == kCodeVideoNoFace      ? kVideoNoFaceTip
                         : s == kCodeVideoFeatures ? kVideoFeaturesTip
                                                   : kMismatchTip;
    d_.view.showTips(resetText(format), kRed, kFailSecond, kRed, false);
  }
}

void VerificationCycle::reset() {
  if (d_.config.show_info_always == 0) {
    for (int id : {IDC_NAME, IDC_SEX, IDC_BIRTH, IDC_ID_NUMBER, IDC_VALIDITY, IDC_DETAIL}) d_.view.setText(id, "");
    d_.pictures.livePhotoPlaceholder();
    d_.view.showPlaceholder(IDC_LIVE_PHOTO);
    d_.view.showPlaceholder(IDC_CARD_PHOTO);
  }
  phase_ = Phase::Waiting;
  // A missing camera keeps its red prompt over the first one.
  const bool deviceMissing = showDevicePrompt();
  if (!deviceMissing) d_.view.showTips(kFirstPrompt, kGreen, "", kBlue, true);
  d_.view.setTopmost(false);
  d_.timers.stop(IDT_RESET);
  d_.timers.start(IDT_CARD_POLL, kCardPollMs);
  if (!deviceMissing) note("waiting", kFirstPrompt);
}

void VerificationCycle::onTeardown() { d_.pictures.release(); }

}  // namespace zq::app
