#include "platform/media/gstreamer/builder.h"

namespace zq::media::gst {

HResult GBuilder::setFiltergraph(const std::shared_ptr<Graph>& graph) {
  graph_ = std::dynamic_pointer_cast<GGraph>(graph);
  return graph_ ? kOk : kFail;
}

std::shared_ptr<StreamConfig> GBuilder::findStreamConfig(PinCategory, MajorType major,
                                                         const std::shared_ptr<Filter>& filter) {
  auto capture = std::dynamic_pointer_cast<GCaptureFilter>(filter);
  if (!capture) return nullptr;
  // Cameras answer for video (they deliver no interleaved stream); microphones for audio.
  if (capture->video() != (major == MajorType::Video)) return nullptr;
  if (major != MajorType::Video && major != MajorType::Audio) return nullptr;
  return std::make_shared<GStreamConfig>(capture);
}

HResult GBuilder::renderStream(PinCategory, MajorType major, const std::shared_ptr<Filter>& source,
                               const std::shared_ptr<Filter>& intermediate, const std::shared_ptr<Filter>& sink) {
  if (major != MajorType::Video || !graph_) return kFail;
  auto src = std::dynamic_pointer_cast<GCaptureFilter>(source);
  auto grabber = std::dynamic_pointer_cast<GGrabber>(intermediate);
  auto renderer = std::dynamic_pointer_cast<GRenderer>(sink);
  if (!src || !grabber || !renderer) return kFail;
  return graph_->connectPreview(src, grabber, renderer);
}

}  // namespace zq::media::gst
