/*
 * Runs one GStreamer pipeline per graph and keeps the graph's filters as name/filter pairs. A
 * filter's element joins the pipeline bin only when connectPreview links capture to grabber, or,
 * for the renderer, when prepareRun finds its bin has children. The bus sync handler gets its own
 * heap-held copy of the shared event state, so pipeline errors land in the same EventState that
 * GEvents objects read. setState lets a recording take pause and run first, prepares capture bins
 * and the renderer before the pipeline leaves NULL, and switches the renderer's live flag around
 * each change.
 */
#include "platform/media/gstreamer/graph.h"

#include <algorithm>

#include "platform/media/gstreamer/tsan_handoff.h"
#include "platform/media/gstreamer/video_window.h"

namespace zq::media::gst {

GGraph::GGraph() : events_(std::make_shared<EventState>()) {
  pipeline_ = gst_pipeline_new(nullptr);
  // gst_pipeline_new returns a floating reference; sinking it makes the graph its owner, so the
  // single unref in the destructor balances it.
  gst_object_ref_sink(pipeline_);
  GstBus* bus = gst_element_get_bus(pipeline_);
  // The handler holds its own shared_ptr, so the event state stays valid for as long as the bus
  // keeps the handler, even after the graph is gone. The destroy notify below deletes this copy,
  // and publishToStreaming pairs with receiveFromStreaming in onBusMessage.
  auto* handlerState = new std::shared_ptr<EventState>(events_);
  publishToStreaming(handlerState);
  gst_bus_set_sync_handler(bus, onBusMessage, handlerState, [](gpointer p) {
    delete static_cast<std::shared_ptr<EventState>*>(p);
  });
  gst_object_unref(bus);
}

// Order matters here. The recording's file is finished while the pipeline still runs, and the
// pipeline reaches NULL before any filter is detached. The sync handler is replaced with none
// before the last unref, which releases the handler's copy of the event state.
GGraph::~GGraph() {
  if (recording_) recording_->finish();
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  recording_.reset();
  for (auto& [name, f] : filters_) detach(*f);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline_);
}

HResult GGraph::addFilter(const std::shared_ptr<Filter>& filter, const std::string& name) {
  auto f = std::dynamic_pointer_cast<GFilter>(filter);
  // Fails for a filter that is not a GFilter and for one already attached to a graph (its graph is
  // set). Duplicate names are accepted.
  if (!f || f->graph) return kFail;
  f->graph = this;
  filters_.emplace_back(name, f);
  return kOk;
}

HResult GGraph::removeFilter(const std::shared_ptr<Filter>& filter) {
  auto it = std::find_if(filters_.begin(), filters_.end(), [&](auto& e) { return e.second.get() == filter.get(); });
  if (it == filters_.end()) return kFail;
  auto f = it->second;
  filters_.erase(it);
  // The grabber drops its renderer before detaching, so its streaming thread stops handing frames
  // to a renderer that is leaving the graph.
  if (auto g = std::dynamic_pointer_cast<GGrabber>(f)) g->setRenderer(nullptr);
  detach(*f);
  return kOk;
}

HResult GGraph::disconnect(const std::shared_ptr<Pin>& pin) {
  auto p = std::dynamic_pointer_cast<GPin>(pin);
  if (!p) return kFail;
  p->disconnect();
  return kOk;
}

bool GGraph::contains(const std::shared_ptr<GFilter>& f) const {
  return std::any_of(filters_.begin(), filters_.end(), [&](auto& e) { return e.second == f; });
}

// All three filters must belong to this graph, the source must have video, its Preview pin must be
// free, and prepare must succeed. Only source and grabber join the bin here, and inPipeline stops
// a second add. The renderer's bin is added later by prepareRun.
HResult GGraph::connectPreview(const std::shared_ptr<GCaptureFilter>& source,
                               const std::shared_ptr<GGrabber>& grabber,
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
    // The callback holds the renderer weakly, because the event state can outlive both graph and
    // renderer through the bus handler and GEvents.
    events_->onStreamEnded = [weak = std::weak_ptr<GRenderer>(renderer)] {
      if (auto r = weak.lock()) r->blank();
    };
  }
  return kOk;
}

std::shared_ptr<GRenderer> GGraph::renderer() {
  for (auto& [name, f] : filters_)
    if (auto r = std::dynamic_pointer_cast<GRenderer>(f)) return r;
  return nullptr;
}

// Returns kOk without touching the pipeline when a running recording accepts the pause or resume.
// For example, pause while recording calls recording_->pause(true) and the pipeline stays PLAYING.
HResult GGraph::setState(GstState state) {
  // While a recording runs, pause and run act on its file: the pipeline
  // keeps running, so the preview goes on and both streams are cut at the
  // same moment of the clock.
  if (state != GST_STATE_NULL && recording_ && recording_->pause(state == GST_STATE_PAUSED)) return kOk;
  if ((state == GST_STATE_PLAYING || state == GST_STATE_PAUSED) && !prepareRun()) return kFail;
  // A recording's file is finished before the pipeline stops.
  if (state == GST_STATE_NULL && recording_) recording_->finish();
  auto renderer = renderer_.lock();
  if (state == GST_STATE_NULL && renderer) renderer->setLive(false);
  GstStateChangeReturn r = gst_element_set_state(pipeline_, state);
  // A failed start or pause drops the pipeline back to NULL rather than leaving it partly changed.
  if (r == GST_STATE_CHANGE_FAILURE) {
    if (state != GST_STATE_NULL) gst_element_set_state(pipeline_, GST_STATE_NULL);
    return kFail;
  }
  if (renderer && state != GST_STATE_NULL) renderer->setLive(true);
  if (state == GST_STATE_NULL && recording_) recording_->stopped();
  return kOk;
}

// Maps the state to 0 (stopped), 1 (paused) or 2 (running), reporting the pending state while an
// async change is underway; kFalse means it has not settled. A negative timeout becomes 0, which
// means no wait. A PLAYING pipeline whose recording is paused reads as 1.
HResult GGraph::getState(int timeoutMs, int& state) {
  GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
  GstStateChangeReturn r = gst_element_get_state(pipeline_, &current, &pending,
                                                 static_cast<GstClockTime>(std::max(timeoutMs, 0)) * GST_MSECOND);
  if (r == GST_STATE_CHANGE_FAILURE) return kFail;
  GstState s = r == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING ? pending : current;
  state = s == GST_STATE_PLAYING ? 2 : s == GST_STATE_PAUSED ? 1 : 0;
  if (state == 2 && recording_ && recording_->paused()) state = 1;
  return r == GST_STATE_CHANGE_ASYNC ? kFalse : kOk;
}

// Before the pipeline leaves NULL: each capture bin matches its current
// format and the renderer has its display branch when it has a window.
bool GGraph::prepareRun() {
  GstState current = GST_STATE_NULL;
  gst_element_get_state(pipeline_, &current, nullptr, 0);
  // Preparation happens only on the way out of NULL; PAUSED to PLAYING skips it.
  if (current != GST_STATE_NULL) return true;
  for (auto& [name, f] : filters_) {
    if (auto c = std::dynamic_pointer_cast<GCaptureFilter>(f); c && c->inPipeline) {
      if (!c->present()) return false;  // unplugged: nothing to open
      c->prepare();
    }
  }
  // The renderer's bin has children only once its display branch exists, so a renderer with no
  // window stays out of the pipeline.
  if (auto r = renderer_.lock(); r && contains(r) && !r->inPipeline) {
    GstElement* bin = r->element();
    if (GST_BIN_NUMCHILDREN(bin) > 0) {
      gst_bin_add(GST_BIN(pipeline_), bin);
      r->inPipeline = true;
    }
  }
  return !recording_ || recording_->prepare();
}

// The graph pointer is always cleared. The element is set to NULL before it leaves the bin, so no
// streaming thread is still running inside it.
void GGraph::detach(GFilter& f) {
  f.graph = nullptr;
  if (!f.inPipeline) return;
  GstElement* e = f.element();
  gst_element_set_state(e, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline_), e);
  f.inPipeline = false;
  f.leftPipeline();
}

// Each query builds a new wrapper. GControl keeps the graph alive, and shared_from_this requires
// the graph to be owned by a shared_ptr. queryVideoWindow returns null when no renderer was added.
std::shared_ptr<MediaControl> GGraph::queryMediaControl() { return std::make_shared<GControl>(shared_from_this()); }
std::shared_ptr<MediaEvents> GGraph::queryMediaEvents() { return std::make_shared<GEvents>(events_); }
std::shared_ptr<VideoWindow> GGraph::queryVideoWindow() {
  auto r = renderer();
  return r ? std::make_shared<GVideoWindow>(r) : nullptr;
}

}  // namespace zq::media::gst
