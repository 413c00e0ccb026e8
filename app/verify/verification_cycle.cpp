#include "app/verify/verification_cycle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>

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
    case 0: return "人脸识别模块初始化失败，您安装的软件可能存在故障，请卸载后重装！";
    case -1: return "人脸识别模块初始化失败，请确认您的设备是否支持人证对比功能！";
    case -2: return "人脸特征库模块初始化失败，您安装的软件可能存在故障，请卸载后重装！";
    case -3: return "人脸特征库模块初始化失败，请确认您的设备是否支持人证对比功能！";
    case -4: return "活体检测模块初始化失败，请确认您的设备是否支持活体检测。已为您关闭活体检测功能！";
    case -5: return "活体检测模块初始化失败，您安装的软件可能存在故障，请卸载后重装。已为您关闭活体检测功能！";
    default: return nullptr;
  }
}

int livenessMode(int colorLive, bool infraredChecked) {
  if (colorLive == 1) return infraredChecked ? 1 : 2;
  if (colorLive == 0) return infraredChecked ? 3 : 0;
  return 0;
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
  if (s == kCodeCardPhotoLoad) return "加载证件照失败";
  if (s == kCodeCardNoFace) return "未检测到证件照人脸";
  if (s == kCodeCardFeatures) return "证件照人脸特征提取失败";
  if (s == kCodeVideoNoFace) return "视频未检测到人脸";
  if (s == kCodeVideoFeatures) return "视频人脸特征提取失败";
  return format1("相似度[%d%%]", similarityPercent(s));
}

std::string colourLivenessText(float score) {
  return livenessText(score, "，彩色活体：未开启", "，彩色活体分数%d分");
}

std::string infraredLivenessText(float score) {
  return livenessText(score, "，红外活体：未开启", "，红外活体分数%d分");
}

bool cardExpired(const std::string& validEndGbk, int today) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  std::string_view trimmed = validEndGbk;
  while (!trimmed.empty() && isBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed == kLongTermGbk) return false;
  return today > leadingInt(validEndGbk);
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
  const int checked = d_.view.isChecked(IDC_IR_CHECK) ? 1 : 0;
  if (checked != d_.config.gray_live) {
    d_.config.gray_live = checked;
    d_.ini.writeInt(kSectionIdentify, "gray_live", checked);
  }
  if (d_.sdk.zqrcInit() == 1) {
    d_.timers.start(IDT_CARD_POLL, kCardPollMs);
    phase_ = Phase::Waiting;
    note("ready", kFirstPrompt);
  } else {
    phase_ = Phase::WithoutReader;
    message(kReaderFailedText);
  }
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
  d_.ini.writeInt(kSectionIdentify, "gray_live", d_.config.gray_live);
}

void VerificationCycle::cardPoll() {
  CardTexts texts;
  const CardMessageReader reader = [this](unsigned char* t, unsigned int* tl, unsigned char* p, unsigned int* pl,
                                          unsigned char* f, unsigned int* fl) {
    return d_.sdk.zqrcGetMsg(t, tl, p, pl, f, fl);
  };
  // No card, a read error or a photo file that cannot be written: polling goes on.
  if (readIdCard(reader, nations_, card_, texts, wltPath_) != 1) return;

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

  const records::RecordTime today = now_();
  if (cardExpired(card_.validEnd, today.year * 10000 + today.month * 100 + today.day)) {
    d_.sound.play(d_.folder + "/res/IDCardOverdue.wav");
    d_.view.setText(IDC_DETAIL, "身份证过期");
    note("expired", "身份证过期");
    d_.view.showTips(resetText("[%s]身份证过期，%d秒后复位", nameUtf8()), kRed, "身份证过期", kRed, false);
    startReset();
    return;
  }
  startComparison();
}

void VerificationCycle::startComparison() {
  d_.records.cacheCardPhoto(card_.idNumber, bmpPath_);
  d_.pictures.loadCardPhoto(bmpPath_);
  const int mode = livenessMode(d_.config.color_live, d_.view.isChecked(IDC_IR_CHECK));
  time_ = now_();
  // The face library writes the live photo at this path; it must fit the
  // 256-byte buffer the library was promised, or no comparison starts.
  std::string path = d_.records.prepareLivePicture(time_);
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
  const float threshold = static_cast<float>(d_.config.threshold) / 100.0f;
  if (d_.sdk.zqfiStartIdentifyThread(bmpPath_.c_str(), threshold, 0, mode, d_.config.timeout,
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
  const std::string detail =
      similarityText(r.similarity) + colourLivenessText(r.colourLiveness) + infraredLivenessText(r.infraredLiveness);

  if (r.state == 0) {
    d_.view.setText(IDC_DETAIL, "(比对中)验证失败，" + detail);
    const char* prompt = r.similarity == kCodeVideoNoFace    ? "未检测到人脸，请调整角度正对屏幕"
                         : r.similarity == kCodeVideoFeatures ? "未提取到人脸特征，请保证视频清晰"
                                                              : "验证中,请调整姿势让视频清楚的拍到脸部";
    d_.view.showTips(prompt, kRed, "", kRed, true);
    return;
  }
  if (r.state == 1 || r.state == -1) {
    const std::string shown = (r.state == 1 ? "验证通过，" : "验证失败，") + detail;
    d_.view.setText(IDC_DETAIL, shown);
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
  d_.records.append(record_);

  if (passed) {
    d_.sound.play(d_.folder + "/res/VerifySuccess.wav");
    d_.view.showTips(resetText("[%s]验证成功，%d秒后复位", nameUtf8()), kGreen, "验证成功", kGreen, false);
  } else {
    d_.sound.play(d_.folder + "/res/VerifyFail.wav");
    const float s = r.similarity;
    if (s == kCodeCardPhotoLoad) {
      d_.view.showTips(resetText("加载证件照片失败，%d秒后复位"), kRed, "", kRed, false);
    } else if (s == kCodeCardNoFace) {
      d_.view.showTips(resetText("证件照未获取到人脸，%d秒后复位"), kRed, "", kRed, false);
    } else if (s == kCodeCardFeatures) {
      d_.view.showTips(resetText("证件照获取人脸特征失败，%d秒后复位"), kRed, "", kRed, false);
    } else {
      const char* format = s == kCodeVideoNoFace      ? "视频未检测到人脸，%d秒后复位"
                           : s == kCodeVideoFeatures ? "视频人脸特征提取失败，%d秒后复位"
                                                     : "人脸比对未通过，%d秒后复位";
      d_.view.showTips(resetText(format), kRed, "验证失败", kRed, false);
    }
  }
  startReset();
}

void VerificationCycle::reset() {
  if (d_.config.show_info_always == 0) {
    for (int id : {IDC_NAME, IDC_SEX, IDC_BIRTH, IDC_ID_NUMBER, IDC_VALIDITY, IDC_DETAIL}) d_.view.setText(id, "");
    d_.pictures.livePhotoPlaceholder();
    d_.view.showPlaceholder(IDC_LIVE_PHOTO);
    d_.view.showPlaceholder(IDC_CARD_PHOTO);
  }
  d_.view.showTips(kFirstPrompt, kGreen, "", kBlue, true);
  d_.view.setTopmost(false);
  d_.timers.stop(IDT_RESET);
  d_.timers.start(IDT_CARD_POLL, kCardPollMs);
  phase_ = Phase::Waiting;
  note("waiting", kFirstPrompt);
}

void VerificationCycle::onTeardown() { d_.pictures.release(); }

}  // namespace zq::app
