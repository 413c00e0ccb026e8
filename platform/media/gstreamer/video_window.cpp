/*
 * Forwards the video window's settings to the renderer. Each single-field put reads the renderer's
 * geometry, changes that one field and stores it back, failing on a negative width or height; none
 * of them moves the window.
 */
#include "platform/media/gstreamer/video_window.h"

namespace zq::media::gst {

template <typename F>
HResult GVideoWindow::update(F f) {
  int l, t, w, h;
  r_->geometry(l, t, w, h);
  f(l, t, w, h);
  if (w < 0 || h < 0) return kFail;
  r_->setGeometry(l, t, w, h);
  return kOk;
}

HResult GVideoWindow::putOwner(WindowHandle owner) {
  r_->setOwner(owner);
  return kOk;
}

HResult GVideoWindow::putLeft(int v) { return update([&](int& l, int&, int&, int&) { l = v; }); }
HResult GVideoWindow::putTop(int v) { return update([&](int&, int& t, int&, int&) { t = v; }); }
HResult GVideoWindow::putWidth(int v) { return update([&](int&, int&, int& w, int&) { w = v; }); }
HResult GVideoWindow::putHeight(int v) { return update([&](int&, int&, int&, int& h) { h = v; }); }

HResult GVideoWindow::putVisible(bool visible) {
  r_->commit(visible);
  return kOk;
}

HResult GVideoWindow::setWindowPosition(int left, int top, int width, int height) {
  r_->setGeometry(left, top, width, height);
  // Applies the new geometry, keeping the window shown only if it is mapped now.
  r_->commit(!r_->hidden());
  return kOk;
}

}  // namespace zq::media::gst
