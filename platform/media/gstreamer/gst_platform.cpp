// GStreamer backend of the media platform: real V4L2 cameras and virtual
// cameras, a capture graph as one pipeline per graph, preview into an
// SDK-owned child X window inside the caller's window.
//
// Pipeline of a built preview:
//   [capture bin: camera source ! camera caps ! (jpegdec)] ! videoconvert !
//   BGR ! appsink  --(grabber: bottom-up copy, callback, top-down copy)-->
//   appsrc ! videoscale ! box size ! videoconvert ! ximagesink (child window)
// The appsink/appsrc pair lets the callback change the frame size (quarter
// turns); the display branch exists only when there is a display and a window.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/media/gstreamer/frame_convert.h"
#include "platform/media/gstreamer/gst_internal.h"
#include "platform/media/gstreamer/virtual_scene.h"

namespace zq::media::gst {

// ---- X connection --------------------------------------------------------

namespace {
thread_local bool xErrorSeen = false;
int trapXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}
}  // namespace

XConnection& XConnection::instance() {
  static XConnection* connection = new XConnection();  // lives as long as the process
  return *connection;
}

XConnection::XConnection() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return;
  display_ = XOpenDisplay(nullptr);
  if (display_) notifyAtom_ = XInternAtom(display_, "ZQSCAN_GRAPHNOTIFY", False);
}

bool XConnection::run(const std::function<void(Display*)>& fn) {
  if (!display_) return false;
  std::lock_guard lock(mutex_);
  XSync(display_, False);
  xErrorSeen = false;
  auto old = XSetErrorHandler(trapXError);
  fn(display_);
  XSync(display_, False);
  XSetErrorHandler(old);
  return !xErrorSeen;
}

namespace {

// ---- helpers ---------------------------------------------------------------

struct GstUnref {
  void operator()(gpointer p) const {
    if (p) gst_object_unref(p);
  }
};

GstElement* make(const char* factory, const char* name = nullptr) {
  return gst_element_factory_make(factory, name);
}

MediaType videoType(uint32_t subtype, int w, int h, int64_t interval = 333333) {
  MediaType t;
  t.major = MajorType::Video;
  t.subtype = subtype;
  t.hasFormat = true;
  t.width = w;
  t.height = h;
  t.frameInterval = interval;
  return t;
}

/// Folder of the scenes of the virtual cameras: res/demo beside the library
/// (the program folder), else the source tree's.
std::string sceneFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&sceneFolder), &info) && info.dli_fname) {
    std::error_code ec;
    auto dir = std::filesystem::path(info.dli_fname).parent_path() / "res" / "demo";
    if (std::filesystem::is_directory(dir, ec)) return dir.string();
  }
#ifdef ZQ_SOURCE_RES_DIR
  return std::string(ZQ_SOURCE_RES_DIR) + "/demo";
#else
  return {};
#endif
}

// Virtual cameras that vanished in this process stay gone until the list of
// virtual cameras changes.
std::mutex vanishedMutex;
std::string vanishedForList;
std::set<int> vanishedPositions;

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

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ---- devices ---------------------------------------------------------------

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
  std::vector<CameraFormat> formats;
  int currentFormat = 0;
  GstDevice* device = nullptr;   // real devices: creates the source element
  ~DeviceInfo() {
    if (device) gst_object_unref(device);
  }
};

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
  f.resize(4, ' ');
  return fourcc(f[0], f[1], f[2], f[3]);
}

// The distinct (subtype, width, height) of a camera's caps, each with its
// highest frame rate.
std::vector<CameraFormat> formatsOfCaps(GstCaps* caps) {
  std::vector<CameraFormat> out;
  if (!caps) return out;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* s = gst_caps_get_structure(caps, i);
    std::vector<std::string> formatNames;
    const GValue* fv = gst_structure_get_value(s, "format");
    if (fv && GST_VALUE_HOLDS_LIST(fv)) {
      for (guint k = 0; k < gst_value_list_get_size(fv); ++k) {
        const GValue* e = gst_value_list_get_value(fv, k);
        if (G_VALUE_HOLDS_STRING(e)) formatNames.push_back(g_value_get_string(e));
      }
    } else {
      formatNames.push_back("");
    }
    int w = 0, h = 0;
    if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h)) continue;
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
        if (std::strcmp(gst_structure_get_name(s), "video/x-raw") != 0) continue;
      }
      if (sub == kSubtypeNone) continue;
      int64_t interval = num > 0 ? int64_t(10000000) * den / num : 333333;
      auto same = std::find_if(out.begin(), out.end(), [&](const CameraFormat& c) {
        return c.type.subtype == sub && c.type.width == w && c.type.height == h;
      });
      if (same != out.end()) {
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
  d->displayName = usbDisplayName(kVirtualVendorId, virtualProductId(position),
                                  "virtual&" + std::to_string(position));
  d->formats = virtualFormats();
  for (size_t i = 0; i < d->formats.size(); ++i) {
    auto& t = d->formats[i].type;
    if (t.width == spec.width && t.height == spec.height &&
        t.subtype == (spec.mjpg ? kSubtypeMJPG : kSubtypeYUY2))
      d->currentFormat = static_cast<int>(i);
  }
  return d;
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
    if (api && path && std::strcmp(api, "v4l2") == 0) {
      auto d = std::make_shared<DeviceInfo>();
      d->devicePath = path;
      gchar* name = gst_device_get_display_name(dev);
      d->friendlyName = name ? name : path;
      g_free(name);
      std::string vid, pid;
      const char* v = gst_structure_get_string(props, "device.vendor.id");
      const char* p = gst_structure_get_string(props, "device.product.id");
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
      d->displayName = usbDisplayName(vid, pid, std::to_string(++index) + "&v4l2&" + node);
      GstCaps* caps = gst_device_get_caps(dev);
      d->formats = formatsOfCaps(caps);
      if (caps) gst_caps_unref(caps);
      d->device = GST_DEVICE(gst_object_ref(dev));
      if (!d->formats.empty()) out.push_back(std::move(d));
    }
    if (props) gst_structure_free(props);
  }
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
    d->displayName = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\" + d->friendlyName;
    d->device = GST_DEVICE(gst_object_ref(dev));
    out.push_back(std::move(d));
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return out;
}

// ---- pins and filters -----------------------------------------------------------

class GGraph;
class GFilter;

class GPin : public Pin {
 public:
  GPin(GFilter* owner, PinDirection dir, std::string name) : owner_(owner), dir_(dir), name_(std::move(name)) {}
  PinDirection direction() const override { return dir_; }
  std::shared_ptr<Pin> connectedTo() override { return peer_.lock(); }
  std::shared_ptr<Filter> filter() override;
  HResult queryAccept(const MediaType& type) override {
    return type.major == MajorType::Video && type.width > 0 && type.height > 0 ? kOk : kFalse;
  }
  HResult receiveConnection(const std::shared_ptr<Pin>& from, const MediaType& type) override;
  void connect(const std::shared_ptr<GPin>& self, const std::shared_ptr<GPin>& other) {
    peer_ = other;
    other->peer_ = self;
  }
  void disconnect() { peer_.reset(); }
  const std::string& name() const { return name_; }

 private:
  GFilter* owner_;
  PinDirection dir_;
  std::string name_;
  std::weak_ptr<GPin> peer_;
};

class GFilter : public virtual Filter, public std::enable_shared_from_this<GFilter> {
 public:
  ~GFilter() override { releaseElement(); }
  HResult stop() override { return kOk; }
  std::vector<std::shared_ptr<Pin>> pins() override {
    return std::vector<std::shared_ptr<Pin>>(pins_.begin(), pins_.end());
  }
  std::shared_ptr<GPin> pin(const std::string& name) {
    for (auto& p : pins_)
      if (p->name() == name) return p;
    return nullptr;
  }
  /// The bin this filter contributes to the pipeline (created on demand).
  virtual GstElement* element() { return element_; }
  virtual HResult receiveFormat(const MediaType&) { return kOk; }
  /// Called when the filter leaves its pipeline (state NULL, removed).
  virtual void leftPipeline() {}
  GGraph* graph = nullptr;
  bool inPipeline = false;

 protected:
  void addPin(PinDirection dir, const std::string& name) {
    pins_.push_back(std::make_shared<GPin>(this, dir, name));
  }
  void releaseElement() {
    if (element_) {
      gst_element_set_state(element_, GST_STATE_NULL);
      gst_object_unref(element_);
      element_ = nullptr;
    }
  }
  GstElement* element_ = nullptr;  // our own reference (sunk)
  std::vector<std::shared_ptr<GPin>> pins_;
};

std::shared_ptr<Filter> GPin::filter() { return owner_->shared_from_this(); }
HResult GPin::receiveConnection(const std::shared_ptr<Pin>&, const MediaType& type) {
  if (type.major != MajorType::Video || type.width <= 0 || type.height <= 0) return kFail;
  return owner_->receiveFormat(type);
}

GstElement* newBin(const char* name) {
  GstElement* bin = gst_bin_new(name);
  gst_object_ref_sink(bin);
  return bin;
}

// Adds a chain of new elements to `bin` and links it; returns its last
// element, null when an element is missing or a link fails.
GstElement* addAndLink(GstElement* bin, std::initializer_list<GstElement*> chain) {
  bool complete = std::none_of(chain.begin(), chain.end(), [](GstElement* e) { return e == nullptr; });
  GstElement* prev = nullptr;
  for (GstElement* e : chain) {
    if (!e) continue;
    gst_bin_add(GST_BIN(bin), e);
    if (complete && prev && !gst_element_link(prev, e)) complete = false;
    prev = e;
  }
  return complete ? prev : nullptr;
}

GstElement* capsFilter(const std::string& caps) {
  GstElement* f = make("capsfilter");
  if (!f) return nullptr;
  GstCaps* c = gst_caps_from_string(caps.c_str());
  g_object_set(f, "caps", c, nullptr);
  gst_caps_unref(c);
  return f;
}

// ---- capture filters ---------------------------------------------------------

/// Virtual camera controls: brightness, contrast, saturation and hue through
/// videobalance, in V4L2-like integer ranges.
struct BalanceValues {
  std::mutex mutex;
  int brightness = 0, contrast = 100, saturation = 100, hue = 0;
  GstElement* balance = nullptr;  // borrowed from the capture bin while it exists

  void apply() {
    if (!balance) return;
    g_object_set(balance, "brightness", brightness / 100.0, "contrast", contrast / 100.0,
                 "saturation", saturation / 100.0, "hue", hue / 100.0, nullptr);
  }
};

class VirtualControls : public CameraControls {
 public:
  explicit VirtualControls(std::shared_ptr<BalanceValues> v) : v_(std::move(v)) {}
  std::vector<CameraControl> list() override {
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
  HResult set(uint32_t id, int value) override {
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

 private:
  std::shared_ptr<BalanceValues> v_;
};

class GCaptureFilter;

struct FailureProbe {
  GstElement* source = nullptr;  // element the error is posted from
  int failAfter = -1, vanishAfter = -1;
  std::string list;
  int position = 0;
  int frames = 0;
  bool done = false;
};

GstPadProbeReturn countFrames(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* p = static_cast<FailureProbe*>(data);
  if (p->done) return GST_PAD_PROBE_DROP;
  ++p->frames;
  const bool vanish = p->vanishAfter >= 0 && p->frames > p->vanishAfter;
  const bool fail = p->failAfter >= 0 && p->frames > p->failAfter;
  if (!vanish && !fail) return GST_PAD_PROBE_OK;
  p->done = true;
  GError* err;
  if (vanish) {
    markVanished(p->list, p->position);
    err = g_error_new(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "The camera was removed.");
  } else {
    err = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "The camera stopped streaming.");
  }
  gst_element_post_message(p->source, gst_message_new_error(GST_OBJECT(p->source), err, "virtual camera"));
  g_error_free(err);
  return GST_PAD_PROBE_DROP;
}

class GCaptureFilter : public GFilter {
 public:
  explicit GCaptureFilter(std::shared_ptr<DeviceInfo> device) : device_(std::move(device)) {
    addPin(PinDirection::Output, "Capture");
    if (device_->video) addPin(PinDirection::Output, "Preview");
    balance_ = std::make_shared<BalanceValues>();
  }
  ~GCaptureFilter() override {
    releaseElement();
    delete probe_;
  }
  bool video() const { return device_->video; }
  DeviceInfo& device() { return *device_; }
  std::mutex formatMutex;

  MediaType currentType() {
    std::lock_guard lock(formatMutex);
    if (!device_->video) {
      MediaType t;
      t.major = MajorType::Audio;
      return t;
    }
    return device_->formats[device_->currentFormat].type;
  }
  const std::vector<CameraFormat>& formats() const { return device_->formats; }

  HResult setFormat(const MediaType& type);

  GstElement* element() override {
    if (!element_) element_ = newBin(device_->video ? "video-capture" : "audio-capture");
    return element_;
  }

  /// (Re)builds the bin's inside for the current format; the pipeline is stopped.
  bool prepare() {
    std::lock_guard lock(formatMutex);
    if (built_ && builtFormat_ == device_->currentFormat) return true;
    GstElement* bin = element();
    // Empty the bin, keeping its ghost pad.
    GstPad* ghost = gst_element_get_static_pad(bin, "src");
    if (ghost) gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), nullptr);
    {
      std::lock_guard blk(balance_->mutex);
      balance_->balance = nullptr;
    }
    while (GST_BIN_CHILDREN(bin)) {
      GstElement* child = GST_ELEMENT(GST_BIN_CHILDREN(bin)->data);
      gst_element_set_state(child, GST_STATE_NULL);
      gst_bin_remove(GST_BIN(bin), child);
    }

    GstElement* last = device_->video ? buildVideo(bin) : buildAudio(bin);
    if (!last) {
      if (ghost) gst_object_unref(ghost);
      return false;
    }
    GstPad* target = gst_element_get_static_pad(last, "src");
    if (!ghost) {
      ghost = gst_ghost_pad_new("src", target);
      gst_element_add_pad(bin, ghost);
      gst_object_ref(ghost);
    } else {
      gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), target);
    }
    gst_object_unref(target);
    gst_object_unref(ghost);
    built_ = true;
    builtFormat_ = device_->currentFormat;
    return true;
  }

  std::shared_ptr<CameraControls> queryCameraControls() override {
    if (!device_->video) return nullptr;
    if (!device_->isVirtual) return createV4l2Controls(device_->devicePath);
    return std::make_shared<VirtualControls>(balance_);
  }

 private:
  GstElement* sceneSource(GstElement* bin, const CameraFormat& fmt) {
    const auto& spec = device_->spec;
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
      GError* err = nullptr;
      GstElement* src = gst_parse_bin_from_description(spec.source.c_str(), TRUE, &err);
      if (!src) {
        if (err) g_error_free(err);
        gst_object_unref(balance);
        return nullptr;
      }
      last = addAndLink(bin, {src, make("videoconvert"), make("videoscale"), balance, capsFilter(rawCaps)});
      head = src;
    }
    if (!last) return nullptr;
    {
      std::lock_guard blk(balance_->mutex);
      balance_->balance = balance;
      balance_->apply();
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
    if (spec.failAfter >= 0 || spec.vanishAfter >= 0) {
      if (!probe_) probe_ = new FailureProbe();
      *probe_ = FailureProbe();
      probe_->source = head;
      probe_->failAfter = spec.failAfter;
      probe_->vanishAfter = spec.vanishAfter;
      probe_->list = device_->virtualList;
      probe_->position = device_->virtualPosition;
      GstPad* pad = gst_element_get_static_pad(last, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrames, probe_, nullptr);
      gst_object_unref(pad);
    }
    return last;
  }

  GstElement* buildVideo(GstElement* bin) {
    const CameraFormat& fmt = device_->formats[device_->currentFormat];
    GstElement* last;
    if (device_->isVirtual) {
      last = sceneSource(bin, fmt);
    } else {
      GstElement* src = make("v4l2src");
      if (src) g_object_set(src, "device", device_->devicePath.c_str(), nullptr);
      GstElement* caps = capsFilter(fmt.caps);
      last = addAndLink(bin, {src, caps});
    }
    if (!last) return nullptr;
    if (fmt.type.subtype == kSubtypeMJPG) {
      GstElement* dec = make("jpegdec");
      if (!dec) return nullptr;
      gst_bin_add(GST_BIN(bin), dec);
      if (!gst_element_link(last, dec)) return nullptr;
      last = dec;
    }
    return last;
  }

  GstElement* buildAudio(GstElement* bin) {
    GstElement* src = device_->device ? gst_device_create_element(device_->device, nullptr) : make("audiotestsrc");
    if (!src) return nullptr;
    if (!device_->device) g_object_set(src, "is-live", TRUE, "wave", 4 /* silence */, nullptr);
    gst_bin_add(GST_BIN(bin), src);
    return src;
  }

  std::shared_ptr<DeviceInfo> device_;
  std::shared_ptr<BalanceValues> balance_;
  FailureProbe* probe_ = nullptr;
  bool built_ = false;
  int builtFormat_ = -1;
};

class GStreamConfig : public StreamConfig {
 public:
  explicit GStreamConfig(std::shared_ptr<GCaptureFilter> f) : filter_(std::move(f)) {}
  HResult getFormat(MediaType& type) override {
    type = filter_->currentType();
    return kOk;
  }
  HResult setFormat(const MediaType& type) override { return filter_->setFormat(type); }
  HResult getNumberOfCapabilities(int& count) override {
    count = filter_->video() ? static_cast<int>(filter_->formats().size()) : 1;
    return kOk;
  }
  HResult getStreamCaps(int index, StreamCaps& caps) override {
    if (!filter_->video()) {
      if (index != 0) return kFail;
      caps.type = filter_->currentType();
      return kOk;
    }
    if (index < 0 || index >= static_cast<int>(filter_->formats().size())) return kFail;
    caps.type = filter_->formats()[index].type;
    return kOk;
  }

 private:
  std::shared_ptr<GCaptureFilter> filter_;
};

// ---- renderer ------------------------------------------------------------------

class GRenderer : public GFilter {
 public:
  GRenderer() { addPin(PinDirection::Input, "In"); }
  ~GRenderer() override {
    releaseDisplay();
    destroyChild();
  }

  HResult receiveFormat(const MediaType& type) override {
    std::lock_guard lock(mutex_);
    format_ = type;
    return kOk;
  }

  // Window properties (from the graph's video window).
  void setOwner(WindowHandle owner) {
    std::lock_guard lock(mutex_);
    if (owner == owner_) return;
    owner_ = owner;
    auto& x = XConnection::instance();
    if (child_) {
      x.run([&](Display* d) {
        XUnmapWindow(d, child_);
        XReparentWindow(d, child_, owner ? owner : DefaultRootWindow(d), left_, top_);
      });
      mapped_ = false;
    } else if (owner && x.available()) {
      Window child = 0;
      bool ok = x.run([&](Display* d) {
        child = XCreateSimpleWindow(d, owner, left_, top_, std::max(width_, 1), std::max(height_, 1), 0,
                                    BlackPixel(d, DefaultScreen(d)), BlackPixel(d, DefaultScreen(d)));
      });
      if (ok) {
        child_ = child;
      } else if (child) {
        x.run([&](Display* d) { XDestroyWindow(d, child); });
      }
    }
  }
  void setGeometry(int left, int top, int width, int height) {
    std::lock_guard lock(mutex_);
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
  }
  void geometry(int& left, int& top, int& width, int& height) {
    std::lock_guard lock(mutex_);
    left = left_, top = top_, width = width_, height = height_;
  }
  /// Applies position, size and visibility to the child window.
  void commit(bool visible) {
    GstElement* sink = nullptr;
    {
      std::lock_guard lock(mutex_);
      visible_ = visible;
      const bool show = visible && owner_ && width_ > 0 && height_ > 0;
      if (child_) {
        XConnection::instance().run([&](Display* d) {
          if (width_ > 0 && height_ > 0) XMoveResizeWindow(d, child_, left_, top_, width_, height_);
          if (show && !mapped_) XMapWindow(d, child_);
          if (!show && mapped_) XUnmapWindow(d, child_);
        });
        mapped_ = show;
      }
      if (sink_) sink = GST_ELEMENT(gst_object_ref(sink_));
    }
    // The sink handles no window events of its own (handle-events off), so it
    // learns the new size only here; without it, it keeps drawing into the
    // old width and leaves a black strip when the window grows.
    if (sink) {
      gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
      gst_object_unref(sink);
    }
  }
  bool hidden() {
    std::lock_guard lock(mutex_);
    return !mapped_;
  }
  /// Size of the shown picture; false while nothing is shown.
  bool shownSize(int& width, int& height) {
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
    return mapped_ && width_ > 0 && height_ > 0;
  }

  /// Builds the display branch when there is a child window; the pipeline is
  /// stopped. The grabber hands it frames already scaled to the box in the
  /// sink's pixel format, so videoconvert passes them through.
  GstElement* element() override {
    std::lock_guard lock(mutex_);
    if (element_) return element_;
    element_ = newBin("renderer");
    if (!child_) return element_;  // no display or no window: frames flow, nothing shown
    GstElement* src = make("appsrc", "display-src");
    GstElement* conv = make("videoconvert");
    GstElement* sink = make("ximagesink");
    if (!src || !conv || !sink) {
      for (GstElement* e : {src, conv, sink})
        if (e) gst_object_unref(gst_object_ref_sink(e));
      return element_;
    }
    g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "max-buffers", guint64(2), "block", FALSE,
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
    g_object_set(sink, "sync", FALSE, "async", FALSE, "qos", FALSE, "handle-events", FALSE, nullptr);
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), child_);
    if (!addAndLink(element_, {src, conv, sink})) return element_;  // shows nothing
    appsrc_ = GST_APP_SRC(src);
    sink_ = sink;
    return element_;
  }

  bool displaying() {
    std::lock_guard lock(pushMutex_);
    return appsrc_ != nullptr && live_;
  }
  void setLive(bool live) {
    std::lock_guard lock(pushMutex_);
    live_ = live;
  }
  /// Takes ownership of `buffer`: a frame of `info`, top-down.
  void push(GstBuffer* buffer, const GstVideoInfo& info) {
    std::lock_guard lock(pushMutex_);
    if (!appsrc_ || !live_) {
      gst_buffer_unref(buffer);
      return;
    }
    if (!pushedInfo_ || !gst_video_info_is_equal(&info, &*pushedInfo_)) {
      GstCaps* c = gst_video_info_to_caps(&info);
      gst_app_src_set_caps(appsrc_, c);
      gst_caps_unref(c);
      pushedInfo_ = info;
    }
    gst_app_src_push_buffer(appsrc_, buffer);
  }

  void leftPipeline() override {
    releaseDisplay();
  }

 private:
  void releaseDisplay() {
    {
      std::lock_guard lock(pushMutex_);
      appsrc_ = nullptr;
      live_ = false;
      pushedInfo_.reset();
    }
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
    releaseElement();
  }
  void destroyChild() {
    std::lock_guard lock(mutex_);
    if (child_) XConnection::instance().run([&](Display* d) { XDestroyWindow(d, child_); });
    child_ = 0;
  }

  std::mutex mutex_;
  MediaType format_;
  WindowHandle owner_ = 0;
  Window child_ = 0;
  GstElement* sink_ = nullptr;  // owned by the display bin
  bool mapped_ = false, visible_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

  std::mutex pushMutex_;
  GstAppSrc* appsrc_ = nullptr;
  bool live_ = false;
  std::optional<GstVideoInfo> pushedInfo_;
};

// ---- sample grabber ------------------------------------------------------------

class GSample : public MediaSample {
 public:
  GSample(uint8_t* data, int size, int width, int height) : data_(data), size_(size), width_(width), height_(height) {}
  uint8_t* data() override { return data_; }
  int size() const override { return size_; }
  HResult setMediaType(const MediaType& type) override {
    if (type.major != MajorType::Video || (type.subtype != kSubtypeRGB24 && type.subtype != kSubtypeNone) ||
        type.width <= 0 || type.height <= 0)
      return kFail;
    if (static_cast<int64_t>(bgrStride(type.width)) * type.height > size_) return kFail;
    width_ = type.width;
    height_ = type.height;
    return kOk;
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  uint8_t* data_;
  int size_;
  int width_, height_;
};

class GGrabber : public GFilter, public SampleGrabber {
 public:
  GGrabber() {
    addPin(PinDirection::Input, "In");
    addPin(PinDirection::Output, "Out");
  }
  ~GGrabber() override {
    detachSink();
    releaseElement();
  }
  HResult stop() override { return kOk; }
  std::vector<std::shared_ptr<Pin>> pins() override { return GFilter::pins(); }
  std::shared_ptr<CameraControls> queryCameraControls() override { return nullptr; }

  HResult setMediaType(const MediaType& type) override {
    return type.major == MajorType::Video && type.subtype == kSubtypeRGB24 ? kOk : kFail;
  }
  HResult getConnectedMediaType(MediaType& type) override;
  HResult setCallback(SampleGrabberCallback* callback, int) override {
    std::lock_guard lock(callbackMutex_);
    callback_ = callback;
    return kOk;
  }

  GstElement* element() override {
    if (element_) return element_;
    element_ = newBin("grabber");
    // Any raw format: the grabber converts into its own bottom-up buffer.
    GstElement* caps = capsFilter("video/x-raw");
    GstElement* sink = make("appsink", "grabber-sink");
    if (!addAndLink(element_, {caps, sink})) return element_;
    g_object_set(sink, "sync", TRUE, "async", FALSE, "max-buffers", 2u, "drop", TRUE, "qos", FALSE,
                 "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks cbs{};
    cbs.new_sample = &GGrabber::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, this, nullptr);
    sink_ = sink;
    GstPad* pad = gst_element_get_static_pad(caps, "sink");
    gst_element_add_pad(element_, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return element_;
  }

  void setRenderer(std::shared_ptr<GRenderer> r) {
    std::lock_guard lock(rendererMutex_);
    renderer_ = std::move(r);
  }
  uint64_t frames() const { return frames_; }

 private:
  void detachSink() {
    if (element_) gst_element_set_state(element_, GST_STATE_NULL);
    if (sink_) {
      GstAppSinkCallbacks none{};
      gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &none, nullptr, nullptr);
      sink_ = nullptr;
    }
    toBgr_.reset();
    toDisplay_.reset();
    gst_caps_replace(&inCaps_, nullptr);
    if (pool_) {
      gst_buffer_pool_set_active(pool_, FALSE);
      gst_object_unref(pool_);
      pool_ = nullptr;
    }
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    static_cast<GGrabber*>(self)->process(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  /// A converter kept while its input and output stay the same.
  struct Converter {
    /// Scaling method: the preview stretches to the box like a plain
    /// stretch blit (nearest pixel), which reads only the rows it shows.
    GstVideoResamplerMethod method = GST_VIDEO_RESAMPLER_METHOD_NEAREST;
    GstVideoInfo in{}, out{};
    GstVideoConverter* converter = nullptr;
    ~Converter() { reset(); }
    void reset() {
      if (converter) gst_video_converter_free(converter);
      converter = nullptr;
    }
    GstVideoConverter* get(const GstVideoInfo& from, const GstVideoInfo& target) {
      // A converter changes pixels only: the output keeps the input's timing.
      GstVideoInfo to = target;
      to.fps_n = from.fps_n;
      to.fps_d = from.fps_d;
      to.interlace_mode = from.interlace_mode;
      if (converter && gst_video_info_is_equal(&from, &in) && gst_video_info_is_equal(&to, &out)) return converter;
      reset();
      in = from;
      out = to;
      GstStructure* config = gst_structure_new(
          "config", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD, method,
          GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
          GST_VIDEO_DITHER_NONE, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
          GST_VIDEO_RESAMPLER_METHOD_LINEAR, nullptr);
      converter = gst_video_converter_new(&in, &out, config);
      return converter;
    }
  };

  /// A frame over memory of our own; a negative stride walks rows upwards,
  /// which is how the bottom-up buffer reads as a top-down picture.
  static GstVideoFrame frameOver(const GstVideoInfo& info, uint8_t* firstRow, int stride) {
    GstVideoFrame f{};
    f.info = info;
    f.info.stride[0] = stride;
    f.info.offset[0] = 0;
    f.data[0] = firstRow;
    return f;
  }

  static GstVideoInfo videoInfo(GstVideoFormat format, int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, width, height);
    return info;
  }

  void process(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps) return;
    // The caps stay the same from frame to frame: parse them once.
    if (caps != inCaps_) {
      gst_caps_replace(&inCaps_, nullptr);
      if (!gst_video_info_from_caps(&inInfo_, caps)) return;
      gst_caps_replace(&inCaps_, caps);
    }
    const GstVideoInfo& inInfo = inInfo_;
    ++frames_;
    const int w = GST_VIDEO_INFO_WIDTH(&inInfo), h = GST_VIDEO_INFO_HEIGHT(&inInfo);
    std::shared_ptr<GRenderer> renderer;
    {
      std::lock_guard lock(rendererMutex_);
      renderer = renderer_;
    }
    int boxW = 0, boxH = 0;
    const bool show = renderer && renderer->displaying() && renderer->shownSize(boxW, boxH);
    const double time = GST_BUFFER_PTS_IS_VALID(buffer) ? double(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0.0;

    GstVideoFrame in;
    if (!gst_video_frame_map(&in, &inInfo, buffer, GST_MAP_READ)) return;
    std::unique_lock lock(callbackMutex_);
    if (!callback_) {
      lock.unlock();
      if (show) display(*renderer, in, boxW, boxH);
      gst_video_frame_unmap(&in);
      return;
    }
    // Camera frame -> 24-bit BGR rows, bottom-up, padded to 4 bytes: one
    // vectorised pass for the common camera layouts, GStreamer's converter
    // for the rest.
    const int stride = bgrStride(w);
    const int size = stride * h;
    if (static_cast<int>(scratch_.size()) < size) scratch_.resize(size);
    CameraPicture picture;
    bool converted = describeCameraFrame(in, picture) && pixels_.toBottomUpBgr(picture, scratch_.data(), stride);
    if (!converted) converted = convertThroughBgrx(in, stride);
    gst_video_frame_unmap(&in);
    if (!converted) return;

    GSample s(scratch_.data(), size, w, h);
    callback_->sampleCB(time, s);
    lock.unlock();
    if (!show) return;
    // What the callback left is what is shown, at the size it set.
    const int ow = s.width(), oh = s.height(), ostride = bgrStride(ow);
    GstVideoInfo out = videoInfo(GST_VIDEO_FORMAT_BGRx, boxW, boxH);
    GstBuffer* target = nullptr;
    GstVideoFrame dst;
    if (!mapBoxBuffer(out, target, dst)) return;
    pixels_.stretchBgrToBgrx(scratch_.data() + static_cast<size_t>(oh - 1) * ostride, -ostride, ow, oh,
                             static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&dst, 0)),
                             GST_VIDEO_FRAME_PLANE_STRIDE(&dst, 0), boxW, boxH);
    gst_video_frame_unmap(&dst);
    renderer->push(target, out);
  }

  /// Any other camera layout: GStreamer's converter into BGRx (it is
  /// vectorised for 32-bit pixels only), then packed to 24 bits and flipped.
  bool convertThroughBgrx(const GstVideoFrame& in, int stride) {
    const int w = GST_VIDEO_INFO_WIDTH(&in.info), h = GST_VIDEO_INFO_HEIGHT(&in.info);
    GstVideoInfo bgrx = videoInfo(GST_VIDEO_FORMAT_BGRx, w, h);
    GstVideoConverter* toBgrx = toBgr_.get(in.info, bgrx);
    if (!toBgrx) return false;
    const int wideStride = GST_VIDEO_INFO_PLANE_STRIDE(&bgrx, 0);
    if (wide_.size() < GST_VIDEO_INFO_SIZE(&bgrx)) wide_.resize(GST_VIDEO_INFO_SIZE(&bgrx));
    GstVideoFrame wideFrame = frameOver(bgrx, wide_.data(), wideStride);
    gst_video_converter_frame(toBgrx, &in, &wideFrame);
    packBgrxRowsFlipped(wide_.data(), wideStride, scratch_.data(), stride, w, h);
    return true;
  }

  /// A buffer for one picture in the box, mapped for writing: from a pool
  /// of two kept while the box keeps its size. False when none could be had.
  bool mapBoxBuffer(const GstVideoInfo& out, GstBuffer*& target, GstVideoFrame& dst) {
    if (!pool_ || !gst_video_info_is_equal(&out, &poolInfo_)) {
      if (pool_) {
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
      }
      pool_ = gst_buffer_pool_new();
      GstStructure* config = gst_buffer_pool_get_config(pool_);
      GstCaps* caps = gst_video_info_to_caps(&out);
      gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&out)), 2, 0);
      gst_caps_unref(caps);
      gst_buffer_pool_set_config(pool_, config);
      gst_buffer_pool_set_active(pool_, TRUE);
      poolInfo_ = out;
    }
    target = nullptr;
    if (gst_buffer_pool_acquire_buffer(pool_, &target, nullptr) != GST_FLOW_OK || !target) return false;
    if (!gst_video_frame_map(&dst, &out, target, GST_MAP_WRITE)) {
      gst_buffer_unref(target);
      target = nullptr;
      return false;
    }
    return true;
  }

  /// Without a frame callback: scales and converts the camera frame into
  /// the box in the sink's format (one pass) and hands it to the renderer.
  void display(GRenderer& renderer, const GstVideoFrame& frame, int boxW, int boxH) {
    GstVideoInfo out = videoInfo(GST_VIDEO_FORMAT_BGRx, boxW, boxH);
    GstVideoConverter* conv = toDisplay_.get(frame.info, out);
    if (!conv) return;
    GstBuffer* target = nullptr;
    GstVideoFrame dst;
    if (!mapBoxBuffer(out, target, dst)) return;
    gst_video_converter_frame(conv, &frame, &dst);
    gst_video_frame_unmap(&dst);
    renderer.push(target, out);
  }

  FrameConverter pixels_;        // streaming thread only
  GstCaps* inCaps_ = nullptr;    // caps of the last frame and what they say
  GstVideoInfo inInfo_{};
  Converter toBgr_, toDisplay_;  // streaming thread only
  GstBufferPool* pool_ = nullptr;
  GstVideoInfo poolInfo_{};
  std::mutex callbackMutex_;
  SampleGrabberCallback* callback_ = nullptr;
  std::mutex rendererMutex_;
  std::shared_ptr<GRenderer> renderer_;
  GstElement* sink_ = nullptr;
  std::vector<uint8_t> scratch_;  // streaming thread only
  std::vector<uint8_t> wide_;
  std::atomic<uint64_t> frames_{0};
};

// ---- graph, events, control, window ------------------------------------------

struct EventState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<int, long>> events;
  WindowHandle window = 0;
  unsigned message = 0;
  long param = 0;
  std::string devicePath;  // node of the real camera in the graph

  void queue(int code) {
    WindowHandle w;
    unsigned msg;
    long p;
    {
      std::lock_guard lock(mutex);
      events.emplace_back(code, 0);
      w = window;
      msg = message;
      p = param;
    }
    cv.notify_all();
    if (!w) return;
    auto& x = XConnection::instance();
    x.run([&](Display* d) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = x.notifyAtom();
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(msg);
      ev.xclient.data.l[1] = p;
      ev.xclient.data.l[2] = code;
      XSendEvent(d, w, False, NoEventMask, &ev);
    });
  }
};

GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer data) {
  if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    auto& state = **static_cast<std::shared_ptr<EventState>*>(data);
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg, &err, &debug);
    bool notFound = err && err->domain == GST_RESOURCE_ERROR && err->code == GST_RESOURCE_ERROR_NOT_FOUND;
    bool gone = false;
    {
      std::lock_guard lock(state.mutex);
      if (!state.devicePath.empty()) gone = access(state.devicePath.c_str(), F_OK) != 0;
    }
    if (debug && std::strstr(debug, "No such device")) gone = true;
    state.queue(eventCodeForError(notFound, gone));
    if (err) g_error_free(err);
    g_free(debug);
  }
  return GST_BUS_DROP;  // nobody pops this bus; keep it empty
}

class GGraph : public Graph, public std::enable_shared_from_this<GGraph> {
 public:
  GGraph() : events_(std::make_shared<EventState>()) {
    pipeline_ = gst_pipeline_new(nullptr);
    gst_object_ref_sink(pipeline_);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, onBusMessage, new std::shared_ptr<EventState>(events_), [](gpointer p) {
      delete static_cast<std::shared_ptr<EventState>*>(p);
    });
    gst_object_unref(bus);
  }
  ~GGraph() override {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (auto& [name, f] : filters_) detach(*f);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
  }

  HResult addFilter(const std::shared_ptr<Filter>& filter, const std::string& name) override {
    auto f = std::dynamic_pointer_cast<GFilter>(filter);
    if (!f || f->graph) return kFail;
    f->graph = this;
    filters_.emplace_back(name, f);
    return kOk;
  }
  HResult removeFilter(const std::shared_ptr<Filter>& filter) override {
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](auto& e) { return e.second.get() == filter.get(); });
    if (it == filters_.end()) return kFail;
    auto f = it->second;
    filters_.erase(it);
    if (auto g = std::dynamic_pointer_cast<GGrabber>(f)) g->setRenderer(nullptr);
    detach(*f);
    return kOk;
  }
  HResult disconnect(const std::shared_ptr<Pin>& pin) override {
    auto p = std::dynamic_pointer_cast<GPin>(pin);
    if (!p) return kFail;
    p->disconnect();
    return kOk;
  }
  std::shared_ptr<MediaControl> queryMediaControl() override;
  std::shared_ptr<MediaEvents> queryMediaEvents() override;
  std::shared_ptr<VideoWindow> queryVideoWindow() override;

  bool contains(const std::shared_ptr<GFilter>& f) const {
    return std::any_of(filters_.begin(), filters_.end(), [&](auto& e) { return e.second == f; });
  }

  HResult connectPreview(const std::shared_ptr<GCaptureFilter>& source, const std::shared_ptr<GGrabber>& grabber,
                         const std::shared_ptr<GRenderer>& renderer) {
    if (!contains(source) || !contains(grabber) || !contains(renderer) || !source->video()) return kFail;
    if (source->pin("Preview")->connectedTo()) return kFail;
    if (!source->prepare()) return kFail;
    GstElement* src = source->element();
    GstElement* grab = grabber->element();
    for (auto* f : {static_cast<GFilter*>(source.get()), static_cast<GFilter*>(grabber.get())}) {
      if (!f->inPipeline) {
        gst_bin_add(GST_BIN(pipeline_), f->element());
        f->inPipeline = true;
      }
    }
    if (!gst_element_link(src, grab)) return kFail;
    source->pin("Preview")->connect(source->pin("Preview"), grabber->pin("In"));
    grabber->pin("Out")->connect(grabber->pin("Out"), renderer->pin("In"));
    grabber->setRenderer(renderer);
    renderer_ = renderer;
    {
      std::lock_guard lock(events_->mutex);
      events_->devicePath = source->device().devicePath;
    }
    return kOk;
  }

  std::shared_ptr<GRenderer> renderer() {
    for (auto& [name, f] : filters_)
      if (auto r = std::dynamic_pointer_cast<GRenderer>(f)) return r;
    return nullptr;
  }

  HResult setState(GstState state) {
    if (state == GST_STATE_PLAYING || state == GST_STATE_PAUSED) prepareRun();
    auto renderer = renderer_.lock();
    if (state == GST_STATE_NULL && renderer) renderer->setLive(false);
    GstStateChangeReturn r = gst_element_set_state(pipeline_, state);
    if (r == GST_STATE_CHANGE_FAILURE) {
      if (state != GST_STATE_NULL) gst_element_set_state(pipeline_, GST_STATE_NULL);
      return kFail;
    }
    if (renderer && state != GST_STATE_NULL) renderer->setLive(true);
    return kOk;
  }

  HResult getState(int timeoutMs, int& state) {
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    GstStateChangeReturn r = gst_element_get_state(pipeline_, &current, &pending,
                                                   static_cast<GstClockTime>(std::max(timeoutMs, 0)) * GST_MSECOND);
    if (r == GST_STATE_CHANGE_FAILURE) return kFail;
    GstState s = r == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING ? pending : current;
    state = s == GST_STATE_PLAYING ? 2 : s == GST_STATE_PAUSED ? 1 : 0;
    return r == GST_STATE_CHANGE_ASYNC ? kFalse : kOk;
  }

  std::shared_ptr<EventState> events() { return events_; }

 private:
  // Before the pipeline leaves NULL: each capture bin matches its current
  // format and the renderer has its display branch when it has a window.
  void prepareRun() {
    GstState current = GST_STATE_NULL;
    gst_element_get_state(pipeline_, &current, nullptr, 0);
    if (current != GST_STATE_NULL) return;
    for (auto& [name, f] : filters_) {
      if (auto c = std::dynamic_pointer_cast<GCaptureFilter>(f); c && c->inPipeline) c->prepare();
    }
    if (auto r = renderer_.lock(); r && contains(r) && !r->inPipeline) {
      GstElement* bin = r->element();
      if (GST_BIN_NUMCHILDREN(bin) > 0) {
        gst_bin_add(GST_BIN(pipeline_), bin);
        r->inPipeline = true;
      }
    }
  }

  void detach(GFilter& f) {
    f.graph = nullptr;
    if (!f.inPipeline) return;
    GstElement* e = f.element();
    gst_element_set_state(e, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), e);
    f.inPipeline = false;
    f.leftPipeline();
  }

  GstElement* pipeline_ = nullptr;
  std::vector<std::pair<std::string, std::shared_ptr<GFilter>>> filters_;
  std::weak_ptr<GRenderer> renderer_;
  std::shared_ptr<EventState> events_;
};

HResult GCaptureFilter::setFormat(const MediaType& type) {
  if (!device_->video) return type.major == MajorType::Audio ? kOk : kFail;
  std::lock_guard lock(formatMutex);
  auto& formats = device_->formats;
  auto it = std::find_if(formats.begin(), formats.end(), [&](const CameraFormat& f) {
    return f.type.subtype == type.subtype && f.type.width == type.width && f.type.height == type.height;
  });
  if (it == formats.end()) return kFail;
  const int index = static_cast<int>(it - formats.begin());
  if (index == device_->currentFormat) return kOk;
  // A running camera keeps its format until it is stopped.
  if (element_ && inPipeline) {
    GstState current = GST_STATE_NULL;
    gst_element_get_state(element_, &current, nullptr, 0);
    if (current > GST_STATE_READY) return kFail;
  }
  device_->currentFormat = index;
  return kOk;
}

HResult GGrabber::getConnectedMediaType(MediaType& type) {
  auto upstream = pin("In")->connectedTo();
  if (!upstream) return kFail;
  auto source = std::dynamic_pointer_cast<GCaptureFilter>(upstream->filter());
  if (!source) return kFail;
  type = source->currentType();
  type.subtype = kSubtypeRGB24;
  return kOk;
}

class GControl : public MediaControl {
 public:
  explicit GControl(std::shared_ptr<GGraph> g) : graph_(std::move(g)) {}
  HResult run() override { return graph_->setState(GST_STATE_PLAYING); }
  HResult pause() override { return graph_->setState(GST_STATE_PAUSED); }
  HResult stopWhenReady() override { return kOk; }
  HResult stop() override { return graph_->setState(GST_STATE_NULL); }
  HResult getState(int timeoutMs, int& state) override { return graph_->getState(timeoutMs, state); }

 private:
  std::shared_ptr<GGraph> graph_;
};

class GEvents : public MediaEvents {
 public:
  explicit GEvents(std::shared_ptr<EventState> s) : state_(std::move(s)) {}
  HResult setNotifyWindow(WindowHandle window, unsigned message, long param) override {
    std::lock_guard lock(state_->mutex);
    state_->window = window;
    state_->message = message;
    state_->param = param;
    return kOk;
  }
  HResult getEvent(int& code, long& p1, long& p2, int timeoutMs) override {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                             [&] { return !state_->events.empty(); }))
      return kFail;
    code = state_->events.front().first;
    p1 = state_->events.front().second;
    p2 = 0;
    state_->events.pop_front();
    return kOk;
  }
  HResult freeEventParams(int, long, long) override { return kOk; }

 private:
  std::shared_ptr<EventState> state_;
};

class GVideoWindow : public VideoWindow {
 public:
  explicit GVideoWindow(std::shared_ptr<GRenderer> r) : r_(std::move(r)) {}
  HResult putAutoShow(bool) override { return kOk; }
  HResult putWindowStateHidden() override { return kOk; }
  HResult putOwner(WindowHandle owner) override {
    r_->setOwner(owner);
    return kOk;
  }
  HResult putWindowStyle(long) override { return kOk; }
  HResult putLeft(int v) override { return update([&](int& l, int&, int&, int&) { l = v; }); }
  HResult putTop(int v) override { return update([&](int&, int& t, int&, int&) { t = v; }); }
  HResult putWidth(int v) override { return update([&](int&, int&, int& w, int&) { w = v; }); }
  HResult putHeight(int v) override { return update([&](int&, int&, int&, int& h) { h = v; }); }
  HResult putVisible(bool visible) override {
    r_->commit(visible);
    return kOk;
  }
  // The child window selects no input, so the server hands its mouse and
  // keyboard events to the caller's window.
  HResult putMessageDrain(WindowHandle) override { return kOk; }
  HResult setWindowPosition(int left, int top, int width, int height) override {
    r_->setGeometry(left, top, width, height);
    r_->commit(!r_->hidden());
    return kOk;
  }

 private:
  template <typename F>
  HResult update(F f) {
    int l, t, w, h;
    r_->geometry(l, t, w, h);
    f(l, t, w, h);
    if (w < 0 || h < 0) return kFail;
    r_->setGeometry(l, t, w, h);
    return kOk;
  }
  std::shared_ptr<GRenderer> r_;
};

std::shared_ptr<MediaControl> GGraph::queryMediaControl() { return std::make_shared<GControl>(shared_from_this()); }
std::shared_ptr<MediaEvents> GGraph::queryMediaEvents() { return std::make_shared<GEvents>(events_); }
std::shared_ptr<VideoWindow> GGraph::queryVideoWindow() {
  auto r = renderer();
  return r ? std::make_shared<GVideoWindow>(r) : nullptr;
}

// ---- builder, enumerator, monikers, platform ------------------------------------

class GBuilder : public CaptureGraphBuilder {
 public:
  HResult setFiltergraph(const std::shared_ptr<Graph>& graph) override {
    graph_ = std::dynamic_pointer_cast<GGraph>(graph);
    return graph_ ? kOk : kFail;
  }
  std::shared_ptr<StreamConfig> findStreamConfig(PinCategory, MajorType major,
                                                 const std::shared_ptr<Filter>& filter) override {
    auto capture = std::dynamic_pointer_cast<GCaptureFilter>(filter);
    if (!capture) return nullptr;
    // Cameras answer for video (they deliver no interleaved stream); microphones for audio.
    if (capture->video() != (major == MajorType::Video)) return nullptr;
    if (major != MajorType::Video && major != MajorType::Audio) return nullptr;
    return std::make_shared<GStreamConfig>(capture);
  }
  std::shared_ptr<VideoCompression> findVideoCompression(PinCategory, MajorType,
                                                         const std::shared_ptr<Filter>&) override {
    return nullptr;
  }
  HResult renderStream(PinCategory, MajorType major, const std::shared_ptr<Filter>& source,
                       const std::shared_ptr<Filter>& intermediate, const std::shared_ptr<Filter>& sink) override {
    if (major != MajorType::Video || !graph_) return kFail;
    auto src = std::dynamic_pointer_cast<GCaptureFilter>(source);
    auto grabber = std::dynamic_pointer_cast<GGrabber>(intermediate);
    auto renderer = std::dynamic_pointer_cast<GRenderer>(sink);
    if (!src || !grabber || !renderer) return kFail;
    return graph_->connectPreview(src, grabber, renderer);
  }
  void dropIntermediates(const std::shared_ptr<Filter>&) override {}

 private:
  std::shared_ptr<GGraph> graph_;
};

class GMoniker : public Moniker {
 public:
  explicit GMoniker(std::shared_ptr<DeviceInfo> d) : device_(std::move(d)) {}
  HResult readFriendlyName(std::string& name) override {
    name = device_->friendlyName;
    return kOk;
  }
  HResult getDisplayName(std::string& name) override {
    name = device_->displayName;
    return kOk;
  }
  std::shared_ptr<Filter> bindToObject() override {
    if (device_->isVirtual && isVanished(device_->virtualList, device_->virtualPosition)) return nullptr;
    if (!device_->isVirtual && device_->video && access(device_->devicePath.c_str(), F_OK) != 0) return nullptr;
    return std::make_shared<GCaptureFilter>(device_);
  }

 private:
  std::shared_ptr<DeviceInfo> device_;
};

class GEnumerator : public DeviceEnumerator {
 public:
  HResult createClassEnumerator(DeviceCategory category, std::vector<std::shared_ptr<Moniker>>& out) override {
    const bool virtualOnly = envText("ZQSCAN_VIRTUAL_ONLY") == "1";
    std::vector<std::shared_ptr<DeviceInfo>> found;
    if (category == DeviceCategory::VideoInput) {
      if (!virtualOnly) found = realCameras();
      const std::string list = envText("ZQSCAN_VIRTUAL_CAMERAS");
      int position = 0;
      for (auto& spec : parseVirtualCameraList(list)) {
        ++position;
        if (!isVanished(list, position)) found.push_back(virtualCamera(spec, list, position));
      }
    } else {
      if (!virtualOnly) found = realMicrophones();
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
    if (found.empty()) return kFalse;
    for (auto& d : found) out.push_back(std::make_shared<GMoniker>(d));
    return kOk;
  }
};

class GPlatform : public Platform {
 public:
  std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() override { return std::make_unique<GEnumerator>(); }
  std::shared_ptr<Graph> createGraph() override { return std::make_shared<GGraph>(); }
  std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() override { return std::make_unique<GBuilder>(); }
  std::shared_ptr<SampleGrabber> createSampleGrabber() override { return std::make_shared<GGrabber>(); }
  std::shared_ptr<Renderer> createRenderer() override { return std::make_shared<GRenderer>(); }
  bool windowClientSize(WindowHandle window, int& width, int& height) override {
    if (!window) return false;
    XWindowAttributes a{};
    Status st = 0;
    bool ok = XConnection::instance().run([&](Display* d) { st = XGetWindowAttributes(d, window, &a); });
    if (!ok || !st) return false;
    width = a.width;
    height = a.height;
    return true;
  }
};

// Without GStreamer: no devices.
class NoDevicePlatform : public Platform {
  class NoDevices : public DeviceEnumerator {
   public:
    HResult createClassEnumerator(DeviceCategory, std::vector<std::shared_ptr<Moniker>>&) override { return kFalse; }
  };

 public:
  std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() override { return std::make_unique<NoDevices>(); }
  std::shared_ptr<Graph> createGraph() override { return nullptr; }
  std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() override { return nullptr; }
  std::shared_ptr<SampleGrabber> createSampleGrabber() override { return nullptr; }
  std::shared_ptr<Renderer> createRenderer() override { return nullptr; }
  bool windowClientSize(WindowHandle, int&, int&) override { return false; }
};

}  // namespace
}  // namespace zq::media::gst

namespace zq::media {

std::shared_ptr<Platform> createDefaultPlatform() {
  GError* err = nullptr;
  if (!gst_init_check(nullptr, nullptr, &err)) {
    if (err) g_error_free(err);
    return std::make_shared<gst::NoDevicePlatform>();
  }
  return std::make_shared<gst::GPlatform>();
}

}  // namespace zq::media
