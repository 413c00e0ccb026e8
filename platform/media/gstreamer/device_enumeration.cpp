/*
 * Lists V4L2 cameras and audio sources through a GstDeviceMonitor and turns each into a
 * DeviceInfo. A camera's caps go through formatsOfCaps, which flattens each caps structure into
 * one CameraFormat per pixel format and size. It uses the highest frame rate offered and merges
 * duplicates. Sysfs and the /dev/v4l link directories supply USB ids, serial, port and links for
 * the camera's identities. Cameras with no usable format are left out; microphones are listed with
 * only a name and their device.
 */
#include "platform/media/gstreamer/device_enumeration.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/media/gstreamer/gst_elements.h"

namespace zq::media::gst {

// JPEG maps to MJPG, YUY2 to its constant, other raw formats to their four-character code;
// anything else gives kSubtypeNone.
uint32_t subtypeOfStructure(const GstStructure* s, std::string& formatName) {
  const char* name = gst_structure_get_name(s);
  if (std::strcmp(name, "image/jpeg") == 0) {
    formatName.clear();
    return kSubtypeMJPG;
  }
  if (std::strcmp(name, "video/x-raw") != 0) return kSubtypeNone;
  const char* format = gst_structure_get_string(s, "format");
  if (!format) return kSubtypeNone;
  formatName = format;
  if (formatName == "YUY2") return kSubtypeYUY2;
  std::string f = formatName;
  // Names are padded or cut to four characters: RGB gains a trailing space, a longer name keeps
  // its first four.
  f.resize(4, ' ');
  return fourcc(f[0], f[1], f[2], f[3]);
}

std::vector<CameraFormat> formatsOfCaps(GstCaps* caps) {
  std::vector<CameraFormat> out;
  if (!caps) return out;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* s = gst_caps_get_structure(caps, i);
    std::vector<std::string> formatNames;
    const GValue* fv = gst_structure_get_value(s, "format");
    // A format list gives one entry per string; a single value or none leaves one empty name,
    // resolved from the structure below.
    if (fv && GST_VALUE_HOLDS_LIST(fv)) {
      for (guint k = 0; k < gst_value_list_get_size(fv); ++k) {
        const GValue* e = gst_value_list_get_value(fv, k);
        if (G_VALUE_HOLDS_STRING(e)) formatNames.push_back(g_value_get_string(e));
      }
    } else {
      formatNames.push_back("");
    }
    int w = 0, h = 0;
    // Structures whose width or height is a range, not a fixed int, are skipped.
    if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h)) continue;
    // 30/1 applies when framerate is absent or of another kind, such as a range.
    int num = 30, den = 1;
    const GValue* fr = gst_structure_get_value(s, "framerate");
    if (fr && GST_VALUE_HOLDS_FRACTION(fr)) {
      num = gst_value_get_fraction_numerator(fr);
      den = gst_value_get_fraction_denominator(fr);
    } else if (fr && GST_VALUE_HOLDS_LIST(fr) && gst_value_list_get_size(fr) > 0) {
      num = 0;
      for (guint k = 0; k < gst_value_list_get_size(fr); ++k) {
        const GValue* e = gst_value_list_get_value(fr, k);
        if (!GST_VALUE_HOLDS_FRACTION(e)) continue;
        int n = gst_value_get_fraction_numerator(e), d = gst_value_get_fraction_denominator(e);
        // Keeps the fastest rate: 15/1, 30/1 and 30000/1001 give 30/1.
        if (d > 0 && (num == 0 || double(n) / d > double(num) / den)) {
          num = n;
          den = d;
        }
      }
      if (num == 0) num = 30, den = 1;
    }
    for (auto& fname : formatNames) {
      std::string formatName;
      uint32_t sub;
      if (fname.empty()) {
        sub = subtypeOfStructure(s, formatName);
      } else {
        formatName = fname;
        std::string f = fname;
        f.resize(4, ' ');
        sub = fname == "YUY2" ? kSubtypeYUY2 : fourcc(f[0], f[1], f[2], f[3]);
        // List entries count only for raw video; a JPEG structure carrying a format list is
        // skipped.
        if (std::strcmp(gst_structure_get_name(s), "video/x-raw") != 0) continue;
      }
      if (sub == kSubtypeNone) continue;
      // 30000/1001 gives 10000000*1001/30000 = 333666 in 100 ns units.
      int64_t interval = num > 0 ? int64_t(10000000) * den / num : 333333;
      auto same = std::find_if(out.begin(), out.end(), [&](const CameraFormat& c) {
        return c.type.subtype == sub && c.type.width == w && c.type.height == h;
      });
      if (same != out.end()) {
        // A repeated subtype and size keeps the shorter interval, that is the faster rate.
        if (interval < same->type.frameInterval) same->type.frameInterval = interval;
        continue;
      }
      CameraFormat cf;
      cf.type = videoType(sub, w, h, interval);
      if (sub == kSubtypeMJPG)
        cf.caps = "image/jpeg,width=" + std::to_string(w) + ",height=" + std::to_string(h);
      else
        cf.caps = "video/x-raw,format=" + formatName + ",width=" + std::to_string(w) + ",height=" + std::to_string(h);
      out.push_back(std::move(cf));
    }
  }
  // No frame rate in the caps: cameras offer fractions such as 30000/1001,
  // and v4l2src picks the best one the size allows.
  return out;
}

std::vector<std::shared_ptr<DeviceInfo>> realCameras() {
  std::vector<std::shared_ptr<DeviceInfo>> out;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  // Other providers (PipeWire) may hide the V4L2 provider; we want V4L2 nodes.
  gst_device_monitor_set_show_all_devices(monitor, TRUE);
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  int index = 0;
  for (GList* l = devices; l; l = l->next) {
    GstDevice* dev = GST_DEVICE(l->data);
    GstStructure* props = gst_device_get_properties(dev);
    const char* api = props ? gst_structure_get_string(props, "device.api") : nullptr;
    const char* path = props ? gst_structure_get_string(props, "device.path") : nullptr;
    // Only V4L2 devices with a node path are listed.
    if (api && path && std::strcmp(api, "v4l2") == 0) {
      auto d = std::make_shared<DeviceInfo>();
      d->devicePath = path;
      gchar* name = gst_device_get_display_name(dev);
      d->friendlyName = name ? name : path;
      g_free(name);
      std::string vid, pid;
      const char* v = gst_structure_get_string(props, "device.vendor.id");
      const char* p = gst_structure_get_string(props, "device.product.id");
      // Ids must be four characters each and are lowercased; otherwise sysfs is read, and 0000 is
      // used when that fails too.
      if (v && p && std::strlen(v) == 4 && std::strlen(p) == 4) {
        vid = v;
        pid = p;
        for (auto* s : {&vid, &pid})
          for (auto& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        std::string node = std::filesystem::path(path).filename().string();
        if (!usbIdsFromSysfs("/sys", node, vid, pid)) vid = pid = "0000";
      }
      std::string node = std::filesystem::path(path).filename().string();
      // The number counts only V4L2 cameras in monitor order, giving text such as 1&v4l2&video0.
      d->displayName = usbDisplayName(vid, pid, std::to_string(++index) + "&v4l2&" + node);
      std::string serial, port;
      usbPlaceFromSysfs("/sys", node, serial, port);
      // Links to this node from both the by-id and by-path directories feed the identities.
      std::vector<std::string> links = linksTo("/dev/v4l/by-id", path);
      for (auto& link : linksTo("/dev/v4l/by-path", path)) links.push_back(link);
      d->identities = cameraIdentities(vid, pid, serial, port, links);
      GstCaps* caps = gst_device_get_caps(dev);
      d->formats = formatsOfCaps(caps);
      if (caps) gst_caps_unref(caps);
      // DeviceInfo takes its own reference, since the device list is freed below.
      d->device = GST_DEVICE(gst_object_ref(dev));
      if (!d->formats.empty()) out.push_back(std::move(d));
    }
    if (props) gst_structure_free(props);
  }
  // Frees the list together with its reference to each device.
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return out;
}

std::vector<std::shared_ptr<DeviceInfo>> realMicrophones() {
  std::vector<std::shared_ptr<DeviceInfo>> out;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  for (GList* l = devices; l; l = l->next) {
    GstDevice* dev = GST_DEVICE(l->data);
    auto d = std::make_shared<DeviceInfo>();
    d->video = false;
    gchar* name = gst_device_get_display_name(dev);
    d->friendlyName = name ? name : "Microphone";
    g_free(name);
    // The name is a fixed prefix plus the friendly name, so two microphones with the same name get
    // the same display name.
    d->displayName = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\" + d->friendlyName;
    d->device = GST_DEVICE(gst_object_ref(dev));
    out.push_back(std::move(d));
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return out;
}

}  // namespace zq::media::gst
