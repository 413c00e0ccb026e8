// Devices the backend offers: what is known about one camera or microphone,
// and the real ones found through GStreamer's device monitor.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/media/gstreamer/gst_internal.h"

namespace zq::media::gst {

struct DeviceInfo {
  bool video = true;
  bool isVirtual = false;
  std::string friendlyName;
  std::string displayName;
  std::string devicePath;        // V4L2 node of a real camera
  std::string audioDevice;       // GStreamer device of a real microphone (its element)
  VirtualCameraSpec spec;        // virtual camera
  std::string virtualList;       // the variable's value it came from
  int virtualPosition = 0;
  std::vector<std::string> identities;  // see cameraIdentities()
  std::vector<CameraFormat> formats;
  int currentFormat = 0;
  GstDevice* device = nullptr;   // real devices: creates the source element
  ~DeviceInfo() {
    if (device) gst_object_unref(device);
  }
};

/// The subtype of one caps structure; `formatName` gets its raw format name.
uint32_t subtypeOfStructure(const GstStructure* s, std::string& formatName);

/// The distinct (subtype, width, height) of a camera's caps, each with its
/// highest frame rate.
std::vector<CameraFormat> formatsOfCaps(GstCaps* caps);

/// V4L2 cameras with at least one usable format.
std::vector<std::shared_ptr<DeviceInfo>> realCameras();
/// Audio sources.
std::vector<std::shared_ptr<DeviceInfo>> realMicrophones();

}  // namespace zq::media::gst
