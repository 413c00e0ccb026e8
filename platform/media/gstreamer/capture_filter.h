// The capture filter: one camera or microphone as a bin (source, camera
// caps, JPEG decoder), rebuilt when its format changes; and its stream
// configuration (formats offered, format chosen).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/gstreamer/device_enumeration.h"
#include "platform/media/gstreamer/pins.h"
#include "platform/media/gstreamer/virtual_cameras.h"

namespace zq::media::gst {

class GCaptureFilter : public GFilter {
 public:
  explicit GCaptureFilter(std::shared_ptr<DeviceInfo> device);
  ~GCaptureFilter() override;
  bool video() const { return device_->video; }
  DeviceInfo& device() { return *device_; }
  std::mutex formatMutex;

  MediaType currentType();
  const std::vector<CameraFormat>& formats() const { return device_->formats; }

  HResult setFormat(const MediaType& type);

  GstElement* element() override;

  /// (Re)builds the bin's inside for the current format; the pipeline is stopped.
  bool prepare();
  /// False while the camera is unplugged: a virtual camera that vanished or
  /// whose plug file is gone cannot start, as a real one whose node is gone.
  bool present() const;

  std::shared_ptr<CameraControls> queryCameraControls() override;

 private:
  GstElement* buildVideo(GstElement* bin);
  GstElement* buildAudio(GstElement* bin);

  std::shared_ptr<DeviceInfo> device_;
  std::shared_ptr<BalanceValues> balance_;
  FailureProbe* probe_ = nullptr;
  bool built_ = false;
  int builtFormat_ = -1;
};

class GStreamConfig : public StreamConfig {
 public:
  explicit GStreamConfig(std::shared_ptr<GCaptureFilter> f) : filter_(std::move(f)) {}
  HResult getFormat(MediaType& type) override;
  HResult setFormat(const MediaType& type) override { return filter_->setFormat(type); }
  HResult getNumberOfCapabilities(int& count) override;
  HResult getStreamCaps(int index, StreamCaps& caps) override;

 private:
  std::shared_ptr<GCaptureFilter> filter_;
};

}  // namespace zq::media::gst
