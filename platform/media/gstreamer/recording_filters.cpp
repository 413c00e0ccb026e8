#include "platform/media/gstreamer/recording_filters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/media/gstreamer/gst_elements.h"

namespace zq::media::gst {
namespace {

class GCompressorMoniker : public Moniker {
 public:
  explicit GCompressorMoniker(std::string name) : name_(std::move(name)) {}
  HResult readFriendlyName(std::string& name) override {
    name = name_;
    return kOk;
  }
  HResult getDisplayName(std::string& name) override {
    name = "@device:sw:gstreamer\\" + name_;
    return kOk;
  }
  std::shared_ptr<Filter> bindToObject() override {
    GstElementFactory* f = gst_element_factory_find(name_.c_str());
    if (!f) return nullptr;
    gst_object_unref(f);
    return std::make_shared<GCompressor>(name_);
  }

 private:
  std::string name_;
};

GstPad* staticPad(GstElement* e, const char* name) { return gst_element_get_static_pad(e, name); }

void addGhost(GstElement* bin, GstElement* inner, const char* innerPad, const char* name) {
  GstPad* pad = staticPad(inner, innerPad);
  gst_element_add_pad(bin, gst_ghost_pad_new(name, pad));
  gst_object_unref(pad);
}


}  // namespace

std::vector<std::string> h264EncoderNames() {
  std::vector<std::string> names;
  for (const char* name : {"x264enc", "vah264enc", "vaapih264enc", "v4l2h264enc", "openh264enc"}) {
    if (GstElementFactory* f = gst_element_factory_find(name)) {
      names.emplace_back(name);
      gst_object_unref(f);
    }
  }
  GList* encoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
  GstCaps* h264 = gst_caps_from_string("video/x-h264");
  GList* matching = gst_element_factory_list_filter(encoders, h264, GST_PAD_SRC, FALSE);
  for (GList* l = matching; l; l = l->next) {
    std::string name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(l->data));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  gst_plugin_feature_list_free(matching);
  gst_plugin_feature_list_free(encoders);
  gst_caps_unref(h264);
  return names;
}

std::vector<std::shared_ptr<Moniker>> compressorMonikers() {
  std::vector<std::shared_ptr<Moniker>> out;
  for (auto& name : h264EncoderNames()) out.push_back(std::make_shared<GCompressorMoniker>(name));
  return out;
}

// ---- filters -----------------------------------------------------------

GCompressor::GCompressor(std::string encoder) : encoder_(std::move(encoder)) {
  addPin(PinDirection::Input, "In");
  addPin(PinDirection::Output, "Out");
}

GstElement* GCompressor::element() {
  if (element_) return element_;
  element_ = newBin("video-compress");
  GstElement* queue = make("queue", "entry");
  // Constant frame rate in the file: AVI has no time stamps, so a frame the
  // camera missed is repeated and the picture keeps pace with the sound.
  GstElement* rate = make("videorate");
  GstElement* convert = make("videoconvert");
  // 4:2:0, the layout every H.264 player decodes.
  GstElement* i420 = capsFilter("video/x-raw,format=I420");
  GstElement* encoder = make(encoder_.c_str());
  GstElement* parse = make("h264parse");
  if (queue) g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", GST_SECOND, nullptr);
  // The recording branch stamps the frames in file time from zero, as it
  // does the sound: a first frame a little after zero is repeated back to it.
  if (rate) g_object_set(rate, "skip-to-first", FALSE, nullptr);
  if (encoder && encoder_ == "x264enc") {
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "superfast");
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
    g_object_set(encoder, "quantizer", 23u, "key-int-max", 60u, nullptr);
  }
  // The recording branch decides at the queue's entry which frames go into
  // the file: a frame let in is a frame in the file, even when the encoder
  // is behind at the stop.
  GstElement* last = parse ? addAndLink(element_, {queue, rate, convert, i420, encoder, parse})
                           : addAndLink(element_, {queue, rate, convert, i420, encoder});
  if (!last) return element_;  // no pads: connecting it fails
  addGhost(element_, queue, "sink", "sink");
  addGhost(element_, last, "src", "src");
  return element_;
}

GstElement* GCompressor::entry() {
  GstElement* v = gst_bin_get_by_name(GST_BIN(element()), "entry");
  if (v) gst_object_unref(v);  // owned by the bin
  return v;
}

GAviMux::GAviMux() {
  addPin(PinDirection::Input, "In0");
  addPin(PinDirection::Input, "In1");
  addPin(PinDirection::Output, "Out");
}

GstElement* GAviMux::element() {
  if (!element_) {
    element_ = make("avimux");
    if (element_) gst_object_ref_sink(element_);
  }
  return element_;
}

GFileWriter::GFileWriter(std::string path) : path_(std::move(path)) { addPin(PinDirection::Input, "In"); }

GFileWriter::~GFileWriter() {
  releaseElement();
  close();
}

GstElement* GFileWriter::element() {
  if (!element_) {
    element_ = make("fdsink");
    if (element_) {
      gst_object_ref_sink(element_);
      g_object_set(element_, "sync", FALSE, "async", FALSE, nullptr);
    }
  }
  return element_;
}

bool GFileWriter::open() {
  close();
  // O_EXCL with O_NOFOLLOW: whatever sits at the name (a link someone
  // planted, a file left over) is removed, never written through.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_ = ::open(path_.c_str(), flags, 0600);
  if (fd_ < 0 && errno == EEXIST && ::unlink(path_.c_str()) == 0) fd_ = ::open(path_.c_str(), flags, 0600);
  if (fd_ < 0 || !element()) return false;
  g_object_set(element_, "fd", fd_, nullptr);
  return true;
}

void GFileWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zq::media::gst
