/*
 * Pins hand an accepted video format to their owning filter; the filter looks pins up by name and
 * releases its element.
 */
#include "platform/media/gstreamer/pins.h"

namespace zq::media::gst {

std::shared_ptr<Filter> GPin::filter() { return owner_->shared_from_this(); }

HResult GPin::receiveConnection(const std::shared_ptr<Pin>&, const MediaType& type) {
  if (type.major != MajorType::Video || type.width <= 0 || type.height <= 0) return kFail;
  return owner_->receiveFormat(type);
}

std::shared_ptr<GPin> GFilter::pin(const std::string& name) {
  for (auto& p : pins_)
    if (p->name() == name) return p;
  return nullptr;
}

void GFilter::releaseElement() {
  if (element_) {
    // Set to NULL before dropping our reference, as GStreamer requires before an element is freed.
    gst_element_set_state(element_, GST_STATE_NULL);
    gst_object_unref(element_);
    element_ = nullptr;
  }
}

}  // namespace zq::media::gst
