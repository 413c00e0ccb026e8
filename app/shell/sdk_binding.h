// The program's run-time binding of the camera SDK. Velmora has no link-time
// dependency on libZQscan.so: the library is loaded by its bare name (the
// program's RUNPATH is $ORIGIN, so its own folder is searched first) and 20
// entry points are resolved by name. Every call goes through a wrapper that
// never calls an entry point that is missing; it answers 0 instead.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "sdk/include/zqscan.h"

namespace zq::app {

enum class SdkEntry {
  BeginVideo, StopVideo, PauseVideo, RestoreVideo, InitDllForFI, SetPosi,
  FormatDlgForPreview, PropertyDlgForPreview, GetVParam, UnInitDll,
  ZQFICreate, ZQFIDetectFace, ZQFIStopDetectFace, ZQFIStartIdentifyThread,
  ZQFIPhotoCompare, ZQFIRelease, ZQRCInit, ZQRCGetMsg, ZQRCGetBmp, ZQRCUnit,
};
inline constexpr size_t kSdkEntryCount = 20;

/// The exported names, in resolution order.
extern const std::array<const char*, kSdkEntryCount> kSdkEntryNames;

inline constexpr const char* kSdkLibraryName = "libZQscan.so";

class SdkBinding {
 public:
  using Resolver = std::function<void*(const char* name)>;
  using MessageSink = std::function<void(const std::string& text)>;

  SdkBinding() = default;
  ~SdkBinding();
  SdkBinding(const SdkBinding&) = delete;
  SdkBinding& operator=(const SdkBinding&) = delete;

  /// Loads `fileName` (true at once when a module is already held). On
  /// failure `onFailure` receives "未找到 " + fileName and the result is false.
  bool bind(const std::string& fileName, const MessageSink& onFailure);
  /// Binds to entry points from `resolver` instead of a loaded module.
  void bindWith(const Resolver& resolver);
  /// Unloads the module; false when none was held.
  bool unbind();

  bool bound() const { return bound_; }
  bool has(SdkEntry e) const { return entries_[static_cast<size_t>(e)] != nullptr; }
  /// Names that the module lacks (empty when all 20 resolved or unbound).
  std::vector<std::string> missingNames() const;

  // Wrappers: the entry point's result, or 0 when it is missing.
  int beginVideo(int device, ZQ_HWND window, int reserved) const;
  int stopVideo(int device) const;
  int pauseVideo(int device) const;
  int restoreVideo(int device, ZQ_HWND window, int reserved) const;
  int initDllForFI(int device) const;
  int setPosi(int device, int left, int top, int width, int height) const;
  int formatDlgForPreview(int device) const;
  int propertyDlgForPreview(int device) const;
  int getVParam(int device, int kind) const;
  int unInitDll(int device) const;
  int zqfiCreate(int option) const;
  int zqfiDetectFace(int device, int p1, int p2) const;
  int zqfiStopDetectFace(int device) const;
  int zqfiStartIdentifyThread(const char* cardPhoto, float threshold, int option, int livenessMode,
                              int timeoutSeconds, const char* livePhotoPath,
                              ZQ_IdentifyResultCallback callback) const;
  int zqfiPhotoCompare(int a1, int a2, int a3, int a4) const;
  int zqfiRelease() const;
  int zqrcInit() const;
  int zqrcGetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo,
                 unsigned int* photoLength, unsigned char* fingerprint,
                 unsigned int* fingerprintLength) const;
  int zqrcGetBmp(const char* wltFile, int selector) const;
  int zqrcUnit() const;
  // Optional entry points: the preview's graph events and state. A module
  // without them reports no event (0) and an unknown state (-1).
  int getVEvent(int device) const;
  int getVideoStatus(int device) const;
  /// The reader's port at the last read: 1 opened, 0 no reader answered,
  /// -1 not known (no read yet, or a module without this entry point).
  int zqrcGetPortState() const;

 private:
  template <SdkEntry E, typename Fn, typename... Args>
  int call(Args... args) const;
  void resolveAll(const Resolver& resolver);

  void* module_ = nullptr;
  bool bound_ = false;
  std::array<void*, kSdkEntryCount> entries_{};
  void* getVEvent_ = nullptr;
  void* getVideoStatus_ = nullptr;
  void* zqrcGetPortState_ = nullptr;
};

}  // namespace zq::app
