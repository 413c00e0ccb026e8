// A stand-in libDIImageMgr.so that draws nothing: the face calls only hand
// the frame back as the SDK expects it (turned by the rotation code), and
// FIEFCreate answers 1 so that the program opens both face previews as it
// does with the real engine. scripts/bench runs Velmora with it beside the
// same previews to measure what the face overlay itself costs.
#include <cstring>

#include <opencv2/core.hpp>

#include "devices/analysis/di_image_mgr.h"
#include "devices/analysis/frame_ops.h"

namespace {

int handBack(unsigned char* src, int size, int bits, int width, int height, unsigned char* dst, int rotation) {
  using namespace zq::analysis;
  if (!src || !dst || !frameFits(size, bits, width, height, rotation)) return 0;
  if (rotation == 0) {
    if (dst != src) std::memmove(dst, src, static_cast<size_t>(rowStride(width)) * height);
    return 1;
  }
  thread_local cv::Mat shown;
  frameToShown(src, width, height, rotation, shown);
  shownToFrame(shown, dst);
  return 1;
}

}  // namespace

extern "C" {

int DIInit(void) { return 1; }
int DIUnit(void) { return 1; }
int DIImageProc3(unsigned char* src, int size, int bits, int width, int height, unsigned char* dst, int* result,
                 int, int rotation, int, int, int, int, int) {
  if (result) *result = 0;
  return handBack(src, size, bits, width, height, dst, rotation);
}
int DIImageProcMultiBox(unsigned char* frame, int size, int width, int height, int, int rotation, int) {
  handBack(frame, size, 24, width, height, frame, rotation);
  return 0;
}
int DIImageProcFaceBox(unsigned char* frame, int size, int width, int height, int, int rotation, int, int, int, int,
                       int) {
  handBack(frame, size, 24, width, height, frame, rotation);
  return 0;
}
int DIImageGetPoint(int*, int*, int*, int*, int*, int*, int*, int*, double*) { return 0; }
int DIImageGetPointMultiBox(int*, int*, double*, int) { return 0; }
int DIImageGetPointFromFile(void) { return 0; }
int ImageProc(void) { return 0; }
int FIEFCreate(int) { return 1; }
int FIEFDrawFacePos(unsigned char* src, int size, int bits, int width, int height, unsigned char* dst, int* result,
                    int rotation, int, int, int) {
  if (result) *result = 0;
  return handBack(src, size, bits, width, height, dst, rotation);
}
int FIEFStartIdentifyThread(const char*, float, int, int, int, const char*, IdentifyResultCallback) { return 0; }
int FIEFPhotoCompare(int, int, int, int) { return 0; }
int FIEFRelease(void) { return 1; }

}  // extern "C"
