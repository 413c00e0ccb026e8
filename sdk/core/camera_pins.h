// Slots pinned to cameras: a counter's colour and infrared cameras keep their
// slots whatever order the system lists them in after a reboot.
//
// The SDK configuration file, the first of
//   $ZQSCAN_CONF, zqscan.conf beside libZQscan.so, /etc/zqscan/zqscan.conf
// holds key = value lines ('#' starts a comment line):
//   camera1 = 046d:0825:9A3C1F20                 vendor:product:serial
//   camera2 = 0c45:6366@1-4:1.0                  vendor:product@port:interface
//   camera3 = /dev/v4l/by-id/usb-Cam_IR-video-index0
// Each value is one of the identities the camera listing tool (zqcameras)
// prints. $ZQSCAN_CAMERA1..3 override the file for one slot. A slot without
// a pin keeps the enumeration rule.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zq::sdk {

struct CameraPins {
  std::array<std::string, 3> slot;  // slot 1..3 at index 0..2; empty: not pinned
  const std::string& forSlot(int device) const;
};

/// Parses the file's text; `problems` gets one line per line it ignores.
CameraPins parseCameraPins(const std::string& text, std::vector<std::string>& problems);

/// The pins in force: the file (see above) and the environment; problems
/// (unreadable file, ignored lines) go to the SDK's report.
CameraPins loadCameraPins();

/// True when `pin` names one of `identities` (case does not matter).
bool pinMatches(const std::vector<std::string>& identities, const std::string& pin);

}  // namespace zq::sdk
