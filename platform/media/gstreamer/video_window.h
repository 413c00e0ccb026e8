// The graph's video window: position, size, owner and visibility of the
// renderer's child window.
#pragma once

#include <memory>

#include "platform/media/gstreamer/renderer.h"

namespace zq::media::gst {

class GVideoWindow : public VideoWindow {
 public:
  explicit GVideoWindow(std::shared_ptr<GRenderer> r) : r_(std::move(r)) {}
  HResult putAutoShow(bool) override { return kOk; }
  HResult putWindowStateHidden() override { return kOk; }
  HResult putOwner(WindowHandle owner) override;
  HResult putWindowStyle(long) override { return kOk; }
  HResult putLeft(int v) override;
  HResult putTop(int v) override;
  HResult putWidth(int v) override;
  HResult putHeight(int v) override;
  HResult putVisible(bool visible) override;
  // The child window selects no input, so the server hands its mouse and
  // keyboard events to the caller's window.
  HResult putMessageDrain(WindowHandle) override { return kOk; }
  HResult setWindowPosition(int left, int top, int width, int height) override;

 private:
  template <typename F>
  HResult update(F f);
  std::shared_ptr<GRenderer> r_;
};

}  // namespace zq::media::gst
