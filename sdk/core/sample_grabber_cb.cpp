/*
 * Receives each video frame on the streaming thread and keeps an untouched copy of it for stills.
 * It then hands the sample's own buffer to the analysis engine selected by face overlay or crop
 * mode, or turns the frame itself when no engine call ran. Settings come from the caller's thread,
 * either as atomics read once per frame or under frameLock, which sampleCB holds from the buffer
 * check through drawing. reset and releaseResources swap the engine out under that lock and
 * destroy the old one after leaving it. The clean copy is read back by copyCleanFrame or written
 * as a BMP.
 */
#include "sdk/core/sample_grabber_cb.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "sdk/bridges/image_analysis_library.h"
#include "sdk/core/error_report.h"
#include "sdk/core/frame_rotation.h"
#include "sdk/core/saturating.h"

namespace zq::sdk {

// Code 1 pairs the height with p3 and p2 and the width with p0 and p1. Code 2 passes the preset
// through with its pairs swapped, and code 3 pairs the width with p0 and p1. Any other code counts
// as no turn and pairs the height with p2 and p3.
AnalysisRegion analysisRegion(int r, int W, int H, const int p[4]) {
  // The preset comes from the caller (any int): differences are pinned to
  // int's range instead of overflowing.
  auto diff = saturatedDifference;
  switch (r) {
    case 1: return {diff(H, p[3]), diff(H, p[2]), diff(W, p[0]), diff(W, p[1])};
    case 2: return {p[3], p[2], p[0], p[1]};
    case 3: return {diff(W, p[0]), diff(W, p[1]), p[2], p[3]};
    default: return {p[0], p[1], diff(H, p[2]), diff(H, p[3])};
  }
}

// Example: 1920 wide gives 5, 2592 gives 9; a width of zero or less gives 3.
int lineThickness(int width) {
  if (width < 1000) return 3;
  if (width < 2000) return 5;
  return 9;
}

SharedMediaType& SharedMediaType::operator=(const media::MediaType& type) {
  std::lock_guard lock(lock_);
  type_ = type;
  return *this;
}

void SharedMediaType::reset() {
  std::lock_guard lock(lock_);
  type_.reset();
}

// Returns a copy taken under the lock, so the streaming thread never reads the optional while the
// caller's thread assigns it.
std::optional<media::MediaType> SharedMediaType::load() const {
  std::lock_guard lock(lock_);
  return type_;
}

CSampleGrabberCB::CSampleGrabberCB() = default;
CSampleGrabberCB::~CSampleGrabberCB() = default;

media::HResult CSampleGrabberCB::sampleCB(double time, media::MediaSample& sample) {
  // Each sample first gets the normal type, when one is set; only frames turned by code 1 or 2 are
  // switched to the rotated type at the end.
  if (const auto normal = normalType.load()) {
    media::HResult hr = sample.setMediaType(*normal);
    if (!media::succeeded(hr)) {
      reportError("CSampleGrabberCB::SampleCB 不能设置媒体类型!");
      return hr;
    }
  }
  const int n = sample.size();
  if (n <= 0) return media::kOk;
  // Reports wait until the lock is released: a message box must not hold
  // the readers of the frame.
  bool dropped = false, allocated = false;
  int turn = 0;  // the code this frame was turned by, for its media type below
  {
    std::lock_guard lock(frameLock);
    // A sample larger than the buffer drops the buffer so it is made again at the new size; a
    // smaller sample reuses it.
    if (bufferSize < n && !cleanFrame.empty()) {
      cleanFrame = {};
      bufferSize = 0;
      dropped = true;
    }
    sampleTime = time;
    if (cleanFrame.empty()) {
      // A failed allocation leaves no buffer, and the frame is refused with out-of-memory.
      try {
        cleanFrame.resize(n);
        bufferSize = n;
        allocated = true;
      } catch (const std::bad_alloc&) {
        cleanFrame = {};
        bufferSize = 0;
      }
    }
    if (!allocated && cleanFrame.empty()) {
      if (dropped) reportError("delete cb.pBuffer");
      return media::kOutOfMemory;
    }
    // The clean copy is what stills read; the engine then draws and turns
    // in the sample's own buffer, which is what the preview shows.
    uint8_t* P = sample.data();
    std::memcpy(cleanFrame.data(), P, n);

    // Rotation, region and thickness are read once, so the whole frame is drawn with one set of
    // values while the caller changes them.
    const int r = rotationCode();
    turn = r;
    const int W = frameWidth, H = frameHeight;
    int preset[4];
    for (int i = 0; i < 4; ++i) preset[i] = presetRegion[i];
    const AnalysisRegion reg = analysisRegion(r, W, H, preset);
    const int thickness = lineThickness(W);
    // The engine reads and writes a whole frame of the negotiated size; a
    // shorter sample is shown as it came.
    const bool whole = W > 0 && H > 0 && size_t(n) >= size_t(frameStride(W)) * size_t(H);

    bool called = false;
    bridges::ImageAnalysisLibrary* lib = analysis_.get();
    if (lib && whole) {
      int result = 0;
      // Face overlay takes precedence over crop mode; without its function nothing is drawn, and
      // the frame falls through to the local turn below.
      if (faceOverlay) {
        if (lib->FIEFDrawFacePos) {
          lib->FIEFDrawFacePos(P, n, 24, W, H, P, &result, r, thickness, faceOverlayParams[0],
                               faceOverlayParams[1]);
          called = true;
        }
      } else {
        const int mode = cropMode;
        auto proc3 = [&](int selector) {
          lib->DIImageProc3(P, n, 24, W, H, P, &result, selector, r, reg.a, reg.b, reg.c, reg.d,
                            thickness);
          called = true;
        };
        // Modes 0 to 2 use selector 3 and modes 3 and 4 use selector 1. Mode 5 uses the multi-box
        // call and mode 6 the face-box call. Other modes, and a mode 5 or 6 whose function is
        // absent, use selector 2 when DIImageProc3 exists.
        if (mode >= 0 && mode <= 2 && lib->DIImageProc3) {
          proc3(3);
        } else if ((mode == 3 || mode == 4) && lib->DIImageProc3) {
          proc3(1);
        } else if (mode == 5 && lib->DIImageProcMultiBox) {
          lib->DIImageProcMultiBox(P, n, W, H, 1, r, thickness);
          called = true;
        } else if (mode == 6 && lib->DIImageProcFaceBox) {
          lib->DIImageProcFaceBox(P, n, W, H, 1, r, thickness, mode6Numbers[0], mode6Numbers[1],
                                  mode6Numbers[2], mode6Numbers[3]);
          called = true;
        } else if (lib->DIImageProc3) {
          proc3(2);
        }
      }
    }
    // Without an engine call nobody turned the frame; the renderer expects
    // it turned (sideways in the rotated media type), so turn it here.
    if (!called && r != 0 && whole && rotatedFrameBytes(W, H, r) <= size_t(n)) {
      // The scratch buffer only grows and is kept for later frames.
      if (turnScratch_.size() < size_t(n)) turnScratch_.resize(n);
      rotateFrame(P, W, H, r, turnScratch_.data());
      std::memcpy(P, turnScratch_.data(), rotatedFrameBytes(W, H, r));
    }
  }
  if (dropped) reportError("delete cb.pBuffer");
  if (allocated) reportError("new cb.pBuffer");

  // Only codes 1 and 2 lay the frame sideways, so a half turn keeps the normal type.
  if (turn == 1 || turn == 2) {
    if (const auto rotated = rotatedType.load()) {
      media::HResult hr = sample.setMediaType(*rotated);
      if (!media::succeeded(hr)) {
        reportError("不能设置媒体类型!");
        return hr;
      }
    }
  }
  return media::kOk;
}

void CSampleGrabberCB::reset() {
  // Loading the engine takes a while: not under the lock the frames need.
  auto fresh = std::make_unique<bridges::ImageAnalysisLibrary>();
  std::unique_ptr<bridges::ImageAnalysisLibrary> old;
  {
    std::lock_guard lock(frameLock);
    savedFlag = 0;
    rotateLeft_ = rotateRight_ = rotateHalf_ = false;
    normalType.reset();
    rotatedType.reset();
    cropMode = 0;
    modeParameter = 0;
    // The swap happens under the lock, so a frame in progress finishes with the old engine; the
    // old one is destroyed when this function returns, after the lock is released.
    old = std::move(analysis_);
    analysis_ = std::move(fresh);
  }
}

void CSampleGrabberCB::releaseResources() {
  std::unique_ptr<bridges::ImageAnalysisLibrary> old;
  {
    std::lock_guard lock(frameLock);
    cleanFrame = {};
    turnScratch_ = {};
    bufferSize = 0;
    old = std::move(analysis_);
  }
  // Destroyed outside the lock, as in reset, so unloading never holds up a frame.
  old.reset();
  normalType.reset();
  rotatedType.reset();
}

// With several flags set, the later check wins: half turn over right over left. setRotationFlags
// sets at most one.
int CSampleGrabberCB::rotationCode() const {
  int r = 0;
  if (rotateLeft_) r = 1;
  if (rotateRight_) r = 2;
  if (rotateHalf_) r = 3;
  return r;
}

void CSampleGrabberCB::setRotationFlags(int code) {
  std::lock_guard lock(frameLock);
  rotateLeft_ = code == 1;
  rotateRight_ = code == 2;
  rotateHalf_ = code == 3;
}

void CSampleGrabberCB::setPresetRegion(int p0, int p1, int p2, int p3, int newCropMode) {
  std::lock_guard lock(frameLock);
  presetRegion[0] = p0;
  presetRegion[1] = p1;
  presetRegion[2] = p2;
  presetRegion[3] = p3;
  cropMode = newCropMode;
}

namespace {

// Little-endian, as BMP header fields are.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// The sample time is not used.
bool CSampleGrabberCB::SaveFrameBitmap(const char* path, double, const uint8_t* data, int size) {
  return saveBitmapLocked(path, data, size);
}

// Writes the BMP header with 'BM', file size = size + 54, pixel offset 54, a 40-byte info header,
// width, height, 1 plane and 24 bits; the other fields stay zero. Example: 921600 bytes of a
// 640x480 frame give a size field of 921654. A failed write leaves the partial file behind;
// savedFlag and bitmapHeaderCopy change only on success.
bool CSampleGrabberCB::saveBitmapLocked(const char* path, const uint8_t* data, int size) {
  if (!path || size < 0 || (size > 0 && !data)) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, uint32_t(size) + 54);
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, uint32_t(frameWidth));
  put32(header + 22, uint32_t(frameHeight));
  put16(header + 26, 1);
  put16(header + 28, 24);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  if (ok && size > 0) ok = std::fwrite(data, 1, size_t(size), f) == size_t(size);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return false;
  savedFlag = 1;
  std::memcpy(bitmapHeaderCopy, header + 14, 40);
  return true;
}

// cleanFrame and bufferSize change together under the lock, so the bytes, size and sample time all
// come from the same frame.
bool CSampleGrabberCB::copyCleanFrame(FrameSnapshot& out) {
  std::lock_guard lock(frameLock);
  if (cleanFrame.empty() || bufferSize <= 0) return false;
  out.bytes.assign(cleanFrame.begin(), cleanFrame.begin() + bufferSize);
  out.width = frameWidth;
  out.height = frameHeight;
  out.sampleTime = sampleTime;
  return true;
}

// The frame lock is held for the whole file write, so incoming frames wait until the BMP is
// written.
bool CSampleGrabberCB::saveCleanFrame(const std::string& path) {
  std::lock_guard lock(frameLock);
  if (cleanFrame.empty() || bufferSize <= 0) return false;
  return saveBitmapLocked(path.c_str(), cleanFrame.data(), bufferSize);
}

}  // namespace zq::sdk
