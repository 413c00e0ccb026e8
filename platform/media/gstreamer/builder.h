// The capture graph builder: stream configuration of a capture filter, the
// preview connection of a graph and the connections of a recording.
#pragma once

#include <memory>

#include "platform/media/gstreamer/graph.h"

namespace zq::media::gst {

// Every method except findStreamConfig and findVideoCompression needs setFiltergraph to have
// stored a GGraph first.
class GBuilder : public CaptureGraphBuilder {
 public:
  HResult setFiltergraph(const std::shared_ptr<Graph>& graph) override;
  std::shared_ptr<StreamConfig> findStreamConfig(PinCategory, MajorType major,
                                                 const std::shared_ptr<Filter>& filter) override;
  // No compression interface is offered for any pin, type or filter.
  std::shared_ptr<VideoCompression> findVideoCompression(PinCategory, MajorType,
                                                         const std::shared_ptr<Filter>&) override {
    return nullptr;
  }
  HResult renderStream(PinCategory, MajorType major, const std::shared_ptr<Filter>& source,
                       const std::shared_ptr<Filter>& intermediate, const std::shared_ptr<Filter>& sink) override;
  void dropIntermediates(const std::shared_ptr<Filter>&) override;
  // On success mux and writer receive the newly added filters.
  HResult setOutputFileName(const std::string& path, std::shared_ptr<Filter>& mux,
                            std::shared_ptr<Filter>& writer) override;
  HResult controlStream(PinCategory category, int64_t start, int64_t stop) override;

 private:
  // Picks the recording link from category and major type.
  HResult renderRecording(PinCategory category, MajorType major, const std::shared_ptr<Filter>& source,
                          const std::shared_ptr<Filter>& sink);
  // Null until setFiltergraph is given a GGraph.
  std::shared_ptr<GGraph> graph_;
};

}  // namespace zq::media::gst
