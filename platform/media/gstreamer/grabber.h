// The sample grabber: an appsink whose streaming thread turns each camera
// frame into bottom-up 24-bit BGR, hands it to the caller's callback, and
// gives what the callback left (or the camera frame itself) to the renderer
// scaled to its box.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/gstreamer/frame_convert.h"
#include "platform/media/gstreamer/pins.h"
#include "platform/media/gstreamer/renderer.h"

namespace zq::media::gst {

class GSample : public MediaSample {
 public:
  GSample(uint8_t* data, int size, int width, int height) : data_(data), size_(size), width_(width), height_(height) {}
  uint8_t* data() override { return data_; }
  int size() const override { return size_; }
  HResult setMediaType(const MediaType& type) override;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  uint8_t* data_;
  int size_;
  int width_, height_;
};

class GGrabber : public GFilter, public SampleGrabber {
 public:
  GGrabber() {
    addPin(PinDirection::Input, "In");
    addPin(PinDirection::Output, "Out");
  }
  ~GGrabber() override {
    detachSink();
    releaseElement();
  }
  HResult stop() override { return kOk; }
  std::vector<std::shared_ptr<Pin>> pins() override { return GFilter::pins(); }
  std::shared_ptr<CameraControls> queryCameraControls() override { return nullptr; }

  HResult setMediaType(const MediaType& type) override {
    return type.major == MajorType::Video && type.subtype == kSubtypeRGB24 ? kOk : kFail;
  }
  HResult getConnectedMediaType(MediaType& type) override;
  HResult setCallback(SampleGrabberCallback* callback, int) override {
    std::lock_guard lock(callbackMutex_);
    callback_ = callback;
    return kOk;
  }

  GstElement* element() override;

  void setRenderer(std::shared_ptr<GRenderer> r) {
    std::lock_guard lock(rendererMutex_);
    renderer_ = std::move(r);
  }
  uint64_t frames() const { return frames_; }

 private:
  /// A converter kept while its input and output stay the same.
  struct Converter {
    /// Scaling method: the preview stretches to the box like a plain
    /// stretch blit (nearest pixel), which reads only the rows it shows.
    GstVideoResamplerMethod method = GST_VIDEO_RESAMPLER_METHOD_NEAREST;
    GstVideoInfo in{}, out{};
    GstVideoConverter* converter = nullptr;
    ~Converter() { reset(); }
    void reset() {
      if (converter) gst_video_converter_free(converter);
      converter = nullptr;
    }
    GstVideoConverter* get(const GstVideoInfo& from, const GstVideoInfo& target);
  };

  void detachSink();
  static GstFlowReturn onSample(GstAppSink* sink, gpointer self);
  void process(GstSample* sample);
  bool convertThroughBgrx(const GstVideoFrame& in, int stride);
  bool mapBoxBuffer(const GstVideoInfo& out, GstBuffer*& target, GstVideoFrame& dst);
  void display(GRenderer& renderer, const GstVideoFrame& frame, int boxW, int boxH);

  FrameConverter pixels_;        // streaming thread only
  GstCaps* inCaps_ = nullptr;    // caps of the last frame and what they say
  GstVideoInfo inInfo_{};
  Converter toBgr_, toDisplay_;  // streaming thread only
  GstBufferPool* pool_ = nullptr;
  GstVideoInfo poolInfo_{};
  std::mutex callbackMutex_;
  SampleGrabberCallback* callback_ = nullptr;
  std::mutex rendererMutex_;
  std::shared_ptr<GRenderer> renderer_;
  GstElement* sink_ = nullptr;
  std::vector<uint8_t> scratch_;  // streaming thread only
  std::vector<uint8_t> wide_;
  std::atomic<uint64_t> frames_{0};
};

}  // namespace zq::media::gst
