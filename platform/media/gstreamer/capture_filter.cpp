/*
 * Wraps one camera or microphone as a GStreamer bin whose inside is built on demand. element()
 * creates the empty bin, and prepare() fills it for the device's current format. It rebuilds only
 * when that format changed or a virtual camera's failure probe fired. setFormat selects a format
 * by subtype and size and refuses to switch a camera that is paused or playing; currentType,
 * setFormat and prepare serialize on formatMutex. GStreamConfig exposes the camera's format list,
 * or a single audio type for a microphone, through the stream config interface.
 */
#include "platform/media/gstreamer/capture_filter.h"

#include <unistd.h>

#include <algorithm>

#include "platform/media/gstreamer/gst_elements.h"

namespace zq::media::gst {

GCaptureFilter::GCaptureFilter(std::shared_ptr<DeviceInfo> device) : device_(std::move(device)) {
  addPin(PinDirection::Output, "Capture");
  // Only cameras get a Preview pin; microphones offer just Capture.
  if (device_->video) addPin(PinDirection::Output, "Preview");
  // The balance values are shared with VirtualControls and handed to the virtual source builder,
  // so both work on one object.
  balance_ = std::make_shared<BalanceValues>();
}

GCaptureFilter::~GCaptureFilter() {
  releaseElement();
  delete probe_;
}

MediaType GCaptureFilter::currentType() {
  std::lock_guard lock(formatMutex);
  if (!device_->video) {
    MediaType t;
    t.major = MajorType::Audio;
    return t;
  }
  return device_->formats[device_->currentFormat].type;
}

HResult GCaptureFilter::setFormat(const MediaType& type) {
  // A microphone has one fixed type: any audio type is accepted without change, anything else
  // refused.
  if (!device_->video) return type.major == MajorType::Audio ? kOk : kFail;
  std::lock_guard lock(formatMutex);
  auto& formats = device_->formats;
  // Frame interval is not compared; the first format with matching subtype, width and height wins.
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
    // A zero timeout reads the state without waiting; PAUSED or PLAYING counts as running.
    if (current > GST_STATE_READY) return kFail;
  }
  device_->currentFormat = index;
  return kOk;
}

GstElement* GCaptureFilter::element() {
  if (!element_) element_ = newBin(device_->video ? "video-capture" : "audio-capture");
  return element_;
}

bool GCaptureFilter::prepare() {
  std::lock_guard lock(formatMutex);
  // A virtual camera that posted its failure is built anew, as a camera
  // plugged in again starts from its first frame.
  const bool failed = probe_ && probe_->done;
  // The rebuild is skipped when the bin already holds the current format and no failure was
  // posted.
  if (built_ && builtFormat_ == device_->currentFormat && !failed) return true;
  GstElement* bin = element();
  // Empty the bin, keeping its ghost pad.
  GstPad* ghost = gst_element_get_static_pad(bin, "src");
  // Detaching the ghost pad first keeps it alive while the element it pointed into is removed.
  if (ghost) gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), nullptr);
  {
    std::lock_guard blk(balance_->mutex);
    // Cleared under the balance lock before the old children go, as the rebuilt bin supplies its
    // own.
    balance_->balance = nullptr;
  }
  // Each child is set to NULL before removal; the loop re-reads the list head because removal
  // shortens it.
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
  // The first build creates the ghost pad; later builds retarget the same pad, so the bin's src
  // pad stays the one peers linked to.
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

bool GCaptureFilter::present() const {
  if (device_->isVirtual) return virtualCameraPresent(device_->spec, device_->virtualList, device_->virtualPosition);
  // Microphones and cameras with no device path count as present; otherwise the node file must
  // exist.
  return !device_->video || device_->devicePath.empty() || access(device_->devicePath.c_str(), F_OK) == 0;
}

std::shared_ptr<CameraControls> GCaptureFilter::queryCameraControls() {
  if (!device_->video) return nullptr;
  if (!device_->isVirtual) return createV4l2Controls(device_->devicePath);
  return std::make_shared<VirtualControls>(balance_);
}

GstElement* GCaptureFilter::buildVideo(GstElement* bin) {
  const CameraFormat& fmt = device_->formats[device_->currentFormat];
  GstElement* last;
  if (device_->isVirtual) {
    last = buildVirtualSource(bin, *device_, fmt, *balance_, probe_);
  } else {
    GstElement* src = make("v4l2src");
    if (src) g_object_set(src, "device", device_->devicePath.c_str(), nullptr);
    GstElement* caps = capsFilter(fmt.caps);
    last = addAndLink(bin, {src, caps});
  }
  if (!last) return nullptr;
  // MJPG frames are decoded inside the bin, so MJPG cameras also yield raw video at the src pad.
  if (fmt.type.subtype == kSubtypeMJPG) {
    GstElement* dec = make("jpegdec");
    if (!dec) return nullptr;
    gst_bin_add(GST_BIN(bin), dec);
    if (!gst_element_link(last, dec)) return nullptr;
    last = dec;
  }
  return last;
}

GstElement* GCaptureFilter::buildAudio(GstElement* bin) {
  // A microphone with a GstDevice uses the element the device creates; without one a live
  // audiotestsrc is used.
  GstElement* src = device_->device ? gst_device_create_element(device_->device, nullptr) : make("audiotestsrc");
  if (!src) return nullptr;
  if (!device_->device) g_object_set(src, "is-live", TRUE, "wave", 4 /* silence */, nullptr);
  gst_bin_add(GST_BIN(bin), src);
  return src;
}

HResult GStreamConfig::getFormat(MediaType& type) {
  type = filter_->currentType();
  return kOk;
}

HResult GStreamConfig::getNumberOfCapabilities(int& count) {
  // One capability for a microphone, matching getStreamCaps, which accepts only index 0 then.
  count = filter_->video() ? static_cast<int>(filter_->formats().size()) : 1;
  return kOk;
}

HResult GStreamConfig::getStreamCaps(int index, StreamCaps& caps) {
  if (!filter_->video()) {
    if (index != 0) return kFail;
    caps.type = filter_->currentType();
    return kOk;
  }
  if (index < 0 || index >= static_cast<int>(filter_->formats().size())) return kFail;
  caps.type = filter_->formats()[index].type;
  return kOk;
}

}  // namespace zq::media::gst
