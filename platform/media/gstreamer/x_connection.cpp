// The SDK's own X connection (see gst_internal.h).
#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/media/gstreamer/gst_internal.h"

namespace zq::media::gst {

namespace {
thread_local bool xErrorSeen = false;
int trapXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}
}  // namespace

XConnection& XConnection::instance() {
  static XConnection* connection = new XConnection();  // lives as long as the process
  return *connection;
}

XConnection::XConnection() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return;
  display_ = XOpenDisplay(nullptr);
  if (display_) notifyAtom_ = XInternAtom(display_, "ZQSCAN_GRAPHNOTIFY", False);
}

bool XConnection::run(const std::function<void(Display*)>& fn) {
  if (!display_) return false;
  std::lock_guard lock(mutex_);
  XSync(display_, False);
  xErrorSeen = false;
  auto old = XSetErrorHandler(trapXError);
  fn(display_);
  XSync(display_, False);
  XSetErrorHandler(old);
  return !xErrorSeen;
}

}  // namespace zq::media::gst
