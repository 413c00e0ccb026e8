// The renderer: an SDK-owned child X window inside the caller's window and
// the display branch (appsrc ! videoconvert ! ximagesink) that shows the
// frames the grabber hands it.
#pragma once

#include <X11/Xlib.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <mutex>
#include <optional>

#include "platform/media/gstreamer/pins.h"

namespace zq::media::gst {

class GRenderer : public GFilter {
 public:
  GRenderer() { addPin(PinDirection::Input, "In"); }
  ~GRenderer() override;

  HResult receiveFormat(const MediaType& type) override;

  // Window properties (from the graph's video window).
  void setOwner(WindowHandle owner);
  void setGeometry(int left, int top, int width, int height);
  void geometry(int& left, int& top, int& width, int& height);
  /// Applies position, size and visibility to the child window.
  void commit(bool visible);
  bool hidden();
  /// Size of the shown picture; false while nothing is shown.
  bool shownSize(int& width, int& height);

  /// Builds the display branch when there is a child window; the pipeline is
  /// stopped. The grabber hands it frames already scaled to the box in the
  /// sink's pixel format, so videoconvert passes them through.
  GstElement* element() override;

  /// The child window (0 when there is none), for a sink of its own.
  unsigned long window() {
    std::lock_guard lock(mutex_);
    return child_;
  }
  bool displaying();
  void setLive(bool live);
  /// Takes ownership of `buffer`: a frame of `info`, top-down.
  void push(GstBuffer* buffer, const GstVideoInfo& info);
  /// The camera is gone: frames still on their way are dropped and the
  /// child window shows black instead of the last picture (which would look
  /// like a live one), until the pipeline runs again. Only the SDK's own
  /// child window is touched.
  void blank();
  /// True from blank() until the pipeline runs again.
  bool blanked();

  void leftPipeline() override { releaseDisplay(); }

 private:
  void releaseDisplay();
  void destroyChild();

  std::mutex mutex_;
  MediaType format_;
  WindowHandle owner_ = 0;
  Window child_ = 0;
  GstElement* sink_ = nullptr;  // owned by the display bin
  bool mapped_ = false, visible_ = false;
  bool blanked_ = false;  // no picture: an expose must not bring the last one back
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

  std::mutex pushMutex_;
  GstAppSrc* appsrc_ = nullptr;
  bool live_ = false;
  std::optional<GstVideoInfo> pushedInfo_;
};

}  // namespace zq::media::gst
