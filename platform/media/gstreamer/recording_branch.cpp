#include "platform/media/gstreamer/recording_branch.h"

#include <gst/video/videooverlay.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/media/gstreamer/gst_elements.h"
#include "platform/media/gstreamer/graph.h"

namespace zq::media::gst {
namespace {

// How long stopping waits for the end of the file to reach the writer. The
// encoder has no look-ahead (zero latency), so this is the muxer's index
// write; the bound only keeps a wedged pipeline from hanging the counter.
constexpr auto kFinishTimeout = std::chrono::seconds(10);
// How long the start waits for the camera's first frame.
constexpr auto kStartTimeout = std::chrono::seconds(3);

GstPad* staticPad(GstElement* e, const char* name) { return gst_element_get_static_pad(e, name); }

bool linkPads(GstPad* src, GstPad* sink) {
  bool ok = src && sink && GST_PAD_LINK_SUCCESSFUL(gst_pad_link(src, sink));
  if (src) gst_object_unref(src);
  if (sink) gst_object_unref(sink);
  return ok;
}

}  // namespace

// ---- the branch ---------------------------------------------------------

RecordingBranch::~RecordingBranch() {
  // The microphone is in the pipeline only for the recording: unlinked, it
  // would stop the next preview with a not-linked error.
  if (auto mic = microphone_.lock(); mic && mic->inPipeline) {
    gst_element_set_state(mic->element(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), mic->element());
    mic->inPipeline = false;
  }
  for (GstElement* e : own_) {
    gst_element_set_state(e, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), e);
    gst_object_unref(e);
  }
}

bool RecordingBranch::addToPipeline(GFilter& filter) {
  GstElement* e = filter.element();
  if (!e) return false;
  if (!filter.inPipeline) {
    gst_bin_add(GST_BIN(pipeline_), e);
    filter.inPipeline = true;
  }
  return true;
}

GstElement* RecordingBranch::add(GstElement* element) {
  if (!element) return nullptr;
  gst_bin_add(GST_BIN(pipeline_), element);
  own_.push_back(GST_ELEMENT(gst_object_ref(element)));
  return element;
}

bool RecordingBranch::ensureTee(const std::shared_ptr<GCaptureFilter>& camera) {
  if (tee_) return true;
  if (!camera->video() || !camera->prepare() || !addToPipeline(*camera)) return false;
  tee_ = add(make("tee"));
  if (!tee_) return false;
  g_object_set(tee_, "allow-not-linked", TRUE, nullptr);
  return gst_element_link(camera->element(), tee_);
}

HResult RecordingBranch::renderPreview(const std::shared_ptr<GCaptureFilter>& camera,
                                       const std::shared_ptr<GRenderer>& renderer) {
  if (previewQueue_ || !ensureTee(camera)) return kFail;
  previewQueue_ = add(make("queue"));
  if (!previewQueue_) return kFail;
  // The window shows the latest frame; it never holds the file back.
  gst_util_set_object_arg(G_OBJECT(previewQueue_), "leaky", "downstream");
  g_object_set(previewQueue_, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
  if (!gst_element_link(tee_, previewQueue_)) return kFail;
  renderer_ = renderer;
  camera->pin("Preview")->connect(camera->pin("Preview"), renderer->pin("In"));
  return kOk;
}

void RecordingBranch::buildPreviewDisplay() {
  if (!previewQueue_ || !display_.empty()) return;
  auto renderer = renderer_.lock();
  int left = 0, top = 0, width = 0, height = 0;
  if (renderer) renderer->geometry(left, top, width, height);
  const unsigned long window = renderer ? renderer->window() : 0;
  GstElement* first = nullptr;
  if (window && width > 0 && height > 0) {
    // ximagesink draws at the frame's size: scale to the picture box.
    GstElement* convert = add(make("videoconvert"));
    GstElement* scale = add(make("videoscale"));
    GstElement* box = add(capsFilter("video/x-raw,width=" + std::to_string(width) + ",height=" +
                                     std::to_string(height) + ",pixel-aspect-ratio=1/1"));
    GstElement* sink = add(make("ximagesink"));
    if (convert && scale && box && sink) {
      g_object_set(sink, "sync", FALSE, "async", FALSE, "qos", FALSE, "handle-events", FALSE, nullptr);
      gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window);
      if (gst_element_link_many(convert, scale, box, sink, nullptr)) first = convert;
      display_ = {convert, scale, box, sink};
    }
  }
  if (!first) {
    GstElement* sink = add(make("fakesink"));
    if (!sink) return;
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    display_.push_back(sink);
    first = sink;
  }
  gst_element_link(previewQueue_, first);
}

HResult RecordingBranch::renderCapture(const std::shared_ptr<GCaptureFilter>& camera,
                                       const std::shared_ptr<GCompressor>& compressor) {
  if (!ensureTee(camera) || !compressor->valve() || !addToPipeline(*compressor)) return kFail;
  if (!gst_element_link(tee_, compressor->element())) return kFail;
  valves_.push_back(compressor->valve());
  videoValve_ = compressor->valve();
  GstPad* in = staticPad(videoValve_, "sink");
  gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &RecordingBranch::onCameraFrame, this, nullptr);
  gst_object_unref(in);
  camera->pin("Capture")->connect(camera->pin("Capture"), compressor->pin("In"));
  return kOk;
}

HResult RecordingBranch::connectToMux(const std::shared_ptr<GCompressor>& compressor,
                                      const std::shared_ptr<GAviMux>& mux) {
  if (!compressor->inPipeline || !mux->inPipeline) return kFail;
  if (!linkPads(staticPad(compressor->element(), "src"), gst_element_request_pad_simple(mux->element(), "video_%u")))
    return kFail;
  compressor->pin("Out")->connect(compressor->pin("Out"), mux->pin("In0"));
  return kOk;
}

HResult RecordingBranch::renderAudio(const std::shared_ptr<GCaptureFilter>& microphone,
                                     const std::shared_ptr<GAviMux>& mux) {
  if (microphone->video() || !mux->inPipeline || !microphone->prepare() || !addToPipeline(*microphone))
    return kFail;
  GstElement* queue = add(make("queue"));
  GstElement* valve = add(make("valve"));
  GstElement* convert = add(make("audioconvert"));
  // Samples the device dropped become silence: AVI audio has no time
  // stamps, so every missing sample would pull the sound ahead.
  GstElement* rate = add(make("audiorate"));
  GstElement* resample = add(make("audioresample"));
  GstElement* pcm = add(capsFilter("audio/x-raw,format=S16LE,rate=48000"));
  if (!queue || !valve || !convert || !rate || !resample || !pcm) return kFail;
  g_object_set(rate, "skip-to-first", TRUE, nullptr);
  if (!gst_element_link_many(microphone->element(), valve, queue, convert, rate, resample, pcm, nullptr))
    return kFail;
  if (!linkPads(staticPad(pcm, "src"), gst_element_request_pad_simple(mux->element(), "audio_%u"))) return kFail;
  valves_.push_back(valve);
  audioValve_ = valve;
  microphone_ = microphone;
  microphone->pin("Capture")->connect(microphone->pin("Capture"), mux->pin("In1"));
  return kOk;
}

void RecordingBranch::setOutput(const std::shared_ptr<GAviMux>& mux, const std::shared_ptr<GFileWriter>& writer) {
  if (!addToPipeline(*mux) || !addToPipeline(*writer)) return;
  if (!gst_element_link(mux->element(), writer->element())) return;
  mux->pin("Out")->connect(mux->pin("Out"), writer->pin("In"));
  writer_ = writer;
}

void RecordingBranch::hold(bool on) {
  if (on || !videoValve_) {
    for (GstElement* v : valves_) g_object_set(v, "drop", on ? TRUE : FALSE, nullptr);
    return;
  }
  // The file starts with the camera's next frame once it streams (a camera
  // may take a moment to deliver its first one), and the sound with it.
  {
    std::unique_lock lock(mutex_);
    cameraFlowing_.wait_for(lock, kStartTimeout, [this] { return cameraFrames_ > 0; });
  }
  if (audioValve_) {
    GstPad* out = staticPad(videoValve_, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &RecordingBranch::onFirstFileFrame, this, nullptr);
    gst_object_unref(out);
  }
  g_object_set(videoValve_, "drop", FALSE, nullptr);
}

GstPadProbeReturn RecordingBranch::onCameraFrame(GstPad*, GstPadProbeInfo*, gpointer self) {
  auto* branch = static_cast<RecordingBranch*>(self);
  std::lock_guard lock(branch->mutex_);
  if (branch->cameraFrames_++ == 0) branch->cameraFlowing_.notify_all();
  return GST_PAD_PROBE_REMOVE;
}

GstPadProbeReturn RecordingBranch::onFirstFileFrame(GstPad*, GstPadProbeInfo*, gpointer self) {
  auto* branch = static_cast<RecordingBranch*>(self);
  if (branch->audioValve_) g_object_set(branch->audioValve_, "drop", FALSE, nullptr);
  return GST_PAD_PROBE_REMOVE;
}

bool RecordingBranch::prepare() {
  buildPreviewDisplay();
  auto writer = writer_.lock();
  if (!writer) return true;
  if (!writer->open()) return false;
  std::lock_guard lock(mutex_);
  eos_ = false;
  finished_ = false;
  return true;
}

GstPadProbeReturn RecordingBranch::onWriterEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
    auto* branch = static_cast<RecordingBranch*>(self);
    std::lock_guard lock(branch->mutex_);
    branch->eos_ = true;
    branch->eosSeen_.notify_all();
  }
  return GST_PAD_PROBE_OK;
}

void RecordingBranch::finish() {
  auto writer = writer_.lock();
  {
    std::lock_guard lock(mutex_);
    if (finished_ || !writer) return;
    finished_ = true;
  }
  GstState current = GST_STATE_NULL;
  gst_element_get_state(pipeline_, &current, nullptr, 0);
  if (current == GST_STATE_NULL) return;
  // Nothing more goes to the file; a paused graph runs again so the last
  // frames and the end can flow (the sinks wait while paused).
  hold(true);
  if (current != GST_STATE_PLAYING) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  GstPad* writerPad = staticPad(writer->element(), "sink");
  gulong probe = gst_pad_add_probe(writerPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &RecordingBranch::onWriterEvent,
                                   this, nullptr);
  // Past each valve, in stream order with the frames already let through.
  // Each stream gets its end from a thread of its own: the multiplexer holds
  // one stream's push until the other has data or has ended, so sending the
  // ends one after the other could wait on each other forever.
  std::vector<std::thread> senders;
  for (GstElement* v : valves_) {
    GstPad* src = staticPad(v, "src");
    GstPad* next = gst_pad_get_peer(src);
    gst_object_unref(src);
    if (!next) continue;
    senders.emplace_back([next] {
      gst_pad_send_event(next, gst_event_new_eos());
      gst_object_unref(next);
    });
  }
  bool ended;
  {
    std::unique_lock lock(mutex_);
    ended = eosSeen_.wait_for(lock, kFinishTimeout, [this] { return eos_; });
  }
  // A wedged stream is released by stopping the pipeline (its pads flush).
  if (!ended) gst_element_set_state(pipeline_, GST_STATE_NULL);
  for (auto& t : senders) t.join();
  gst_pad_remove_probe(writerPad, probe);
  gst_object_unref(writerPad);
}

void RecordingBranch::stopped() {
  if (auto writer = writer_.lock()) writer->close();
}

// ---- graph and builder entry points -------------------------------------

RecordingBranch& GGraph::recording() {
  if (!recording_) recording_ = std::make_unique<RecordingBranch>(pipeline_);
  return *recording_;
}

void GGraph::dropRecording() { recording_.reset(); }

HResult GGraph::connect(const std::shared_ptr<Pin>& out, const std::shared_ptr<Pin>& in) {
  auto o = std::dynamic_pointer_cast<GPin>(out);
  auto i = std::dynamic_pointer_cast<GPin>(in);
  if (!o || !i) return kFail;
  auto compressor = std::dynamic_pointer_cast<GCompressor>(o->filter());
  auto mux = std::dynamic_pointer_cast<GAviMux>(i->filter());
  if (!compressor || !mux || !contains(compressor) || !contains(mux)) return kFail;
  return recording().connectToMux(compressor, mux);
}

}  // namespace zq::media::gst
