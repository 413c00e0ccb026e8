// Virtual cameras: their entries and formats, the pipeline that stands in
// for a camera (a still scene, a test pattern or a source description), their
// picture controls, and the simulated failure and removal of a camera.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/gstreamer/device_enumeration.h"

namespace zq::media::gst {

/// Virtual cameras that vanished in this process stay gone until the list of
/// virtual cameras changes.
void markVanished(const std::string& list, int position);
bool isVanished(const std::string& list, int position);
/// Whether the `position`-th camera of `list` is there: not vanished, and
/// its plug file (when it has one) exists.
bool virtualCameraPresent(const VirtualCameraSpec& spec, const std::string& list, int position);

/// The formats every virtual camera offers.
std::vector<CameraFormat> virtualFormats();

/// The device entry of the `position`-th (1-based) camera of `list`.
std::shared_ptr<DeviceInfo> virtualCamera(const VirtualCameraSpec& spec, const std::string& list, int position);

/// Virtual camera controls: brightness, contrast, saturation and hue through
/// videobalance, in V4L2-like integer ranges.
struct BalanceValues {
  std::mutex mutex;
  int brightness = 0, contrast = 100, saturation = 100, hue = 0;
  GstElement* balance = nullptr;  // borrowed from the capture bin while it exists

  void apply() {
    if (!balance) return;
    g_object_set(balance, "brightness", brightness / 100.0, "contrast", contrast / 100.0,
                 "saturation", saturation / 100.0, "hue", hue / 100.0, nullptr);
  }
};

class VirtualControls : public CameraControls {
 public:
  explicit VirtualControls(std::shared_ptr<BalanceValues> v) : v_(std::move(v)) {}
  std::vector<CameraControl> list() override;
  HResult set(uint32_t id, int value) override;

 private:
  std::shared_ptr<BalanceValues> v_;
};

/// Counts a virtual camera's frames and posts the simulated error.
struct FailureProbe {
  GstElement* source = nullptr;  // element the error is posted from
  int failAfter = -1, vanishAfter = -1;
  std::string list;
  int position = 0;
  std::string plugFile;
  // Counted on the streaming thread, reset when the camera is built anew.
  std::atomic<int> frames{0};
  std::atomic<bool> done{false};  // the error was posted: no frame passes any more
};

/// Builds a virtual camera's source for `fmt` into `bin`; returns its last
/// element (null when an element is missing). `balance` gets the bin's
/// videobalance; a camera that fails or vanishes gets `probe` (created on
/// first use, owned by the caller).
GstElement* buildVirtualSource(GstElement* bin, const DeviceInfo& device, const CameraFormat& fmt,
                               BalanceValues& balance, FailureProbe*& probe);

}  // namespace zq::media::gst
