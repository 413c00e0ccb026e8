#include "sdk/bridges/card_reader.h"

#include <dlfcn.h>

#include "sdk/core/error_report.h"

namespace zq::sdk {
namespace {

// Dependencies of a reader library are found through its own RUNPATH, the
// counterpart of loading it with its own folder searched first.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL;

template <typename Fn>
Fn resolve(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace

CardReaderLibrary& CardReaderLibrary::instance() {
  static CardReaderLibrary library;
  return library;
}

CardReaderLibrary::~CardReaderLibrary() {
  std::lock_guard lock(mutex_);
  Release();
}

void* CardReaderLibrary::sdtapiModule() const {
  std::lock_guard lock(mutex_);
  return sdtapi_;
}

void* CardReaderLibrary::wltrsModule() const {
  std::lock_guard lock(mutex_);
  return wltrs_;
}

int CardReaderLibrary::Init(const std::string& sdkFolder) {
  const char* missing = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!sdtapi_) sdtapi_ = dlopen((sdkFolder + kSdtapiLibrary).c_str(), kLoadFlags);
    if (!wltrs_) wltrs_ = dlopen((sdkFolder + kWltrsLibrary).c_str(), kLoadFlags);
    if (!sdtapi_) sdtapi_ = dlopen(kSdtapiLibrary, kLoadFlags);
    if (!wltrs_) wltrs_ = dlopen(kWltrsLibrary, kLoadFlags);
    if (!sdtapi_) {
      missing = kSdtapiLibrary;
    } else if (!wltrs_) {
      missing = kWltrsLibrary;
    } else {
      openPort_ = resolve<OpenPortFn>(sdtapi_, "SDT_OpenPort");
      closePort_ = resolve<ClosePortFn>(sdtapi_, "SDT_ClosePort");
      findCard_ = resolve<FindCardFn>(sdtapi_, "SDT_StartFindIDCard");
      selectCard_ = resolve<SelectCardFn>(sdtapi_, "SDT_SelectIDCard");
      readCard_ = resolve<ReadCardFn>(sdtapi_, "SDT_ReadBaseFPMsg");
      decodePhoto_ = resolve<DecodePhotoFn>(wltrs_, "GetBmp");
      portState_ = -1;
    }
  }
  // The box is shown without the lock: it may run the caller's event loop,
  // which can call the reader again.
  if (missing) {
    showMessageBox(std::string("加载") + missing + "失败！", "");
    return 0;
  }
  return 1;
}

int CardReaderLibrary::GetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo,
                              unsigned int* photoLength, unsigned char* fingerprint,
                              unsigned int* fingerprintLength) {
  std::lock_guard lock(mutex_);
  if (!openPort_ || !closePort_ || !findCard_ || !selectCard_ || !readCard_) return 0;
  // The reader library writes into every block: a missing one is refused
  // before the reader is touched.
  if (!text || !textLength || !photo || !photoLength || !fingerprint || !fingerprintLength)
    return 0;
  if (openPort_(kCardReaderPort) != 0x90) {
    portState_ = 0;
    return 0;  // nothing opened, nothing to close
  }
  portState_ = 1;
  unsigned char findBuffer[4] = {};
  int found = findCard_(kCardReaderPort, findBuffer, 0);
  // 0x80 goes on like 0x9F: whether a card is there is settled by the read.
  if (found != 0x9F && found != 0x80) {
    closePort_(kCardReaderPort);
    return 0;
  }
  unsigned char selectBuffer[8] = {};
  int selected = selectCard_(kCardReaderPort, selectBuffer, 0);
  if (selected != 0x90 && selected != 0x81) {
    closePort_(kCardReaderPort);
    return 0;
  }
  int read = readCard_(kCardReaderPort, text, textLength, photo, photoLength, fingerprint,
                       fingerprintLength, 0);
  closePort_(kCardReaderPort);
  return read == 0x90 ? 1 : 0;
}

int CardReaderLibrary::GetBmp(const char* file, int interfaceSelector) {
  std::lock_guard lock(mutex_);
  if (!decodePhoto_) return 0;
  return decodePhoto_(const_cast<char*>(file), interfaceSelector);
}

int CardReaderLibrary::PortState() const {
  std::lock_guard lock(mutex_);
  return portState_;
}

int CardReaderLibrary::Unit() {
  std::lock_guard lock(mutex_);
  Release();
  return 1;
}

void CardReaderLibrary::Release() {
  openPort_ = nullptr;
  closePort_ = nullptr;
  findCard_ = nullptr;
  selectCard_ = nullptr;
  readCard_ = nullptr;
  decodePhoto_ = nullptr;
  if (sdtapi_) dlclose(sdtapi_);
  sdtapi_ = nullptr;
  if (wltrs_) dlclose(wltrs_);
  wltrs_ = nullptr;
  portState_ = -1;
}

}  // namespace zq::sdk
