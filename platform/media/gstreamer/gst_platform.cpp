// GStreamer backend of the media platform: real V4L2 cameras and virtual
// cameras, a capture graph as one pipeline per graph, preview into an
// SDK-owned child X window inside the caller's window.
//
// Pipeline of a built preview:
//   [capture bin: camera source ! camera caps ! (jpegdec)] ! videoconvert !
//   BGR ! appsink  --(grabber: bottom-up copy, callback, top-down copy)-->
//   appsrc ! videoscale ! box size ! videoconvert ! ximagesink (child window)
// The appsink/appsrc pair lets the callback change the frame size (quarter
// turns); the display branch exists only when there is a display and a window.
//
// Where each role lives: device_enumeration (real devices), virtual_cameras,
// pins (filter base), capture_filter, renderer, grabber, graph (with
// graph_events and video_window), builder, enumerator; this file ties them
// into the platform.
#include <X11/Xlib.h>
#include <gst/gst.h>

#include "platform/media/gstreamer/builder.h"
#include "platform/media/gstreamer/enumerator.h"
#include "platform/media/gstreamer/graph.h"
#include "platform/media/gstreamer/gst_internal.h"

namespace zq::media::gst {
namespace {

class GPlatform : public Platform {
 public:
  std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() override { return std::make_unique<GEnumerator>(); }
  std::shared_ptr<Graph> createGraph() override { return std::make_shared<GGraph>(); }
  std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() override { return std::make_unique<GBuilder>(); }
  std::shared_ptr<SampleGrabber> createSampleGrabber() override { return std::make_shared<GGrabber>(); }
  std::shared_ptr<Renderer> createRenderer() override { return std::make_shared<GRenderer>(); }
  bool windowClientSize(WindowHandle window, int& width, int& height) override {
    if (!window) return false;
    XWindowAttributes a{};
    Status st = 0;
    bool ok = XConnection::instance().run([&](Display* d) { st = XGetWindowAttributes(d, window, &a); });
    if (!ok || !st) return false;
    width = a.width;
    height = a.height;
    return true;
  }
};

// Without GStreamer: no devices.
class NoDevicePlatform : public Platform {
  class NoDevices : public DeviceEnumerator {
   public:
    HResult createClassEnumerator(DeviceCategory, std::vector<std::shared_ptr<Moniker>>&) override { return kFalse; }
  };

 public:
  std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() override { return std::make_unique<NoDevices>(); }
  std::shared_ptr<Graph> createGraph() override { return nullptr; }
  std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() override { return nullptr; }
  std::shared_ptr<SampleGrabber> createSampleGrabber() override { return nullptr; }
  std::shared_ptr<Renderer> createRenderer() override { return nullptr; }
  bool windowClientSize(WindowHandle, int&, int&) override { return false; }
};

}  // namespace
}  // namespace zq::media::gst

namespace zq::media {

std::shared_ptr<Platform> createDefaultPlatform() {
  GError* err = nullptr;
  if (!gst_init_check(nullptr, nullptr, &err)) {
    if (err) g_error_free(err);
    return std::make_shared<gst::NoDevicePlatform>();
  }
  return std::make_shared<gst::GPlatform>();
}

}  // namespace zq::media
