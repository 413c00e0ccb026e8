/*
 * Small builders for the backend's GStreamer setup: a filled-in video media type, an environment
 * lookup, a caller-owned bin, a chain added to a bin and linked in order, and a capsfilter built
 * from a caps string.
 */
#include "platform/media/gstreamer/gst_elements.h"

#include <algorithm>
#include <cstdlib>

namespace zq::media::gst {

MediaType videoType(uint32_t subtype, int w, int h, int64_t interval) {
  MediaType t;
  t.major = MajorType::Video;
  t.subtype = subtype;
  t.hasFormat = true;
  t.width = w;
  t.height = h;
  t.frameInterval = interval;
  return t;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

GstElement* newBin(const char* name) {
  GstElement* bin = gst_bin_new(name);
  gst_object_ref_sink(bin);
  return bin;
}

GstElement* addAndLink(GstElement* bin, std::initializer_list<GstElement*> chain) {
  bool complete = std::none_of(chain.begin(), chain.end(), [](GstElement* e) { return e == nullptr; });
  GstElement* prev = nullptr;
  for (GstElement* e : chain) {
    if (!e) continue;
    gst_bin_add(GST_BIN(bin), e);
    // Null entries are skipped, but the rest still join the bin. After a null entry or a failed
    // link nothing more is linked, so {a, nullptr, c} adds a and c and returns null.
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

}  // namespace zq::media::gst
