// C exports of libDIImageMgr.so: argument checks, then the engine's classes.
#include "devices/analysis/di_image_mgr.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "devices/analysis/document_engine.h"
#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "devices/analysis/frame_ops.h"

namespace {

using namespace zq::analysis;

// DIInit calls not yet matched by DIUnit.
std::atomic<int> gBindings{0};
// Per-thread scratch for turned frames in FIEFDrawFacePos.
thread_local cv::Mat tShown;

// The models live in models/ beside this library (the program folder); an
// installed library (/usr/lib/<multiarch>) finds them in the shared data
// folder, reached relative to it so that an unpacked package works as well.
// ZQ_ANALYSIS_MODEL_DIR overrides both for development.
std::string modelDirectory() {
  // A non-empty variable wins over every other place.
  if (const char* env = std::getenv("ZQ_ANALYSIS_MODEL_DIR"); env && *env) return env;
  Dl_info info{};
  // dladdr on one of this library's own functions yields the path of the loaded library file.
  if (dladdr(reinterpret_cast<void*>(&FIEFCreate), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    // A bare file name with no slash means the current folder.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string beside = folder + "/models";
#ifdef ZQ_INSTALLED_DATA_FROM_LIB
    std::error_code ec;
    // The installed folder is tried only when models/ beside the library is not a directory.
    // Errors land in ec and read as "not a directory". If neither exists, the beside path is still
    // returned.
    if (!std::filesystem::is_directory(beside, ec)) {
      const std::string installed = folder + "/" ZQ_INSTALLED_DATA_FROM_LIB "/models";
      if (std::filesystem::is_directory(installed, ec)) return installed;
    }
#endif
    return beside;
  }
  // When dladdr fails, "models" is resolved against the working directory.
  return "models";
}

}  // namespace

extern "C" {

int DIInit(void) {
  gBindings.fetch_add(1);
  return 1;
}

int DIUnit(void) {
  int n = gBindings.load();
  // On failure compare_exchange_weak reloads n, so the loop retries. It decrements only while the
  // count is positive, so extra DIUnit calls leave it at zero.
  while (n > 0 && !gBindings.compare_exchange_weak(n, n - 1)) {
  }
  // n holds the count before the decrement, so results are cleared only when the last binding goes
  // (1 to 0).
  if (n == 1) documentResults().clear();
  return 1;
}

int DIImageProc3(unsigned char* src, int size, int bits, int width, int height, unsigned char* dst, int* result,
                 int selector, int rotation, int a, int b, int c, int d, int thickness) {
  // Selector 1 is the single box, 3 the preset region, and any other value draws nothing.
  const DocumentOverlay overlay = selector == 1   ? DocumentOverlay::kSingleBox
                                  : selector == 3 ? DocumentOverlay::kPresetRegion
                                                  : DocumentOverlay::kNothing;
  const int region[4] = {a, b, c, d};
  const int found =
      processDocumentFrame(PreviewFrame{src, dst, size, bits, width, height, rotation, thickness}, overlay, region);
  // A frame that does not fit gives 0 and leaves *result untouched.
  if (found < 0) return 0;
  if (result) *result = found;
  return 1;
}

int DIImageProcMultiBox(unsigned char* frame, int size, int width, int height, int /*flag*/, int rotation,
                        int thickness) {
  // Multi-box frames are 24-bit and turned in place.
  const int found =
      processMultiBoxFrame(PreviewFrame{frame, frame, size, 24, width, height, rotation, thickness}, nullptr);
  // A frame that does not fit (-1) reads as 0, the same as no documents found.
  return std::max(found, 0);
}

int DIImageProcFaceBox(unsigned char* frame, int size, int width, int height, int /*flag*/, int rotation,
                       int thickness, int left, int top, int right, int bottom) {
  const int box[4] = {left, top, right, bottom};
  const int found =
      processMultiBoxFrame(PreviewFrame{frame, frame, size, 24, width, height, rotation, thickness}, box);
  return std::max(found, 0);
}

int DIImageGetPoint(int* x1, int* y1, int* x2, int* y2, int* x3, int* y3, int* x4, int* y4, double* angle) {
  int* xs[4] = {x1, x2, x3, x4};
  int* ys[4] = {y1, y2, y3, y4};
  // Any null output pointer returns 0 with nothing written.
  if (std::find(xs, xs + 4, nullptr) != xs + 4 || std::find(ys, ys + 4, nullptr) != ys + 4 || !angle) return 0;
  const auto boxes = documentResults().single();
  int x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
  // Without a box, zeros are written; reportCorners never gives 0, so zero marks "no box".
  if (!boxes.empty()) reportCorners(boxes.front(), x, y);
  for (int i = 0; i < 4; ++i) {
    *xs[i] = x[i];
    *ys[i] = y[i];
  }
  *angle = boxes.empty() ? 0.0 : boxes.front().angleDegrees;
  return boxes.empty() ? 0 : 1;
}

int DIImageGetPointMultiBox(int* xs, int* ys, double* angles, int maxBoxes) {
  if (!xs || !ys || !angles || maxBoxes <= 0) return 0;
  const auto boxes = documentResults().multi();
  // At most 10 boxes are returned, so xs and ys need room for 4 entries per box.
  const int n = std::min({maxBoxes, 10, static_cast<int>(boxes.size())});
  for (int i = 0; i < n; ++i) {
    reportCorners(boxes[i], xs + 4 * i, ys + 4 * i);
    // Radians here, unlike the degrees DIImageGetPoint returns: 30 degrees gives about 0.5236.
    angles[i] = boxes[i].angleDegrees * M_PI / 180.0;
  }
  return n;
}

int DIImageGetPointFromFile(void) { return 0; }

int ImageProc(void) { return 0; }

int FIEFCreate(int /*arg*/) {
  const int code = createFaceEngine(modelDirectory());
  Identifier::instance().prepare(currentFaceEngine());  // the first card finds its networks warm
  return code;
}

int FIEFDrawFacePos(unsigned char* src, int size, int bits, int width, int height, unsigned char* dst, int* result,
                    int rotation, int thickness, int param1, int param2) {
  if (!src || !dst || !frameFits(size, bits, width, height, rotation)) return 0;
  const auto engine = currentFaceEngine();
  int drawn = 0;
  if (rotation == 0) {
    // Shown as it came: no turn, so no round trip through a top-down copy.
    // The boxes go straight into the frame's bottom-up rows, and the frame is
    // copied only when the detector takes it.
    const size_t bytes = static_cast<size_t>(rowStride(width)) * static_cast<size_t>(height);
    // Skipped when the caller draws in place.
    if (dst != src) std::memmove(dst, src, bytes);
    if (engine) {
      // Wraps dst without copying; rows keep the padded stride of the frame buffer.
      cv::Mat rows(height, width, CV_8UC3, dst, rowStride(width));
      // Without an engine the frame is still copied and 1 returned, with 0 drawn.
      drawn = engine->onBottomUpFrame(rows, param1, param2, thickness);
    }
  } else {
    frameToShown(src, width, height, rotation, tShown);
    if (engine) drawn = engine->onFrame(tShown, param1, param2, thickness);
    shownToFrame(tShown, dst);
  }
  if (result) *result = drawn;
  return 1;
}

int FIEFStartIdentifyThread(const char* cardPhoto, float threshold, int /*arg*/, int livenessMode, int timeout,
                            const char* livePhotoPath, IdentifyResultCallback callback) {
  IdentifyRequest request;
  // Null paths become empty strings, because std::string cannot be built from a null pointer.
  request.cardPhoto = cardPhoto ? cardPhoto : "";
  request.threshold = threshold;
  request.livenessMode = livenessMode;
  request.timeoutSeconds = timeout;
  request.livePhotoPath = livePhotoPath ? livePhotoPath : "";
  request.callback = callback;
  return Identifier::instance().start(currentFaceEngine(), std::move(request));
}

int FIEFPhotoCompare(int /*a*/, int /*b*/, int /*c*/, int /*d*/) { return 0; }

int FIEFRelease(void) {
  Identifier::instance().shutdown();  // its final report comes before the models go
  releaseFaceEngine();
  return 1;
}

}  // extern "C"
