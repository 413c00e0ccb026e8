// Frame grabber callback of a device slot: keeps a clean copy of each frame
// (for still capture), then lets the analysis engine draw on and turn the
// frame in the stream's own buffer, which is what the renderer shows.
//
// Locking: the frame lock is held from the buffer size check until the
// engine is done with the frame, and by every reader of the clean frame, so
// a reader never sees a half-written frame or a buffer replaced under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::bridges {
class ImageAnalysisLibrary;
}

namespace zq::sdk {

/// Region A, B, C, D handed to the analysis engine: the preset region
/// p0..p3 seen through rotation code r of a width x height frame.
struct AnalysisRegion {
  int a = 0, b = 0, c = 0, d = 0;
  bool operator==(const AnalysisRegion&) const = default;
};
AnalysisRegion analysisRegion(int rotationCode, int width, int height, const int preset[4]);

/// Line width of the boxes drawn into a frame `width` pixels wide: 3, 5 or 9.
int lineThickness(int width);

/// One consistent copy of the clean frame.
struct FrameSnapshot {
  std::vector<uint8_t> bytes;
  int width = 0;
  int height = 0;
  double sampleTime = 0;
};

/// A media type the caller's thread sets and clears while the streaming
/// thread reads it once per frame: each read is a whole copy, taken under
/// the type's own lock.
class SharedMediaType {
 public:
  SharedMediaType& operator=(const media::MediaType& type);
  void reset();
  /// The type now, or nothing while none is set.
  std::optional<media::MediaType> load() const;

 private:
  mutable std::mutex lock_;
  std::optional<media::MediaType> type_;
};

class CSampleGrabberCB final : public media::SampleGrabberCallback {
 public:
  CSampleGrabberCB();
  ~CSampleGrabberCB() override;
  CSampleGrabberCB(const CSampleGrabberCB&) = delete;
  CSampleGrabberCB& operator=(const CSampleGrabberCB&) = delete;

  /// The frame path, once per frame on the streaming thread.
  media::HResult sampleCB(double sampleTime, media::MediaSample& sample) override;

  /// At each binding: flags, media types and crop mode back to their start,
  /// a fresh binding of the analysis engine; frame buffers kept. Safe while
  /// the old preview still delivers frames (a running slot bound again):
  /// the settings change under the frame lock, the media types whole.
  void reset();
  /// At release: frame buffers, analysis engine and media types dropped.
  void releaseResources();

  /// Rotation code (0 none, 1 left, 2 right, 3 half turn) from the flags.
  int rotationCode() const;
  /// Takes the frame lock, so each frame is turned by one code.
  void setRotationFlags(int code);

  /// Writes `size` bytes of `data` as a 24-bit bottom-up BMP of the frame
  /// size. False when the file cannot be created or written.
  bool SaveFrameBitmap(const char* path, double sampleTime, const uint8_t* data, int size);

  // Readers of the clean frame (caller's thread); both take the frame lock.
  /// False while no frame has arrived.
  bool copyCleanFrame(FrameSnapshot& out);
  /// SaveFrameBitmap of the clean frame; false without a frame.
  bool saveCleanFrame(const std::string& path);

  /// Sets the preset region and the crop mode together, so a frame sees
  /// either the old or the new pair.
  void setPresetRegion(int p0, int p1, int p2, int p3, int newCropMode);

  /// The analysis engine bound at the last reset; null before or when it
  /// could not be loaded. Valid until the next reset or release.
  bridges::ImageAnalysisLibrary* analysisLibrary() const { return analysis_.get(); }

  // Set by BuildPreview from the connected media type (not swapped by rotation).
  int frameWidth = 0;
  int frameHeight = 0;
  int frameWidthCopy = 0;
  int frameHeightCopy = 0;
  SharedMediaType normalType;
  SharedMediaType rotatedType;

  // Settings written by the caller's thread while frames flow; each frame
  // reads them once.
  std::atomic<int> presetRegion[4] = {0, 0, 0, 0};
  std::atomic<int> cropMode{0};
  std::atomic<int> modeParameter{0};
  std::atomic<int> mode6Numbers[4] = {0, 0, 0, 0};
  std::atomic<bool> faceOverlay{false};
  std::atomic<int> faceOverlayParams[2] = {0, 0};

  int savedFlag = 0;
  uint8_t bitmapHeaderCopy[40] = {};

  /// Guards the buffers, their size and the sample time (see above).
  std::mutex frameLock;
  double sampleTime = 0;
  int bufferSize = 0;
  std::vector<uint8_t> cleanFrame;

 private:
  bool saveBitmapLocked(const char* path, const uint8_t* data, int size);

  std::atomic<bool> rotateLeft_{false};
  std::atomic<bool> rotateRight_{false};
  std::atomic<bool> rotateHalf_{false};
  std::unique_ptr<bridges::ImageAnalysisLibrary> analysis_;
  std::vector<uint8_t> turnScratch_;  // used when no engine turned the frame
};

}  // namespace zq::sdk
