// The device enumerator: monikers of the real and virtual cameras and
// microphones, each binding to a capture filter.
#pragma once

#include <memory>
#include <vector>

#include "platform/media/gstreamer/device_enumeration.h"

namespace zq::media::gst {

class GMoniker : public Moniker {
 public:
  explicit GMoniker(std::shared_ptr<DeviceInfo> d) : device_(std::move(d)) {}
  HResult readFriendlyName(std::string& name) override {
    name = device_->friendlyName;
    return kOk;
  }
  HResult getDisplayName(std::string& name) override {
    name = device_->displayName;
    return kOk;
  }
  /// A capture filter of the device; null when it is gone.
  std::shared_ptr<Filter> bindToObject() override;
  std::vector<std::string> identities() override { return device_->identities; }
  /// What the backend knows of the device (the camera listing tool).
  const DeviceInfo& info() const { return *device_; }

 private:
  std::shared_ptr<DeviceInfo> device_;
};

class GEnumerator : public DeviceEnumerator {
 public:
  HResult createClassEnumerator(DeviceCategory category, std::vector<std::shared_ptr<Moniker>>& out) override;
};

}  // namespace zq::media::gst
