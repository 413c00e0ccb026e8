#include "platform/media/gstreamer/virtual_cameras.h"

#include <dlfcn.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/media/gstreamer/description_camera.h"
#include "platform/media/gstreamer/gst_elements.h"
#include "platform/media/gstreamer/tsan_handoff.h"
#include "platform/media/gstreamer/virtual_scene.h"

namespace zq::media::gst {

namespace {

/// Folder of the scenes of the virtual cameras: res/demo beside the library
/// (the program folder); installed, demo/ in the shared data folder, reached
/// relative to the library so that an unpacked package works too; else the
/// source tree's.
std::string sceneFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&sceneFolder), &info) && info.dli_fname) {
    std::error_code ec;
    const auto folder = std::filesystem::path(info.dli_fname).parent_path();
    auto dir = folder / "res" / "demo";
    if (std::filesystem::is_directory(dir, ec)) return dir.string();
#ifdef ZQ_INSTALLED_DATA_FROM_LIB
    dir = folder / ZQ_INSTALLED_DATA_FROM_LIB / "demo";
    if (std::filesystem::is_directory(dir, ec)) return dir.string();
#endif
  }
#ifdef ZQ_SOURCE_RES_DIR
  return std::string(ZQ_SOURCE_RES_DIR) + "/demo";
#else
  return {};
#endif
}

// See markVanished().
std::mutex vanishedMutex;
std::string vanishedForList;
std::set<int> vanishedPositions;

GstPadProbeReturn countFrames(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* p = static_cast<FailureProbe*>(data);
  receiveFromStreaming(p);
  if (p->done) return GST_PAD_PROBE_DROP;
  const int frames = ++p->frames;
  const bool plugged = p->plugFile.empty() || access(p->plugFile.c_str(), F_OK) == 0;
  // With a plug file the camera vanishes by itself only once per process:
  // plugged in again, it stays.
  const bool vanishNow = p->vanishAfter >= 0 && frames > p->vanishAfter &&
                         (p->plugFile.empty() || !isVanished(p->list, p->position));
  const bool vanish = vanishNow || !plugged;
  const bool fail = p->failAfter >= 0 && frames > p->failAfter;
  if (!vanish && !fail) return GST_PAD_PROBE_OK;
  p->done = true;
  GError* err;
  if (vanish) {
    markVanished(p->list, p->position);
    if (vanishNow && !p->plugFile.empty()) unlink(p->plugFile.c_str());
    err = g_error_new(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "The camera was removed.");
  } else {
    err = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "The camera stopped streaming.");
  }
  gst_element_post_message(p->source, gst_message_new_error(GST_OBJECT(p->source), err, "virtual camera"));
  g_error_free(err);
  return GST_PAD_PROBE_DROP;
}

}  // namespace

void markVanished(const std::string& list, int position) {
  std::lock_guard lock(vanishedMutex);
  if (list != vanishedForList) {
    vanishedForList = list;
    vanishedPositions.clear();
  }
  vanishedPositions.insert(position);
}

bool isVanished(const std::string& list, int position) {
  std::lock_guard lock(vanishedMutex);
  if (list != vanishedForList) {
    vanishedForList = list;
    vanishedPositions.clear();
  }
  return vanishedPositions.count(position) > 0;
}

bool virtualCameraPresent(const VirtualCameraSpec& spec, const std::string& list, int position) {
  if (!spec.plugFile.empty()) return access(spec.plugFile.c_str(), F_OK) == 0;
  return !isVanished(list, position);
}

std::vector<CameraFormat> virtualFormats() {
  std::vector<CameraFormat> out;
  auto sizes = virtualCameraSizes();
  std::sort(sizes.begin(), sizes.end());
  for (uint32_t sub : {kSubtypeYUY2, kSubtypeMJPG})
    for (auto [w, h] : sizes) {
      CameraFormat f;
      f.type = videoType(sub, w, h);
      std::string size = ",width=" + std::to_string(w) + ",height=" + std::to_string(h) + ",framerate=30/1";
      f.caps = sub == kSubtypeMJPG ? "image/jpeg" + size : "video/x-raw,format=YUY2" + size;
      out.push_back(std::move(f));
    }
  return out;
}

std::shared_ptr<DeviceInfo> virtualCamera(const VirtualCameraSpec& spec, const std::string& list,
                                          int position) {
  auto d = std::make_shared<DeviceInfo>();
  d->isVirtual = true;
  d->spec = spec;
  d->virtualList = list;
  d->virtualPosition = position;
  std::string label = spec.preset ? spec.source : "source";
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  d->friendlyName = "Virtual " + label + " Camera " + std::to_string(position);
  const std::string vid = spec.vendorId.empty() ? kVirtualVendorId : spec.vendorId;
  const std::string pid = spec.productId.empty() ? virtualProductId(position) : spec.productId;
  d->displayName = usbDisplayName(vid, pid, "virtual&" + std::to_string(position));
  d->identities = cameraIdentities(vid, pid, spec.serial, spec.port);
  if (spec.preset) {
    d->formats = virtualFormats();
  } else {
    // What the description yields; one that cannot be used keeps the preset
    // formats and fails, with its reason in the log, when it is started.
    DescriptionOutput out = probeDescription(spec.source);
    d->formats = descriptionFormats(out, virtualFormats());
  }
  for (size_t i = 0; i < d->formats.size(); ++i) {
    auto& t = d->formats[i].type;
    if (t.width == spec.width && t.height == spec.height &&
        t.subtype == (spec.mjpg ? kSubtypeMJPG : kSubtypeYUY2))
      d->currentFormat = static_cast<int>(i);
  }
  return d;
}

std::vector<CameraControl> VirtualControls::list() {
  std::lock_guard lock(v_->mutex);
  auto make = [](uint32_t id, const char* name, int lo, int hi, int def, int val) {
    CameraControl c;
    c.id = id;
    c.name = name;
    c.minimum = lo;
    c.maximum = hi;
    c.defaultValue = def;
    c.value = val;
    return c;
  };
  return {make(V4L2_CID_BRIGHTNESS, "Brightness", -100, 100, 0, v_->brightness),
          make(V4L2_CID_CONTRAST, "Contrast", 0, 200, 100, v_->contrast),
          make(V4L2_CID_SATURATION, "Saturation", 0, 200, 100, v_->saturation),
          make(V4L2_CID_HUE, "Hue", -100, 100, 0, v_->hue)};
}

HResult VirtualControls::set(uint32_t id, int value) {
  std::lock_guard lock(v_->mutex);
  int* target = nullptr;
  int lo = 0, hi = 0;
  switch (id) {
    case V4L2_CID_BRIGHTNESS: target = &v_->brightness, lo = -100, hi = 100; break;
    case V4L2_CID_CONTRAST: target = &v_->contrast, lo = 0, hi = 200; break;
    case V4L2_CID_SATURATION: target = &v_->saturation, lo = 0, hi = 200; break;
    case V4L2_CID_HUE: target = &v_->hue, lo = -100, hi = 100; break;
    default: return kFail;
  }
  if (value < lo || value > hi) return kFail;
  *target = value;
  v_->apply();
  return kOk;
}

GstElement* buildVirtualSource(GstElement* bin, const DeviceInfo& device, const CameraFormat& fmt,
                               BalanceValues& balanceValues, FailureProbe*& probe) {
  const auto& spec = device.spec;
  const int w = fmt.type.width, h = fmt.type.height;
  const std::string rawCaps = "video/x-raw,format=YUY2,width=" + std::to_string(w) + ",height=" +
                              std::to_string(h) + ",pixel-aspect-ratio=1/1";
  GstElement* head = nullptr;  // where a simulated failure is posted from
  GstElement* balance = make("videobalance");
  GstElement* last = nullptr;
  std::string scene;
  if (spec.preset && spec.source != "pattern") {
    scene = sceneFolder() + "/" + spec.source + ".png";
    if (access(scene.c_str(), R_OK) != 0) scene.clear();
  }
  if (!scene.empty()) {
    // A still scene: decoded and converted once, repeated at 30 fps.
    GstElement* src = make("filesrc");
    g_object_set(src, "location", scene.c_str(), nullptr);
    GstElement* freeze = make("imagefreeze");
    if (freeze) g_object_set(freeze, "is-live", TRUE, nullptr);
    // Cropped to the frame's shape before scaling, as a camera's sensor
    // fills any format it offers: no black bars at 16:9.
    GstElement* crop = make("aspectratiocrop");
    if (crop) g_object_set(crop, "aspect-ratio", w, h, nullptr);
    GstElement* still = addAndLink(bin, {src, make("pngdec"), make("videoconvert"), crop, make("videoscale"),
                                         capsFilter(rawCaps), freeze});
    // A person's scene sways as a live subject does (virtual_scene.h).
    if (still && sceneSways(spec.source)) still = addSway(bin, still, w, h);
    last = addAndLink(bin, {balance, capsFilter(rawCaps + ",framerate=30/1")});
    if (!still || !last || !gst_element_link(still, balance)) last = nullptr;
    head = src;
  } else if (spec.preset) {
    GstElement* src = make("videotestsrc");
    int pattern = spec.source == "pattern" ? 0 : spec.source == "document" ? 3 : spec.source == "face" ? 18 : 2;
    if (src) g_object_set(src, "is-live", TRUE, "pattern", pattern, nullptr);
    last = addAndLink(bin, {src, balance, capsFilter(rawCaps + ",framerate=30/1")});
    head = src;
  } else {
    std::string reason;
    GstElement* src = addDescriptionSource(bin, spec.source, rawCaps, reason);
    if (!src) {
      reportDiagnostic("Virtual camera " + std::to_string(device.virtualPosition) + " (" + spec.source +
                       "): " + reason);
      gst_object_unref(balance);
      return nullptr;
    }
    last = addAndLink(bin, {balance, capsFilter(rawCaps)});
    if (last && !gst_element_link(src, balance)) last = nullptr;
    head = src;
  }
  if (!last) return nullptr;
  {
    std::lock_guard blk(balanceValues.mutex);
    balanceValues.balance = balance;
    balanceValues.apply();
  }
  if (fmt.type.subtype == kSubtypeMJPG) {
    // A JPEG's samples are full range, as a real camera's are; the scene's
    // YUY2 is limited range (16-235), which jpegenc would store as it is and
    // every decoder read back with its contrast cut. Through RGB the encoder
    // makes full-range samples itself (videoconvert keeps the range when the
    // matrix does not change, even when asked for full range).
    GstElement* toRgb = make("videoconvert");
    GstElement* end =
        addAndLink(bin, {toRgb, capsFilter("video/x-raw,format=RGB"), make("jpegenc"), capsFilter(fmt.caps)});
    if (!end || !gst_element_link(last, toRgb)) return nullptr;
    last = end;
  }
  // The camera's output: failure and removal are simulated here.
  if (spec.failAfter >= 0 || spec.vanishAfter >= 0 || !spec.plugFile.empty()) {
    if (!probe) probe = new FailureProbe();
    probe->frames = 0;
    probe->done = false;
    probe->source = head;
    probe->failAfter = spec.failAfter;
    probe->vanishAfter = spec.vanishAfter;
    probe->list = device.virtualList;
    probe->position = device.virtualPosition;
    probe->plugFile = spec.plugFile;
    publishToStreaming(probe);
    GstPad* pad = gst_element_get_static_pad(last, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrames, probe, nullptr);
    gst_object_unref(pad);
  }
  return last;
}

}  // namespace zq::media::gst
