/*
 * Parses virtual camera entries and derives camera identities from sysfs and /dev/v4l links, with
 * no GStreamer calls. An entry's text after its last '@' is taken as options only when every key
 * is recognised; otherwise the '@' stays part of the source. The sysfs readers resolve a video
 * node's device link, then read the USB ids, serial and port from the interface folder and the
 * folders above it. packBgrxRowsFlipped turns 32-bit rows into bottom-up 24-bit rows, and
 * eventCodeForError picks between device lost and streaming error.
 */
#include "platform/media/gstreamer/gst_backend.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zq::media::gst {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Accepts only a whole trimmed decimal number: empty text, trailing characters or a leading '+'
// fail.
bool parseInt(const std::string& text, int& value) {
  auto t = trim(text);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return ec == std::errc() && p == t.data() + t.size();
}

bool isPreset(const std::string& s) {
  return s == "document" || s == "face" || s == "infrared" || s == "pattern" || s == "face-photo" ||
         s == "infrared-screen";
}

// Options after the last '@'; false when the text is not an option list
// (then the '@' belongs to the source description).
bool parseOptions(const std::string& text, VirtualCameraSpec& spec, bool& bad) {
  // Options are applied to a copy, and spec changes only once the whole list has parsed. A known
  // key with a bad value sets bad and returns true, so the entry is rejected instead of being read
  // as a description.
  VirtualCameraSpec out = spec;
  size_t start = 0;
  // Stepping start to size+1 ends the loop after the last piece. Empty pieces, as from a trailing
  // comma, are skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string opt = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (opt.empty()) continue;
    size_t eq = opt.find('=');
    std::string key = trim(opt.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : trim(opt.substr(eq + 1));
    // "mjpg" counts only without '=': "mjpg=1" falls through to the final branch, and the whole
    // text is then not an option list.
    if (key == "mjpg" && eq == std::string::npos) {
      out.mjpg = true;
    } else if (key == "fail-after" || key == "vanish-after") {
      int n = 0;
      if (!parseInt(value, n) || n < 0) {
        bad = true;
        return true;
      }
      (key == "fail-after" ? out.failAfter : out.vanishAfter) = n;
    } else if (key == "size") {
      size_t x = value.find('x');
      int w = 0, h = 0;
      if (x == std::string::npos || !parseInt(value.substr(0, x), w) || !parseInt(value.substr(x + 1), h)) {
        bad = true;
        return true;
      }
      auto& sizes = virtualCameraSizes();
      // Only sizes offered by virtualCameraSizes are accepted: "size=640x480" passes, while
      // "size=641x480" marks the entry bad.
      if (std::find(sizes.begin(), sizes.end(), std::make_pair(w, h)) == sizes.end()) {
        bad = true;
        return true;
      }
      out.width = w;
      out.height = h;
    } else if (key == "usb") {
      size_t colon = value.find(':');
      auto hex4 = [](const std::string& t) {
        return t.size() == 4 && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isxdigit(c); });
      };
      std::string v = colon == std::string::npos ? "" : value.substr(0, colon);
      std::string pr = colon == std::string::npos ? "" : value.substr(colon + 1);
      // Both ids must be exactly four hex digits, e.g. "usb=046D:0825"; they are stored lowercased
      // as 046d and 0825.
      if (!hex4(v) || !hex4(pr)) {
        bad = true;
        return true;
      }
      for (auto* t : {&v, &pr})
        for (auto& c : *t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.vendorId = v;
      out.productId = pr;
    } else if ((key == "serial" || key == "port") && eq != std::string::npos && !value.empty()) {
      (key == "serial" ? out.serial : out.port) = value;
    } else if (key == "plug" && eq != std::string::npos && !value.empty()) {
      out.plugFile = value;
    } else {
      return false;  // not ours: part of a description
    }
  }
  spec = out;
  return true;
}

}  // namespace

std::string virtualProductId(int position) {
  char id[8];
  // Only the low 12 bits of position count: position 1 gives "1001", and 4096 wraps to "1000".
  // Eight bytes hold four hex digits and the terminator.
  std::snprintf(id, sizeof id, "%04x", 0x1000 + (position & 0xfff));
  return id;
}

std::optional<VirtualCameraSpec> parseVirtualCamera(const std::string& entry) {
  VirtualCameraSpec spec;
  std::string source = trim(entry);
  // The last '@' splits the entry. "face@size=320x240" gives source "face", a preset, at 320x240;
  // "a@b" keeps "a@b" as its source because "b" is no option.
  size_t at = source.rfind('@');
  if (at != std::string::npos) {
    bool bad = false;
    if (parseOptions(source.substr(at + 1), spec, bad)) {
      if (bad) return std::nullopt;
      source = trim(source.substr(0, at));
    }
  }
  if (source.empty()) return std::nullopt;
  spec.source = source;
  spec.preset = isPreset(source);
  return spec;
}

std::vector<VirtualCameraSpec> parseVirtualCameraList(const std::string& value) {
  std::vector<VirtualCameraSpec> list;
  size_t start = 0;
  while (start <= value.size()) {
    size_t semi = value.find(';', start);
    std::string entry = value.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    start = semi == std::string::npos ? value.size() + 1 : semi + 1;
    // Entries that are empty or have a bad option are dropped, so "face;;x@size=1x1" yields only
    // the face camera.
    if (auto spec = parseVirtualCamera(entry)) list.push_back(*spec);
  }
  return list;
}

const std::vector<std::pair<int, int>>& virtualCameraSizes() {
  static const std::vector<std::pair<int, int>> sizes = {
      {640, 480}, {320, 240}, {800, 600}, {1280, 720}, {1600, 1200}, {1920, 1080}};
  return sizes;
}

std::string usbDisplayName(const std::string& vendorId, const std::string& productId,
                           const std::string& instance) {
  // "@device:pnp:\\?\usb#vid_" is 24 characters: the vendor id follows at 24,
  // "&pid_" puts the product id at 33.
  return "@device:pnp:\\\\?\\usb#vid_" + vendorId + "&pid_" + productId + "&mi_00#" + instance +
         "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

bool usbIdsFromSysfs(const std::string& sysRoot, const std::string& node, std::string& vendorId,
                     std::string& productId) {
  namespace fs = std::filesystem;
  // A node name containing '/' or ".." is refused, so the path cannot leave class/video4linux.
  if (node.empty() || node.find('/') != std::string::npos || node.find("..") != std::string::npos)
    return false;
  std::error_code ec;
  // video4linux/videoN/device is the USB interface; its ancestors up to the
  // USB device hold idVendor and idProduct.
  fs::path dir = fs::canonical(fs::path(sysRoot) / "class/video4linux" / node / "device", ec);
  if (ec) return false;
  // Walks from the interface upward at most four levels. The first folder where both files can be
  // read decides the result: ids that are not four characters give false rather than a look
  // further up.
  for (int depth = 0; depth < 4 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
    std::ifstream v(dir / "idVendor"), p(dir / "idProduct");
    std::string vid, pid;
    if (v && p && std::getline(v, vid) && std::getline(p, pid)) {
      vid = trim(vid);
      pid = trim(pid);
      if (vid.size() != 4 || pid.size() != 4) return false;
      auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
      };
      vendorId = lower(vid);
      productId = lower(pid);
      return true;
    }
  }
  return false;
}

namespace {
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  return trim(out);
}
}  // namespace

std::vector<std::string> cameraIdentities(const std::string& vendorId, const std::string& productId,
                                          const std::string& serial, const std::string& port,
                                          const std::vector<std::string>& links) {
  std::vector<std::string> ids;
  // Order is serial, then port, then links. For ids 046d:0825 with serial "AB" and port "1-2:1.0",
  // this gives "046d:0825:AB" and then "046d:0825@1-2:1.0". Empty texts add nothing.
  const std::string usb = vendorId + ":" + productId;
  if (auto s = printable(serial); !s.empty()) ids.push_back(usb + ":" + s);
  if (auto p = printable(port); !p.empty()) ids.push_back(usb + "@" + p);
  for (auto& l : links)
    if (auto t = printable(l); !t.empty()) ids.push_back(t);
  return ids;
}

bool usbPlaceFromSysfs(const std::string& sysRoot, const std::string& node, std::string& serial,
                       std::string& port) {
  namespace fs = std::filesystem;
  if (node.empty() || node.find('/') != std::string::npos || node.find("..") != std::string::npos)
    return false;
  std::error_code ec;
  fs::path iface = fs::canonical(fs::path(sysRoot) / "class/video4linux" / node / "device", ec);
  if (ec) return false;
  // The interface folder is named PORT:CONFIG.INTERFACE; its parent is the
  // USB device with the serial number.
  const std::string name = iface.filename().string();
  // Only an interface folder (name with ':') whose parent has idVendor counts as USB.
  if (name.find(':') == std::string::npos || !fs::exists(iface.parent_path() / "idVendor", ec)) return false;
  port = name;
  serial.clear();
  // A missing serial file leaves serial empty and still returns true. At most 127 bytes are read,
  // cut at the first newline.
  std::ifstream in(iface.parent_path() / "serial");
  if (in) {
    char buf[128] = {};
    in.read(buf, sizeof buf - 1);
    serial = buf;
    serial = serial.substr(0, serial.find('\n'));
  }
  return true;
}

std::vector<std::string> linksTo(const std::string& folder, const std::string& devicePath) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path target = fs::canonical(devicePath, ec);
  if (ec) return out;
  // An error on one entry skips that entry; an error on the folder ends the loop with what was
  // found. Sorting keeps the order stable across listings.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code lec;
    if (!it->is_symlink(lec)) continue;
    if (fs::canonical(it->path(), lec) == target && !lec) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void packBgrxRowsFlipped(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
    // Source row y goes to destination row height-1-y. Padding bytes past width*3 in each
    // destination row are left as they were.
    uint8_t* d = dst + static_cast<size_t>(height - 1 - y) * dstStride;
    int x = 0;
    // Four pixels at a time: 16 bytes in, 12 out.
    for (; x + 4 <= width; x += 4, s += 16, d += 12) {
      uint32_t p0, p1, p2, p3;
      std::memcpy(&p0, s, 4);
      std::memcpy(&p1, s + 4, 4);
      std::memcpy(&p2, s + 8, 4);
      std::memcpy(&p3, s + 12, 4);
      // On a little-endian host each load holds B,G,R,x from low to high. o0 is B0 G0 R0 B1, o1 is
      // G1 R1 B2 G2, and o2 is R2 B3 G3 R3, so the four x bytes are dropped.
      const uint32_t o0 = (p0 & 0xffffff) | (p1 << 24);
      const uint32_t o1 = ((p1 >> 8) & 0xffff) | (p2 << 16);
      const uint32_t o2 = ((p2 >> 16) & 0xff) | (p3 << 8);
      std::memcpy(d, &o0, 4);
      std::memcpy(d + 4, &o1, 4);
      std::memcpy(d + 8, &o2, 4);
    }
    // Copies the last one to three pixels when width is not a multiple of four.
    for (; x < width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

int eventCodeForError(bool resourceNotFound, bool deviceNodeGone) {
  // Either flag means device lost, since an error from a device whose node has gone counts as an
  // unplug.
  return resourceNotFound || deviceNodeGone ? kEventDeviceLost : kEventErrorAbort;
}

}  // namespace zq::media::gst
