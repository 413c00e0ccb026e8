// Face identification exports: thin calls into FaceIdentification.
#include "sdk/bridges/face_identification.h"
#include "sdk/include/zqscan.h"

using zq::bridges::FaceIdentification;

extern "C" {

// Binds the engine on the first call, then passes option to the engine's create on every call;
// answers 0 while the engine cannot be loaded, and a later call tries again.
ZQ_API int ZQ_CALL ZQFICreate(int option) { return FaceIdentification::instance().create(option); }

ZQ_API int ZQ_CALL ZQFIDetectFace(int device, int param1, int param2) {
  return FaceIdentification::instance().detectFace(device, param1, param2);
}

ZQ_API int ZQ_CALL ZQFIStopDetectFace(int device) {
  return FaceIdentification::instance().stopDetectFace(device);
}

ZQ_API int ZQ_CALL ZQFIStartIdentifyThread(const char* cardPhoto, float threshold, int option,
                                           int livenessMode, int timeoutSeconds,
                                           const char* livePhotoPath,
                                           ZQ_IdentifyResultCallback callback) {
  // The threshold is mapped onto the engine's scale before it is passed on (0.7 becomes 0.55, 1
  // stays 1); a liveness mode outside 0-3 is reported and answers 0 without starting anything.
  return FaceIdentification::instance().startIdentifyThread(
      cardPhoto, threshold, option, livenessMode, timeoutSeconds, livePhotoPath, callback);
}

ZQ_API int ZQ_CALL ZQFIPhotoCompare(int a1, int a2, int a3, int a4) {
  return FaceIdentification::instance().photoCompare(a1, a2, a3, a4);
}

// Answers 0 when nothing is bound; otherwise it waits for running engine calls before the engine
// is released.
ZQ_API int ZQ_CALL ZQFIRelease(void) { return FaceIdentification::instance().release(); }

}  // extern "C"
