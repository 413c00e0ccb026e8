// Small helpers for building GStreamer element chains inside the backend.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/media/media_platform.h"

namespace zq::media::gst {

struct GstUnref {
  void operator()(gpointer p) const {
    if (p) gst_object_unref(p);
  }
};

inline GstElement* make(const char* factory, const char* name = nullptr) {
  return gst_element_factory_make(factory, name);
}

/// A video media type of `subtype` at w x h; the interval in 100 ns units.
MediaType videoType(uint32_t subtype, int w, int h, int64_t interval = 333333);

/// The value of an environment variable, empty when unset.
std::string envText(const char* name);

/// A new bin whose floating reference is sunk: the caller owns it.
GstElement* newBin(const char* name);

/// Adds a chain of new elements to `bin` and links it; returns its last
/// element, null when an element is missing or a link fails.
GstElement* addAndLink(GstElement* bin, std::initializer_list<GstElement*> chain);

/// A capsfilter with the caps of `caps`; null when the element is missing.
GstElement* capsFilter(const std::string& caps);

}  // namespace zq::media::gst
