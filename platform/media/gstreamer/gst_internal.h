// Internals of the GStreamer backend shared by its translation units.
#pragma once

#include <X11/Xlib.h>
#include <gst/gst.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/gstreamer/gst_backend.h"

namespace zq::media::gst {

/// The SDK's own connection to the default X display (ximagesink opens its
/// own). Every call goes through run(), which holds the lock and traps X
/// errors, so a caller's window that is gone yields false instead of the
/// default handler ending the process.
class XConnection {
 public:
  static XConnection& instance();
  bool available() const { return display_ != nullptr; }
  /// Runs fn(display) under the lock; false when there is no display or an X
  /// error occurred during the call.
  bool run(const std::function<void(Display*)>& fn);
  Atom notifyAtom() const { return notifyAtom_; }

 private:
  XConnection();
  Display* display_ = nullptr;
  Atom notifyAtom_ = 0;
  std::mutex mutex_;
};

/// One capture format as the camera offers it and how to ask for it.
struct CameraFormat {
  MediaType type;
  std::string caps;  // caps of the camera's output for this format
};

/// V4L2 controls of a device node (camera property pages).
std::shared_ptr<CameraControls> createV4l2Controls(const std::string& devicePath);

}  // namespace zq::media::gst
