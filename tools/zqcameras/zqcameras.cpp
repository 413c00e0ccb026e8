// zqcameras: the cameras the SDK sees, in its order, with every identity a
// slot can be pinned to and the formats each offers; ends with the lines to
// paste into zqscan.conf so that each slot keeps the camera it takes today.
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/media/gstreamer/enumerator.h"

namespace {

using namespace zq::media;

// Known subtypes get their names. Any other code is read as four characters, low byte first, with
// trailing spaces trimmed. For example, bytes 'G','R','E','Y' give "GREY".
std::string fourccText(uint32_t code) {
  if (code == kSubtypeYUY2) return "YUY2";
  if (code == kSubtypeMJPG) return "MJPG";
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((code >> (8 * i)) & 0xff);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Takes the four characters at offsets 24 and 33 and joins them with ':'. A name shorter than 37
// characters has no room for both and yields "none".
std::string usbIds(const std::string& displayName) {
  if (displayName.size() < 37) return "none";
  return displayName.substr(24, 4) + ":" + displayName.substr(33, 4);
}

}  // namespace

constexpr char kHelp[] =
    "usage: zqcameras\n"
    "Lists the cameras the SDK sees, in its order, with every identity a slot can\n"
    "be pinned to and the formats each offers, and ends with the lines to paste\n"
    "into zqscan.conf so that each slot keeps the camera it takes today.\n"
    "\n"
    "  -h, --help         this text\n"
    "\n"
    "Environment:\n"
    "  ZQSCAN_VIRTUAL_CAMERAS    virtual cameras to add, e.g. \"document;face;infrared\"\n"
    "  ZQSCAN_VIRTUAL_ONLY       1: only the virtual cameras\n"
    "\n"
    "Exit status: 0 listed, 1 no camera found, 2 bad arguments.\n";

// Parses the arguments, starts GStreamer, lists every video input with its details, then prints
// one config line per slot for up to three cameras.
int main(int argc, char** argv) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  zq_cli_setup("zqcameras", kHelp);
  // Only -h exists; zq_cli_next handles it and all errors itself, so the loop body stays empty.
  while (zq_cli_next(argc, argv, "h", options) != -1) {
  }
  // The tool takes no operands.
  if (optind < argc) zq_cli_fail("unexpected argument \"%s\"", argv[optind]);
  GError* err = nullptr;
  if (!gst_init_check(nullptr, nullptr, &err)) {
    std::fprintf(stderr, "zqcameras: GStreamer does not start: %s\n", err ? err->message : "unknown error");
    return 1;
  }
  zq::media::gst::GEnumerator enumerator;
  std::vector<std::shared_ptr<Moniker>> cameras;
  // An enumeration error and an empty list both end with status 1.
  if (enumerator.createClassEnumerator(DeviceCategory::VideoInput, cameras) != kOk || cameras.empty()) {
    std::printf("No camera found. A user outside the 'video' group cannot open /dev/video*.\n");
    return 1;
  }
  // How often each identity occurs: only one that names a single camera pins it.
  std::map<std::string, int> seen;
  // Counts each identity across all cameras. An identity seen more than once cannot single out one
  // camera.
  for (auto& c : cameras)
    for (auto& id : c->identities()) ++seen[id];

  std::vector<std::string> pins;
  int n = 0;
  for (auto& c : cameras) {
    const auto& info = static_cast<zq::media::gst::GMoniker&>(*c).info();
    ++n;
    std::printf("Camera %d: %s\n", n, info.friendlyName.c_str());
    std::printf("  node:       %s\n", info.isVirtual ? "virtual" : info.devicePath.c_str());
    std::printf("  usb:        %s\n", usbIds(info.displayName).c_str());
    std::printf("  identities:\n");
    std::string pin;
    for (auto& id : c->identities()) {
      const bool unique = seen[id] == 1;
      std::printf("    %s%s\n", id.c_str(), unique ? "" : "   (shared with another camera)");
      // The pin is the first identity that no other camera shares, in the order identities() lists
      // them.
      if (unique && pin.empty()) pin = id;
    }
    if (c->identities().empty()) std::printf("    none\n");
    // One line per layout and rate: "YUY2 30 fps: 640x480 1280x720".
    std::vector<std::pair<std::string, std::string>> lines;
    for (auto& f : info.formats) {
      // The interval is taken as 100 ns units. For example, 333333 gives 1e7/333333 ≈ 30.00003,
      // which "%.4g" prints as 30. A zero interval shows 0 fps.
      double fps = f.type.frameInterval > 0 ? 1e7 / double(f.type.frameInterval) : 0;
      char head[64];
      std::snprintf(head, sizeof head, "%s %.4g fps:", fourccText(f.type.subtype).c_str(), fps);
      // Groups sizes under the same format-and-rate heading, keeping headings in the order first
      // seen.
      auto it = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.first == head; });
      if (it == lines.end()) it = lines.insert(lines.end(), {head, ""});
      it->second += " " + std::to_string(f.type.width) + "x" + std::to_string(f.type.height);
    }
    std::printf("  formats:\n");
    for (auto& [head, sizes] : lines) std::printf("    %s%s\n", head.c_str(), sizes.c_str());
    // Kept even when empty, so pins[i] stays aligned with camera i+1.
    pins.push_back(pin);
  }
  std::printf("\n# zqscan.conf (beside libZQscan.so or /etc/zqscan/zqscan.conf): each slot\n"
              "# pinned to the camera it takes in this order today.\n");
  // Only the first three cameras get a slot line.
  for (size_t i = 0; i < pins.size() && i < 3; ++i) {
    if (pins[i].empty())
      std::printf("# camera%zu: camera %zu has no identity of its own (no serial, no port): it cannot be pinned\n", i + 1, i + 1);
    else
      std::printf("camera%zu = %s\n", i + 1, pins[i].c_str());
  }
  return 0;
}
