#include "platform/media/gstreamer/renderer.h"

#include <gst/video/videooverlay.h>

#include <algorithm>

#include "platform/media/gstreamer/gst_elements.h"
#include "platform/media/gstreamer/gst_internal.h"

namespace zq::media::gst {

GRenderer::~GRenderer() {
  releaseDisplay();
  destroyChild();
}

HResult GRenderer::receiveFormat(const MediaType& type) {
  std::lock_guard lock(mutex_);
  format_ = type;
  return kOk;
}

void GRenderer::setOwner(WindowHandle owner) {
  std::lock_guard lock(mutex_);
  if (owner == owner_) return;
  owner_ = owner;
  auto& x = XConnection::instance();
  if (child_) {
    x.run([&](Display* d) {
      XUnmapWindow(d, child_);
      XReparentWindow(d, child_, owner ? owner : DefaultRootWindow(d), left_, top_);
    });
    mapped_ = false;
  } else if (owner && x.available()) {
    Window child = 0;
    bool ok = x.run([&](Display* d) {
      child = XCreateSimpleWindow(d, owner, left_, top_, std::max(width_, 1), std::max(height_, 1), 0,
                                  BlackPixel(d, DefaultScreen(d)), BlackPixel(d, DefaultScreen(d)));
    });
    if (ok) {
      child_ = child;
    } else if (child) {
      x.run([&](Display* d) { XDestroyWindow(d, child); });
    }
  }
}

void GRenderer::setGeometry(int left, int top, int width, int height) {
  // X carries window positions and sizes in 16 bits: larger values would
  // wrap on the wire, and the grabber sizes its picture buffers by them.
  constexpr int kMaxCoordinate = 32767;
  std::lock_guard lock(mutex_);
  left_ = std::clamp(left, -kMaxCoordinate - 1, kMaxCoordinate);
  top_ = std::clamp(top, -kMaxCoordinate - 1, kMaxCoordinate);
  width_ = std::clamp(width, 0, kMaxCoordinate);
  height_ = std::clamp(height, 0, kMaxCoordinate);
}

void GRenderer::geometry(int& left, int& top, int& width, int& height) {
  std::lock_guard lock(mutex_);
  left = left_, top = top_, width = width_, height = height_;
}

void GRenderer::commit(bool visible) {
  GstElement* sink = nullptr;
  {
    std::lock_guard lock(mutex_);
    visible_ = visible;
    const bool show = visible && owner_ && width_ > 0 && height_ > 0;
    if (child_) {
      XConnection::instance().run([&](Display* d) {
        if (width_ > 0 && height_ > 0) XMoveResizeWindow(d, child_, left_, top_, width_, height_);
        if (show && !mapped_) XMapWindow(d, child_);
        if (!show && mapped_) XUnmapWindow(d, child_);
      });
      mapped_ = show;
    }
    if (sink_ && !blanked_) sink = GST_ELEMENT(gst_object_ref(sink_));
  }
  // The sink handles no window events of its own (handle-events off), so it
  // learns the new size only here; without it, it keeps drawing into the
  // old width and leaves a black strip when the window grows.
  if (sink) {
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
    gst_object_unref(sink);
  }
}

bool GRenderer::hidden() {
  std::lock_guard lock(mutex_);
  return !mapped_;
}

bool GRenderer::shownSize(int& width, int& height) {
  std::lock_guard lock(mutex_);
  width = width_;
  height = height_;
  return mapped_ && width_ > 0 && height_ > 0;
}

GstElement* GRenderer::element() {
  std::lock_guard lock(mutex_);
  if (element_) return element_;
  element_ = newBin("renderer");
  if (!child_) return element_;  // no display or no window: frames flow, nothing shown
  GstElement* src = make("appsrc", "display-src");
  GstElement* conv = make("videoconvert");
  GstElement* sink = make("ximagesink");
  if (!src || !conv || !sink) {
    for (GstElement* e : {src, conv, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    return element_;
  }
  g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "max-buffers", guint64(2), "block", FALSE,
               nullptr);
  gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
  g_object_set(sink, "sync", FALSE, "async", FALSE, "qos", FALSE, "handle-events", FALSE, nullptr);
  gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), child_);
  if (!addAndLink(element_, {src, conv, sink})) return element_;  // shows nothing
  appsrc_ = GST_APP_SRC(src);
  sink_ = sink;
  return element_;
}

bool GRenderer::displaying() {
  std::lock_guard lock(pushMutex_);
  return appsrc_ != nullptr && live_;
}

void GRenderer::setLive(bool live) {
  {
    std::lock_guard lock(pushMutex_);
    live_ = live;
  }
  if (!live) return;
  std::lock_guard lock(mutex_);
  blanked_ = false;
}

void GRenderer::blank() {
  {
    std::lock_guard lock(pushMutex_);
    live_ = false;
    // A black frame behind those already queued for the sink, so none of
    // them is the last one drawn; the sink's BGRx black is all zeros.
    if (appsrc_ && pushedInfo_) {
      GstBuffer* black = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&*pushedInfo_), nullptr);
      if (black) {
        gst_buffer_memset(black, 0, 0, GST_VIDEO_INFO_SIZE(&*pushedInfo_));
        gst_app_src_push_buffer(appsrc_, black);
      }
    }
  }
  std::lock_guard lock(mutex_);
  blanked_ = true;
  // The window's background is black: clearing shows it at once, also when
  // the display branch itself has stopped.
  if (child_) XConnection::instance().run([&](Display* d) { XClearWindow(d, child_); });
}

bool GRenderer::blanked() {
  std::lock_guard lock(mutex_);
  return blanked_;
}

void GRenderer::push(GstBuffer* buffer, const GstVideoInfo& info) {
  std::lock_guard lock(pushMutex_);
  if (!appsrc_ || !live_) {
    gst_buffer_unref(buffer);
    return;
  }
  if (!pushedInfo_ || !gst_video_info_is_equal(&info, &*pushedInfo_)) {
    GstCaps* c = gst_video_info_to_caps(&info);
    gst_app_src_set_caps(appsrc_, c);
    gst_caps_unref(c);
    pushedInfo_ = info;
  }
  gst_app_src_push_buffer(appsrc_, buffer);
}

void GRenderer::releaseDisplay() {
  {
    std::lock_guard lock(pushMutex_);
    appsrc_ = nullptr;
    live_ = false;
    pushedInfo_.reset();
  }
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
  releaseElement();
}

void GRenderer::destroyChild() {
  std::lock_guard lock(mutex_);
  if (child_) XConnection::instance().run([&](Display* d) { XDestroyWindow(d, child_); });
  child_ = 0;
}

}  // namespace zq::media::gst
