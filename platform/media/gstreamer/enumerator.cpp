/*
 * Gathers capture devices of one category and wraps each as a moniker. Compressors pass straight
 * through. Otherwise real cameras or microphones come first, unless an environment switch asks for
 * virtual devices only; virtual cameras parsed from one variable follow, or a counted number of
 * virtual microphones. Binding rechecks the device before building a capture filter.
 */
#include "platform/media/gstreamer/enumerator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/media/gstreamer/capture_filter.h"
#include "platform/media/gstreamer/gst_elements.h"
#include "platform/media/gstreamer/recording_branch.h"
#include "platform/media/gstreamer/virtual_cameras.h"

namespace zq::media::gst {

std::shared_ptr<Filter> GMoniker::bindToObject() {
  // A virtual camera is rechecked with the same list text and position it was enumerated with.
  if (device_->isVirtual &&
      !virtualCameraPresent(device_->spec, device_->virtualList, device_->virtualPosition))
    return nullptr;
  // Real cameras need their V4L2 node to still exist; microphones are not checked here.
  if (!device_->isVirtual && device_->video && access(device_->devicePath.c_str(), F_OK) != 0) return nullptr;
  return std::make_shared<GCaptureFilter>(device_);
}

HResult GEnumerator::createClassEnumerator(DeviceCategory category, std::vector<std::shared_ptr<Moniker>>& out) {
  if (category == DeviceCategory::VideoCompressor) {
    auto compressors = compressorMonikers();
    out.insert(out.end(), compressors.begin(), compressors.end());
    return compressors.empty() ? kFalse : kOk;
  }
  const bool virtualOnly = envText("ZQSCAN_VIRTUAL_ONLY") == "1";
  std::vector<std::shared_ptr<DeviceInfo>> found;
  if (category == DeviceCategory::VideoInput) {
    if (!virtualOnly) found = realCameras();
    const std::string list = envText("ZQSCAN_VIRTUAL_CAMERAS");
    int position = 0;
    for (auto& spec : parseVirtualCameraList(list)) {
      // Positions are 1-based: the first parsed spec gets 1.
      ++position;
      if (virtualCameraPresent(spec, list, position)) found.push_back(virtualCamera(spec, list, position));
    }
  } else {
    if (!virtualOnly) found = realMicrophones();
    // atoi gives 0 for unset or non-numeric text, so no virtual microphones; "20" is capped to 16.
    int n = std::atoi(envText("ZQSCAN_VIRTUAL_AUDIO").c_str());
    for (int i = 1; i <= std::min(n, 16); ++i) {
      auto d = std::make_shared<DeviceInfo>();
      d->video = false;
      d->isVirtual = true;
      d->friendlyName = "Virtual Microphone " + std::to_string(i);
      d->displayName = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\virtual-microphone-" + std::to_string(i);
      found.push_back(std::move(d));
    }
  }
  // With nothing found, `out` is left unchanged.
  if (found.empty()) return kFalse;
  for (auto& d : found) out.push_back(std::make_shared<GMoniker>(d));
  return kOk;
}

}  // namespace zq::media::gst
