/*
 * Loads the SDK library with dlopen, resolves the listed names plus three optional ones into
 * untyped pointers, and calls each one through a cast to the type its header declares. Until bind
 * or bindWith runs, every wrapper returns its default: 0, or -1 for the video-state and port-state
 * queries. unbind clears every pointer before closing the module, and the destructor calls it.
 */
#include "app/shell/sdk_binding.h"

#include <dlfcn.h>

#include <cstdio>

namespace zq::app {

// The order must match SdkEntry, because resolveAll pairs names with slots by index and call
// indexes entries_ by the enum value.
const std::array<const char*, kSdkEntryCount> kSdkEntryNames = {
    "BeginVideo",       "StopVideo",          "PauseVideo",
    "RestoreVideo",     "InitDllForFI",       "SetPosi",
    "FormatDlgForPreview", "PropertyDlgForPreview", "GetVParam",
    "UnInitDll",        "ZQFICreate",         "ZQFIDetectFace",
    "ZQFIStopDetectFace", "ZQFIStartIdentifyThread", "ZQFIPhotoCompare",
    "ZQFIRelease",      "ZQRCInit",           "ZQRCGetMsg",
    "ZQRCGetBmp",       "ZQRCUnit",
};

SdkBinding::~SdkBinding() { unbind(); }

bool SdkBinding::bind(const std::string& fileName, const MessageSink& onFailure) {
  // A later bind does nothing, even with another file name, and also after bindWith.
  if (bound_) return true;
  // RTLD_NOW resolves the library's own references at load time, so a broken dependency fails
  // here. RTLD_LOCAL keeps its symbols out of the global namespace.
  module_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "Velmora: %s\n", why != nullptr ? why : fileName.c_str());
    if (onFailure) onFailure("未找到 " + fileName);
    return false;
  }
  // A missing symbol does not fail the bind. Its slot stays null, it is reported below, and its
  // wrapper answers 0.
  resolveAll([this](const char* name) { return ::dlsym(module_, name); });
  for (const auto& name : missingNames())
    std::fprintf(stderr, "Velmora: %s lacks %s; that function stays unavailable\n",
                 fileName.c_str(), name.c_str());
  return true;
}

// No module is held afterwards, so a later unbind clears the pointers but returns false.
void SdkBinding::bindWith(const Resolver& resolver) { resolveAll(resolver); }

void SdkBinding::resolveAll(const Resolver& resolver) {
  for (size_t i = 0; i < kSdkEntryCount; ++i) entries_[i] = resolver(kSdkEntryNames[i]);
  getVEvent_ = resolver("GetVEvent");
  getVideoStatus_ = resolver("GetVideoStatus");
  zqrcGetPortState_ = resolver("ZQRCGetPortState");
  bound_ = true;
}

bool SdkBinding::unbind() {
  entries_.fill(nullptr);
  getVEvent_ = getVideoStatus_ = zqrcGetPortState_ = nullptr;
  bound_ = false;
  // The pointers are cleared even when no module was loaded.
  if (module_ == nullptr) return false;
  ::dlclose(module_);
  module_ = nullptr;
  return true;
}

std::vector<std::string> SdkBinding::missingNames() const {
  std::vector<std::string> names;
  // An unbound binding also gives an empty list; use bound() to tell this apart from a full bind.
  if (!bound_) return names;
  for (size_t i = 0; i < kSdkEntryCount; ++i)
    if (entries_[i] == nullptr) names.emplace_back(kSdkEntryNames[i]);
  return names;
}

template <SdkEntry E, typename Fn, typename... Args>
int SdkBinding::call(Args... args) const {
  // Fn must match the exported function's real signature, since the call is made through a
  // reinterpret_cast with no check.
  void* entry = entries_[static_cast<size_t>(E)];
  if (entry == nullptr) return 0;
  return reinterpret_cast<Fn>(entry)(args...);
}

// The pointer types come from the SDK header's declarations; nothing is linked.
#define ZQ_ENTRY(name) SdkEntry::name, decltype(&::name)

int SdkBinding::beginVideo(int d, ZQ_HWND w, int r) const { return call<ZQ_ENTRY(BeginVideo)>(d, w, r); }
int SdkBinding::stopVideo(int d) const { return call<ZQ_ENTRY(StopVideo)>(d); }
int SdkBinding::pauseVideo(int d) const { return call<ZQ_ENTRY(PauseVideo)>(d); }
int SdkBinding::restoreVideo(int d, ZQ_HWND w, int r) const {
  return call<ZQ_ENTRY(RestoreVideo)>(d, w, r);
}
int SdkBinding::initDllForFI(int d) const { return call<ZQ_ENTRY(InitDllForFI)>(d); }
int SdkBinding::setPosi(int d, int l, int t, int w, int h) const {
  return call<ZQ_ENTRY(SetPosi)>(d, l, t, w, h);
}
int SdkBinding::formatDlgForPreview(int d) const { return call<ZQ_ENTRY(FormatDlgForPreview)>(d); }
int SdkBinding::propertyDlgForPreview(int d) const { return call<ZQ_ENTRY(PropertyDlgForPreview)>(d); }
int SdkBinding::getVParam(int d, int k) const { return call<ZQ_ENTRY(GetVParam)>(d, k); }
int SdkBinding::unInitDll(int d) const { return call<ZQ_ENTRY(UnInitDll)>(d); }
int SdkBinding::zqfiCreate(int o) const { return call<ZQ_ENTRY(ZQFICreate)>(o); }
int SdkBinding::zqfiDetectFace(int d, int a, int b) const {
  return call<ZQ_ENTRY(ZQFIDetectFace)>(d, a, b);
}
int SdkBinding::zqfiStopDetectFace(int d) const { return call<ZQ_ENTRY(ZQFIStopDetectFace)>(d); }
// The threshold reaches the entry point as a float, not a double, because Fn carries the declared
// prototype.
int SdkBinding::zqfiStartIdentifyThread(const char* card, float threshold, int option, int mode,
                                        int timeoutSeconds, const char* live,
                                        ZQ_IdentifyResultCallback cb) const {
  return call<ZQ_ENTRY(ZQFIStartIdentifyThread)>(card, threshold, option, mode, timeoutSeconds,
                                                 live, cb);
}
int SdkBinding::zqfiPhotoCompare(int a1, int a2, int a3, int a4) const {
  return call<ZQ_ENTRY(ZQFIPhotoCompare)>(a1, a2, a3, a4);
}
int SdkBinding::zqfiRelease() const { return call<ZQ_ENTRY(ZQFIRelease)>(); }
int SdkBinding::zqrcInit() const { return call<ZQ_ENTRY(ZQRCInit)>(); }
int SdkBinding::zqrcGetMsg(unsigned char* t, unsigned int* tl, unsigned char* p, unsigned int* pl,
                           unsigned char* f, unsigned int* fl) const {
  return call<ZQ_ENTRY(ZQRCGetMsg)>(t, tl, p, pl, f, fl);
}
int SdkBinding::zqrcGetBmp(const char* file, int selector) const {
  return call<ZQ_ENTRY(ZQRCGetBmp)>(file, selector);
}
int SdkBinding::zqrcUnit() const { return call<ZQ_ENTRY(ZQRCUnit)>(); }

#undef ZQ_ENTRY

// A missing GetVEvent reads as "no event" (0). The other two optional queries answer -1, meaning
// unknown.
int SdkBinding::getVEvent(int device) const {
  return getVEvent_ != nullptr ? reinterpret_cast<decltype(&::GetVEvent)>(getVEvent_)(device) : 0;
}

int SdkBinding::getVideoStatus(int device) const {
  return getVideoStatus_ != nullptr ? reinterpret_cast<decltype(&::GetVideoStatus)>(getVideoStatus_)(device) : -1;
}

int SdkBinding::zqrcGetPortState() const {
  return zqrcGetPortState_ != nullptr ? reinterpret_cast<decltype(&::ZQRCGetPortState)>(zqrcGetPortState_)() : -1;
}

}  // namespace zq::app
