// Run-time binding of the image analysis engine (libDIImageMgr.so): document
// boxes and faces drawn into preview frames, document corners for cropping,
// and the face engine. Loaded from the SDK's own folder first, then by bare
// name; every entry point is looked up by name and a missing one stays null,
// so its caller skips the call.
#pragma once

#include <string>

namespace zq::bridges {

/// Result callback of the face engine's identification thread.
using AnalysisIdentifyCallback = void (*)(float similarity, float colourLiveness,
                                          float infraredLiveness, int state);

// Entry points of the engine, by the names it exports (C linkage).
using DIInitFn = int (*)();
using DIUnitFn = int (*)();
/// frame, size, 24, width, height, frame, result, selector, rotation, A, B, C, D, thickness
using DIImageProc3Fn = int (*)(unsigned char* frame, int size, int bitsPerPixel, int width,
                               int height, unsigned char* out, int* result, int selector,
                               int rotation, int a, int b, int c, int d, int thickness);
using DIImageProcMultiBoxFn = int (*)(unsigned char* frame, int size, int width, int height,
                                      int draw, int rotation, int thickness);
using DIImageProcFaceBoxFn = int (*)(unsigned char* frame, int size, int width, int height,
                                     int draw, int rotation, int thickness, int q0, int q1, int q2,
                                     int q3);
/// Corners 1..4 (x, y) of the document box of recent frames and its skew in degrees.
using DIImageGetPointFn = int (*)(int* x1, int* y1, int* x2, int* y2, int* x3, int* y3, int* x4,
                                  int* y4, double* angle);
/// x[40], y[40], angle[10] (radians), at most `maxBoxes`; returns the number of boxes.
using DIImageGetPointMultiBoxFn = int (*)(int* x, int* y, double* angle, int maxBoxes);
using FIEFCreateFn = int (*)(int option);
using FIEFDrawFacePosFn = int (*)(unsigned char* frame, int size, int bitsPerPixel, int width,
                                  int height, unsigned char* out, int* result, int rotation,
                                  int thickness, int param1, int param2);
using FIEFStartIdentifyThreadFn = int (*)(const char* cardPhoto, float threshold, int option,
                                          int livenessMode, int timeoutSeconds,
                                          const char* livePhotoPath,
                                          AnalysisIdentifyCallback callback);
using FIEFPhotoCompareFn = int (*)(int a1, int a2, int a3, int a4);
using FIEFReleaseFn = int (*)();

class ImageAnalysisLibrary {
 public:
  static constexpr const char* kFileName = "libDIImageMgr.so";

  /// Loads and binds the engine; calls DIInit when the four drawing entry
  /// points are all there.
  ImageAnalysisLibrary();
  /// DIUnit (when initialised), then the module is released.
  ~ImageAnalysisLibrary();
  ImageAnalysisLibrary(const ImageAnalysisLibrary&) = delete;
  ImageAnalysisLibrary& operator=(const ImageAnalysisLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  /// The dlopen handle (for looking up extra names); null when not loaded.
  void* module() const { return module_; }
  bool initialised() const { return initialised_; }

  /// Tests: the folder searched before the bare name (empty: the SDK's folder).
  static void setSearchFolderForTesting(const std::string& folder);

  DIInitFn DIInit = nullptr;
  DIUnitFn DIUnit = nullptr;
  DIImageProc3Fn DIImageProc3 = nullptr;
  DIImageProcMultiBoxFn DIImageProcMultiBox = nullptr;
  DIImageProcFaceBoxFn DIImageProcFaceBox = nullptr;
  DIImageGetPointFn DIImageGetPoint = nullptr;
  DIImageGetPointMultiBoxFn DIImageGetPointMultiBox = nullptr;
  void* DIImageGetPointFromFile = nullptr;  // resolved, never called
  void* ImageProc = nullptr;                // resolved, never called
  FIEFCreateFn FIEFCreate = nullptr;
  FIEFDrawFacePosFn FIEFDrawFacePos = nullptr;
  FIEFStartIdentifyThreadFn FIEFStartIdentifyThread = nullptr;
  FIEFPhotoCompareFn FIEFPhotoCompare = nullptr;
  FIEFReleaseFn FIEFRelease = nullptr;

 private:
  void* module_ = nullptr;
  bool initialised_ = false;
  int initResult_ = 0;
};

}  // namespace zq::bridges
