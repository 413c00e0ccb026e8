#include "platform/media/gstreamer/recording_branch.h"

#include <gst/audio/audio.h>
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
// Stopping waits for each stream to deliver what was captured up to the
// stop: the sources' latency, or longer when a busy machine has put the
// encoder behind and the camera waits for room. It waits as long as the
// late streams make progress, up to a bound; a stream that delivers nothing
// for a while has stalled and is not waited for.
constexpr auto kDrainTimeout = std::chrono::seconds(10);
constexpr auto kDrainStall = std::chrono::seconds(2);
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
  // The compressor outlives the branch: its entry forgets the gate.
  for (auto& gate : gates_) {
    if (!gate->pad) continue;
    if (gate->probe) gst_pad_remove_probe(gate->pad, gate->probe);
    gst_object_unref(gate->pad);
  }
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
  if (!ensureTee(camera) || !compressor->entry() || !addToPipeline(*compressor)) return kFail;
  if (!gst_element_link(tee_, compressor->element())) return kFail;
  addGate(compressor->entry(), false);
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
  GstElement* convert = add(make("audioconvert"));
  // Samples the device dropped become silence, and the file's sound starts
  // at file time zero as its picture does: AVI audio has no time stamps, so
  // every missing sample would pull the sound ahead.
  GstElement* rate = add(make("audiorate"));
  GstElement* resample = add(make("audioresample"));
  GstElement* pcm = add(capsFilter("audio/x-raw,format=S16LE,rate=48000"));
  if (!queue || !convert || !rate || !resample || !pcm) return kFail;
  g_object_set(rate, "skip-to-first", FALSE, nullptr);
  if (!gst_element_link_many(microphone->element(), queue, convert, rate, resample, pcm, nullptr)) return kFail;
  if (!linkPads(staticPad(pcm, "src"), gst_element_request_pad_simple(mux->element(), "audio_%u"))) return kFail;
  addGate(queue, true);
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

// ---- the gates ----------------------------------------------------------

void RecordingBranch::addGate(GstElement* entry, bool audio) {
  auto gate = std::make_unique<Gate>();
  gate->branch = this;
  gate->audio = audio;
  gst_segment_init(&gate->segment, GST_FORMAT_TIME);
  gate->pad = staticPad(entry, "sink");
  gate->probe = gst_pad_add_probe(gate->pad,
                                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                  GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                  &RecordingBranch::onGate, gate.get(), nullptr);
  entries_.push_back(entry);
  gates_.push_back(std::move(gate));
}

RecordingTimeline::Ns RecordingBranch::now() {
  GstClock* clock = gst_element_get_clock(pipeline_);
  if (!clock) return -1;
  const GstClockTime time = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(pipeline_);
  return time > base ? static_cast<RecordingTimeline::Ns>(time - base) : 0;
}

void RecordingBranch::hold(bool on) {
  if (on) {
    std::lock_guard lock(mutex_);
    timeline_.close(std::max(now(), latest_));
    return;
  }
  // The file starts when the camera streams (a camera may take a moment to
  // deliver its first frame), at that moment of the clock for both streams.
  std::unique_lock lock(mutex_);
  cameraFlowing_.wait_for(lock, kStartTimeout, [this] { return cameraFrames_ > 0; });
  const RecordingTimeline::Ns at = now();
  timeline_.open(at >= 0 ? at : latest_);
}

bool RecordingBranch::pause(bool on) {
  GstState current = GST_STATE_NULL;
  gst_element_get_state(pipeline_, &current, nullptr, 0);
  std::lock_guard lock(mutex_);
  if (finished_ || current != GST_STATE_PLAYING || timeline_.ended()) return false;
  const RecordingTimeline::Ns at = now();
  if (at < 0) return false;
  if (on)
    timeline_.close(at);
  else
    timeline_.open(at);
  return true;
}

bool RecordingBranch::paused() {
  std::lock_guard lock(mutex_);
  return !finished_ && !timeline_.ended() && timeline_.started() && !timeline_.isOpen();
}

// The part of a buffer that goes into the file, stamped in file time, or
// nullptr (the buffer is left to the caller) when none of it does.
GstBuffer* RecordingBranch::cut(Gate& gate, GstBuffer* buffer) {
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return nullptr;  // no place in the file
  const guint64 running = gst_segment_to_running_time(&gate.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (running == GST_CLOCK_TIME_NONE) return nullptr;
  const bool samples = gate.audio && gate.rate > 0 && gate.bpf > 0;
  const gsize frames = samples ? gst_buffer_get_size(buffer) / gate.bpf : 0;
  RecordingTimeline::Ns duration = 0;
  if (samples)
    duration = static_cast<RecordingTimeline::Ns>(gst_util_uint64_scale_int(frames, GST_SECOND, gate.rate));
  else if (GST_BUFFER_DURATION_IS_VALID(buffer))
    duration = static_cast<RecordingTimeline::Ns>(GST_BUFFER_DURATION(buffer));
  const auto pts = static_cast<RecordingTimeline::Ns>(running);

  std::optional<RecordingTimeline::Kept> kept;
  {
    std::lock_guard lock(mutex_);
    latest_ = std::max(latest_, pts);
    if (!gate.audio && cameraFrames_ == 0) {
      cameraFrames_ = 1;
      cameraFlowing_.notify_all();
    }
    ++gate.buffers;
    if (!gate.drained && timeline_.pastEnd(pts + duration)) gate.drained = true;
    if (timeline_.ended()) drained_.notify_all();
    // A frame is in or out as a whole; sound is cut to the sample.
    kept = timeline_.keep(pts, samples ? duration : 0);
  }
  if (!kept) return nullptr;

  gsize trim = 0, count = frames;
  if (samples) {
    trim = gst_util_uint64_scale_int_round(kept->begin - pts, gate.rate, GST_SECOND);
    count = gst_util_uint64_scale_int_round(kept->end - kept->begin, gate.rate, GST_SECOND);
    if (trim >= frames) return nullptr;
    count = std::min(count, frames - trim);
    if (count == 0) return nullptr;
  }
  buffer = gst_buffer_make_writable(gst_buffer_ref(buffer));
  if (samples && (trim > 0 || count < frames))
    buffer = gst_audio_buffer_truncate(buffer, gate.bpf, trim, count);
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(kept->filePts);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  // Frame and sample numbers of the source's count, not the file's.
  GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
  GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
  if (samples) GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(count, GST_SECOND, gate.rate);
  return buffer;
}

GstPadProbeReturn RecordingBranch::onGate(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& gate = *static_cast<Gate*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
      case GST_EVENT_SEGMENT: {
        // The stream's segment turns its time stamps into running time;
        // downstream sees file time, which starts at zero.
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format == GST_FORMAT_TIME) gst_segment_copy_into(segment, &gate.segment);
        GstSegment file;
        gst_segment_init(&file, GST_FORMAT_TIME);
        info->data = gst_event_new_segment(&file);
        gst_event_unref(event);
        return GST_PAD_PROBE_OK;
      }
      case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstAudioInfo audio;
        if (gate.audio && gst_audio_info_from_caps(&audio, caps) &&
            GST_AUDIO_INFO_LAYOUT(&audio) == GST_AUDIO_LAYOUT_INTERLEAVED) {
          gate.rate = GST_AUDIO_INFO_RATE(&audio);
          gate.bpf = GST_AUDIO_INFO_BPF(&audio);
        }
        return GST_PAD_PROBE_OK;
      }
      case GST_EVENT_GAP:  // in the source's time, not the file's
        return GST_PAD_PROBE_DROP;
      default:
        return GST_PAD_PROBE_OK;
    }
  }
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* in = GST_PAD_PROBE_INFO_BUFFER(info);
    GstBuffer* out = gate.branch->cut(gate, in);
    if (!out) return GST_PAD_PROBE_DROP;
    gst_buffer_unref(in);
    info->data = out;
    return GST_PAD_PROBE_OK;
  }
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    info->data = list;
    gst_buffer_list_foreach(
        list,
        [](GstBuffer** buffer, guint, gpointer p) -> gboolean {
          Gate& g = *static_cast<Gate*>(p);
          GstBuffer* out = g.branch->cut(g, *buffer);
          gst_buffer_unref(*buffer);
          *buffer = out;  // nullptr removes it from the list
          return TRUE;
        },
        &gate);
    return gst_buffer_list_length(list) > 0 ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
  }
  return GST_PAD_PROBE_OK;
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
  // A paused pipeline runs again so the last data and the end can flow (the
  // sinks wait while paused).
  if (current != GST_STATE_PLAYING) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  {
    // Both streams end at this moment of the clock; each is waited for
    // until it has delivered what it captured up to it.
    std::unique_lock lock(mutex_);
    const RecordingTimeline::Ns at = now();
    timeline_.end(at >= 0 ? at : latest_);
    // What the streams not yet past the end have delivered so far.
    auto lateProgress = [this] {
      unsigned long n = 0;
      for (auto& g : gates_)
        if (!g->drained) n += g->buffers + 1;
      return n;  // 0: every stream is past the end
    };
    const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
    for (unsigned long seen = lateProgress(); seen != 0 && std::chrono::steady_clock::now() < deadline;) {
      if (!drained_.wait_for(lock, kDrainStall, [&] { return lateProgress() != seen; })) break;  // stalled
      seen = lateProgress();
    }
  }
  GstPad* writerPad = staticPad(writer->element(), "sink");
  gulong probe = gst_pad_add_probe(writerPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &RecordingBranch::onWriterEvent,
                                   this, nullptr);
  // Into each gated entry, in stream order after the data let in. Each
  // stream gets its end from a thread of its own: the multiplexer holds one
  // stream's push until the other has data or has ended, so sending the
  // ends one after the other could wait on each other forever.
  std::vector<std::thread> senders;
  for (GstElement* entry : entries_) {
    GstPad* next = staticPad(entry, "sink");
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
