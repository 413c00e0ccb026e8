// The capture graph: one pipeline per graph, its filters, the preview
// connection (capture bin ! grabber; renderer's display branch) and its
// state; and the media control that runs, pauses and stops it.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/gstreamer/capture_filter.h"
#include "platform/media/gstreamer/grabber.h"
#include "platform/media/gstreamer/graph_events.h"
#include "platform/media/gstreamer/recording_branch.h"
#include "platform/media/gstreamer/renderer.h"

namespace zq::media::gst {

// A graph owns its pipeline and filter list, and the wrappers handed out by the query methods
// share its state: GControl holds the graph itself, GEvents holds only the event state.
class GGraph : public Graph, public std::enable_shared_from_this<GGraph> {
 public:
  GGraph();
  ~GGraph() override;

  HResult addFilter(const std::shared_ptr<Filter>& filter, const std::string& name) override;
  HResult removeFilter(const std::shared_ptr<Filter>& filter) override;
  HResult disconnect(const std::shared_ptr<Pin>& pin) override;
  std::shared_ptr<MediaControl> queryMediaControl() override;
  std::shared_ptr<MediaEvents> queryMediaEvents() override;
  std::shared_ptr<VideoWindow> queryVideoWindow() override;

  bool contains(const std::shared_ptr<GFilter>& f) const;

  HResult connectPreview(const std::shared_ptr<GCaptureFilter>& source, const std::shared_ptr<GGrabber>& grabber,
                         const std::shared_ptr<GRenderer>& renderer);

  std::shared_ptr<GRenderer> renderer();

  HResult setState(GstState state);
  HResult getState(int timeoutMs, int& state);

  std::shared_ptr<EventState> events() { return events_; }

  // Recording (recording_branch.cpp): the branch, created on first use and
  // dropped with the builder's intermediates.
  RecordingBranch& recording();
  void dropRecording();
  HResult connect(const std::shared_ptr<Pin>& out, const std::shared_ptr<Pin>& in) override;

 private:
  bool prepareRun();
  void detach(GFilter& f);

  GstElement* pipeline_ = nullptr;
  // Kept in the order added; names are not checked for uniqueness, and lookups go by filter
  // pointer.
  std::vector<std::pair<std::string, std::shared_ptr<GFilter>>> filters_;
  // The renderer connected by connectPreview, held weakly so that a renderer removed from the
  // graph is not kept alive by it.
  std::weak_ptr<GRenderer> renderer_;
  // Shared with the bus sync handler and every GEvents, so it can outlive the graph.
  std::shared_ptr<EventState> events_;
  // Null until recording() first creates it; while set, setState and getState consult it before
  // the pipeline.
  std::unique_ptr<RecordingBranch> recording_;
};

// Holds the graph strongly, so the graph lives as long as any control handed out. stopWhenReady
// does nothing and returns kOk.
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

}  // namespace zq::media::gst
