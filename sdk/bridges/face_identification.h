// The SDK's face functions: one binding of the image analysis engine shared
// by the six face exports, the per-slot face overlay switch, and the mapping
// of the caller's similarity threshold onto the engine's scale.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "sdk/bridges/image_analysis_library.h"

namespace zq::bridges {

/// The caller's threshold (0..1) on the engine's scale, in single precision:
/// below 0.7 scaled by 0.7857143, from 0.7 on a line through (0.7, 0.55) and
/// (1, 1) with slope 1.4999999. 0.7 gives 0.55, 1 gives 1.
float mapIdentifyThreshold(float threshold);

/// Liveness modes of an identification; any other value is refused.
inline constexpr int kLivenessNone = 0;
inline constexpr int kLivenessColourAndInfrared = 1;
inline constexpr int kLivenessColour = 2;
inline constexpr int kLivenessInfrared = 3;

/// Safe to call from several threads. The binding is guarded by a short
/// lock that no engine call runs under; ZQFICreate and ZQFIRelease also
/// take one another's turn. ZQFIRelease first takes the binding away (every
/// other face export then answers 0), waits for the engine calls already
/// running, then releases the engine, whose result callback may still call
/// any export except ZQFICreate and ZQFIRelease meanwhile.
class FaceIdentification {
 public:
  static FaceIdentification& instance();
  /// Unloading the SDK with the engine still bound releases it as ZQFIRelease
  /// does: the engine's threads end before its code is unmapped.
  ~FaceIdentification() { release(); }

  /// ZQFICreate: binds the engine once, then FIEFCreate(option) every call.
  int create(int option);
  /// ZQFIDetectFace / ZQFIStopDetectFace: the overlay switch of the slot
  /// (2 or 3; any other value is slot 1).
  int detectFace(int device, int param1, int param2);
  int stopDetectFace(int device);
  /// ZQFIStartIdentifyThread with the threshold mapped; a liveness mode
  /// outside 0-3 is refused (0, with a report) before the engine sees it.
  int startIdentifyThread(const char* cardPhoto, float threshold, int option, int livenessMode,
                          int timeoutSeconds, const char* livePhotoPath,
                          AnalysisIdentifyCallback callback);
  int photoCompare(int a1, int a2, int a3, int a4);
  /// ZQFIRelease: FIEFRelease, then the binding goes; 0 when there is none.
  int release();

  bool bound() const;
  /// The current binding (tests); valid until the next release.
  ImageAnalysisLibrary* library() const;

 private:
  /// Runs fn(library) with the binding held in use; 0 without a binding.
  template <typename Fn>
  int withLibrary(Fn fn);

  mutable std::mutex mutex_;         // library_ and inUse_
  std::condition_variable idle_;     // inUse_ dropped to 0
  std::mutex lifecycle_;             // create and release, one at a time
  std::unique_ptr<ImageAnalysisLibrary> library_;
  int inUse_ = 0;                    // engine calls running on the binding
};

}  // namespace zq::bridges
