// Frame grabber callback of a device slot: keeps the clean frame (for still
// capture) and the processed frame (drawn on by the analysis library and
// written back into the stream so the renderer shows it).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::sdk {

class CSampleGrabberCB final : public media::SampleGrabberCallback {
 public:
  CSampleGrabberCB() = default;
  ~CSampleGrabberCB() override = default;

  media::HResult sampleCB(double sampleTime, media::MediaSample& sample) override;

  /// At each binding: flags, media types and crop mode back to their start;
  /// frame buffers kept.
  void reset();
  /// At release: frame buffers and media types dropped.
  void releaseResources();

  /// Rotation code (0 none, 1 left, 2 right, 3 half turn) from the flags.
  int rotationCode() const;
  void setRotationFlags(int code);

  // Set by BuildPreview from the connected media type.
  int frameWidth = 0;
  int frameHeight = 0;
  int frameWidthCopy = 0;
  int frameHeightCopy = 0;
  std::optional<media::MediaType> normalType;
  std::optional<media::MediaType> rotatedType;

  int presetRegion[4] = {0, 0, 0, 0};
  int savedFlag = 0;
  double sampleTime = 0;
  int cropMode = 0;
  int modeParameter = 0;
  int mode6Numbers[4] = {0, 0, 0, 0};
  bool faceOverlay = false;
  int faceOverlayParams[2] = {0, 0};

  /// Serialises the frame buffers between the streaming thread and readers.
  std::mutex frameLock;
  int bufferSize = 0;
  std::vector<uint8_t> processedFrame;
  std::vector<uint8_t> cleanFrame;

 private:
  // Written by the caller's thread while frames flow; each frame reads them once.
  std::atomic<bool> rotateLeft_{false};
  std::atomic<bool> rotateRight_{false};
  std::atomic<bool> rotateHalf_{false};
};

}  // namespace zq::sdk
