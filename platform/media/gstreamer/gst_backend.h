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
///           | "plug=PATH"      the camera is plugged in while the file PATH
///                              exists: listed only then, removed (GetVEvent
///                              31) at its next frame once the file is gone,
///                              back when it is there again; vanish-after
///                              then removes the file, once per process
///           | "size=WxH"       current format at start (one of the offered sizes)
///           | "mjpg"           current format MJPG instead of YUY2
///           | "usb=VVVV:PPPP"  USB vendor and product ids instead of 5a51:100N
///           | "serial=TEXT"    USB serial number (identity for pinning)
///           | "port=PATH"      USB port path and interface, e.g. 1-2:1.0
struct VirtualCameraSpec {
  std::string source;      // preset name or description
  bool preset = false;
  int failAfter = -1;      // frames; -1 never
  int vanishAfter = -1;
  int width = 640, height = 480;
  bool mjpg = false;
  std::string vendorId, productId;  // empty: the virtual ids
  std::string serial, port;
  std::string plugFile;    // empty: always plugged in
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

/// Stable identities of a camera, each a text a slot can be pinned to:
///   "vvvv:pppp:SERIAL"     vendor:product and the serial number, when there is one
///   "vvvv:pppp@PORT"       vendor:product at a USB port path with its interface
///                          ("1-2.3:1.0"): tells apart two cameras of one module
/// followed by `links` (/dev/v4l/by-id and by-path names). Control characters
/// of a device's texts are dropped.
std::vector<std::string> cameraIdentities(const std::string& vendorId, const std::string& productId,
                                          const std::string& serial, const std::string& port,
                                          const std::vector<std::string>& links = {});

/// Serial number and port path (the USB interface's name, "1-2.3:1.0") of a
/// V4L2 node read from sysfs below `sysRoot`; false when it is not on USB.
bool usbPlaceFromSysfs(const std::string& sysRoot, const std::string& node, std::string& serial,
                       std::string& port);

/// Full paths of the symbolic links in `folder` (/dev/v4l/by-id, by-path)
/// that lead to `devicePath`, sorted.
std::vector<std::string> linksTo(const std::string& folder, const std::string& devicePath);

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
