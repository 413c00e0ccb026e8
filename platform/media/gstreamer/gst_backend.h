// GStreamer media backend: the pieces that are plain logic (virtual camera
// entries, offered formats, USB ids from sysfs, display names, frame row
// copies) exposed for tests. No GStreamer header here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::media::gst {

/// Vendor id of every virtual camera and the product id of the N-th (1-based)
/// virtual camera in ZQSCAN_VIRTUAL_CAMERAS: 5a51 and 1001, 1002, ...
inline constexpr char kVirtualVendorId[] = "5a51";
std::string virtualProductId(int position);

/// One entry of ZQSCAN_VIRTUAL_CAMERAS:
///   ENTRY   = SOURCE [ "@" OPTION { "," OPTION } ]
///   SOURCE  = "document" | "face" | "infrared" | "face-photo" |
///             "infrared-screen" | "pattern" | a GStreamer
///             source description that yields raw video
///   OPTION  = "fail-after=N"   streaming error after N frames
///           | "vanish-after=N" the camera disappears after N frames
///           | "size=WxH"       current format at start (one of the offered sizes)
///           | "mjpg"           current format MJPG instead of YUY2
struct VirtualCameraSpec {
  std::string source;      // preset name or description
  bool preset = false;
  int failAfter = -1;      // frames; -1 never
  int vanishAfter = -1;
  int width = 640, height = 480;
  bool mjpg = false;
};

/// Parses one entry; nullopt for an empty entry or an unknown option value.
std::optional<VirtualCameraSpec> parseVirtualCamera(const std::string& entry);
/// Splits the variable's value at ';' and parses each entry (bad ones skipped).
std::vector<VirtualCameraSpec> parseVirtualCameraList(const std::string& value);

/// Sizes every virtual camera offers, each in YUY2 and in MJPG.
const std::vector<std::pair<int, int>>& virtualCameraSizes();

/// "@device:pnp:\\?\usb#vid_XXXX&pid_YYYY&mi_00#<instance>#{...}\global":
/// vendor id at character 24, product id at 33.
std::string usbDisplayName(const std::string& vendorId, const std::string& productId,
                           const std::string& instance);

/// USB vendor and product ids of a V4L2 node ("video0") read from sysfs
/// below `sysRoot` ("/sys"): the idVendor/idProduct files of the USB device
/// above the node's interface. False when the node is not on USB.
bool usbIdsFromSysfs(const std::string& sysRoot, const std::string& node, std::string& vendorId,
                     std::string& productId);

/// Row size of a 24-bit frame padded to 4 bytes.
inline int bgrStride(int width) { return (width * 3 + 3) & ~3; }

/// Packs `height` rows of 32-bit BGRx pixels (stride srcStride) into 24-bit
/// BGR rows (stride dstStride) in reverse row order: top-down <-> bottom-up.
void packBgrxRowsFlipped(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height);

/// Graph event code of a pipeline error: device lost when the camera is
/// gone (its device node no longer exists, or the source says so), otherwise
/// a streaming error.
int eventCodeForError(bool resourceNotFound, bool deviceNodeGone);

}  // namespace zq::media::gst
