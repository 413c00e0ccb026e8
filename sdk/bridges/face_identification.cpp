#include "sdk/bridges/face_identification.h"

#include <bit>
#include <cstdint>
#include <string>

#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"

namespace zq::bridges {
namespace {

constexpr float kLowScale = std::bit_cast<float>(uint32_t{0x3F492493});   // 0.7857143
constexpr float kHighSlope = std::bit_cast<float>(uint32_t{0x3FBFFFFF});  // 1.4999999, not 1.5

sdk::CSampleGrabberCB* grabberOf(int device) {
  if (device != 2 && device != 3) device = 1;
  auto* slot = sdk::SdkState::instance().slot(device);
  return slot ? &slot->grabberCallback : nullptr;
}

}  // namespace

float mapIdentifyThreshold(float t) {
  if (t < 0.7f) return t * kLowScale;
  // Each step rounds to single precision (volatile: never fused into one
  // multiply-add, which would round once and change the last bit).
  const float over = t - 0.7f;
  const volatile float scaled = over * kHighSlope;
  return scaled + 0.55f;
}

FaceIdentification& FaceIdentification::instance() {
  static FaceIdentification face;
  return face;
}

bool FaceIdentification::bound() const {
  std::lock_guard lock(mutex_);
  return library_ != nullptr;
}

ImageAnalysisLibrary* FaceIdentification::library() const {
  std::lock_guard lock(mutex_);
  return library_.get();
}

template <typename Fn>
int FaceIdentification::withLibrary(Fn fn) {
  ImageAnalysisLibrary* lib;
  {
    std::lock_guard lock(mutex_);
    if (!library_) return 0;
    lib = library_.get();
    ++inUse_;
  }
  // The engine runs outside the lock: its result callback (on its own thread,
  // or on this one before the call returns) may call the face exports.
  const int result = fn(*lib);
  {
    std::lock_guard lock(mutex_);
    if (--inUse_ == 0) idle_.notify_all();
  }
  return result;
}

int FaceIdentification::create(int option) {
  std::lock_guard lifecycle(lifecycle_);
  if (!bound()) {
    auto lib = std::make_unique<ImageAnalysisLibrary>();
    // An engine that cannot be loaded leaves no binding: the other exports keep
    // answering 0 and a later create tries again.
    if (!lib->loaded()) return 0;
    std::lock_guard lock(mutex_);
    library_ = std::move(lib);
  }
  return withLibrary([&](ImageAnalysisLibrary& lib) { return lib.FIEFCreate ? lib.FIEFCreate(option) : 0; });
}

int FaceIdentification::detectFace(int device, int param1, int param2) {
  if (!bound()) return 0;
  auto* grabber = grabberOf(device);
  if (!grabber) return 0;
  // Parameters first: a frame that sees the switch on sees these parameters.
  grabber->faceOverlayParams[0] = param1;
  grabber->faceOverlayParams[1] = param2;
  grabber->faceOverlay = true;
  return 1;
}

int FaceIdentification::stopDetectFace(int device) {
  if (!bound()) return 0;
  auto* grabber = grabberOf(device);
  if (!grabber) return 0;
  grabber->faceOverlay = false;
  return 1;
}

int FaceIdentification::startIdentifyThread(const char* cardPhoto, float threshold, int option,
                                            int livenessMode, int timeoutSeconds,
                                            const char* livePhotoPath,
                                            AnalysisIdentifyCallback callback) {
  // The engine would read any other mode as "no liveness check": a caller's
  // typo must not pass a face that was meant to be checked for liveness.
  if (livenessMode < kLivenessNone || livenessMode > kLivenessInfrared) {
    sdk::reportError("ZQFIStartIdentifyThread: liveness mode " + std::to_string(livenessMode) +
                     " is not 0-3; no identification started");
    return 0;
  }
  return withLibrary([&](ImageAnalysisLibrary& lib) {
    if (!lib.FIEFStartIdentifyThread) return 0;
    return lib.FIEFStartIdentifyThread(cardPhoto, mapIdentifyThreshold(threshold), option, livenessMode,
                                       timeoutSeconds, livePhotoPath, callback);
  });
}

int FaceIdentification::photoCompare(int a1, int a2, int a3, int a4) {
  return withLibrary([&](ImageAnalysisLibrary& lib) {
    return lib.FIEFPhotoCompare ? lib.FIEFPhotoCompare(a1, a2, a3, a4) : 0;
  });
}

int FaceIdentification::release() {
  std::lock_guard lifecycle(lifecycle_);
  std::unique_ptr<ImageAnalysisLibrary> lib;
  {
    std::unique_lock lock(mutex_);
    if (!library_) return 0;
    lib = std::move(library_);  // from here on every face export answers 0
    idle_.wait(lock, [&] { return inUse_ == 0; });
  }
  // No lock held: the engine's final report may call exports while its
  // identification thread ends.
  if (lib->FIEFRelease) lib->FIEFRelease();
  lib.reset();
  return 1;
}

}  // namespace zq::bridges
