/*
 * Implements the capture graph builder over a GGraph, which setFiltergraph must store first; every
 * call except findStreamConfig fails or does nothing until it does. renderStream with an
 * intermediate filter links camera, grabber and renderer through the graph's preview connection.
 * Without one it hands the link to the graph's recording, where pin category and major type pick a
 * preview, capture or audio link. setOutputFileName puts the AVI mux and file writer into the
 * graph and the recording. controlStream then holds or releases the recording, and
 * dropIntermediates drops it.
 */
#include "platform/media/gstreamer/builder.h"

namespace zq::media::gst {

HResult GBuilder::setFiltergraph(const std::shared_ptr<Graph>& graph) {
  // The cast gives null for any graph that is not a GGraph, so a foreign graph clears any graph
  // stored before and the call reports kFail.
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
  // The config shares ownership of the capture filter, so format reads and changes go straight to
  // that filter.
  return std::make_shared<GStreamConfig>(capture);
}

HResult GBuilder::renderStream(PinCategory category, MajorType major, const std::shared_ptr<Filter>& source,
                               const std::shared_ptr<Filter>& intermediate, const std::shared_ptr<Filter>& sink) {
  if (!graph_) return kFail;
  // A null intermediate means a recording link; the preview path below needs all three filters
  // with their exact types.
  if (!intermediate) return renderRecording(category, major, source, sink);
  if (major != MajorType::Video) return kFail;
  auto src = std::dynamic_pointer_cast<GCaptureFilter>(source);
  auto grabber = std::dynamic_pointer_cast<GGrabber>(intermediate);
  auto renderer = std::dynamic_pointer_cast<GRenderer>(sink);
  if (!src || !grabber || !renderer) return kFail;
  return graph_->connectPreview(src, grabber, renderer);
}

// Recording: camera preview into the video window, camera capture into the
// compressor, microphone into the multiplexer; every filter in the graph.
HResult GBuilder::renderRecording(PinCategory category, MajorType major, const std::shared_ptr<Filter>& source,
                                  const std::shared_ptr<Filter>& sink) {
  auto src = std::dynamic_pointer_cast<GCaptureFilter>(source);
  auto dst = std::dynamic_pointer_cast<GFilter>(sink);
  // Both filters must already have been added to the graph, so callers add them before rendering.
  if (!src || !dst || !graph_->contains(src) || !graph_->contains(dst)) return kFail;
  if (major == MajorType::Video && category == PinCategory::Preview) {
    auto renderer = std::dynamic_pointer_cast<GRenderer>(dst);
    return renderer ? graph_->recording().renderPreview(src, renderer) : kFail;
  }
  if (major == MajorType::Video && category == PinCategory::Capture) {
    auto compressor = std::dynamic_pointer_cast<GCompressor>(dst);
    return compressor ? graph_->recording().renderCapture(src, compressor) : kFail;
  }
  if (major == MajorType::Audio && category == PinCategory::Capture) {
    auto mux = std::dynamic_pointer_cast<GAviMux>(dst);
    return mux ? graph_->recording().renderAudio(src, mux) : kFail;
  }
  // Any other pairing, such as audio preview or video with another category, is refused.
  return kFail;
}

HResult GBuilder::setOutputFileName(const std::string& path, std::shared_ptr<Filter>& mux,
                                    std::shared_ptr<Filter>& writer) {
  if (!graph_) return kFail;
  auto m = std::make_shared<GAviMux>();
  auto w = std::make_shared<GFileWriter>(path);
  if (!m->element() || !w->element()) return kFail;
  if (!succeeded(graph_->addFilter(m, "AVI Mux")) || !succeeded(graph_->addFilter(w, "File Writer"))) return kFail;
  graph_->recording().setOutput(m, w);
  // The out-parameters are written only after both filters joined the graph and the recording took
  // them.
  mux = m;
  writer = w;
  return kOk;
}

HResult GBuilder::controlStream(PinCategory, int64_t start, int64_t) {
  if (!graph_) return kFail;
  // A start of kStreamTimeNever holds the recording and any other start releases it; the category
  // and stop time are ignored.
  graph_->recording().hold(start == kStreamTimeNever);
  return kOk;
}

void GBuilder::dropIntermediates(const std::shared_ptr<Filter>&) {
  if (graph_) graph_->dropRecording();
}

}  // namespace zq::media::gst
