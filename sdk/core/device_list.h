// The process-wide lists of enumerated video and audio inputs.
#pragma once

#include <memory>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::sdk {

/// At most ten devices in platform order; the ones past the tenth are ignored.
class DeviceList {
 public:
  static constexpr size_t kCapacity = 10;
  bool append(std::shared_ptr<media::Moniker> moniker) {
    if (entries_.size() >= kCapacity) return false;
    entries_.push_back(std::move(moniker));
    return true;
  }
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::shared_ptr<media::Moniker>& operator[](size_t i) const { return entries_[i]; }

 private:
  std::vector<std::shared_ptr<media::Moniker>> entries_;
};

}  // namespace zq::sdk
