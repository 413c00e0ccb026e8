/*
 * Runs a GStreamer pipeline description as a virtual camera. probeDescription parses the
 * description with a converter and appsink appended, then reads the caps it offers. For pads that
 * appear only while playing, it prerolls or plays it, waiting up to five seconds per step, and
 * caches usable results per text. addDescriptionSource runs the description in its own pipeline
 * ending in an appsink whose callbacks copy each frame into an appsrc added to the caller's bin. A
 * Feed holds that pipeline, a weak reference to the appsrc and its last caps; it is attached to
 * the appsrc as object data, so dropping the appsrc stops the pipeline and frees the Feed.
 */
#include "platform/media/gstreamer/description_camera.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <map>
#include <mutex>

#include "platform/media/gstreamer/gst_backend.h"
#include "platform/media/gstreamer/gst_elements.h"
#include "platform/media/gstreamer/tsan_handoff.h"

namespace zq::media::gst {
namespace {

// Bounds each wait of the dynamic-pad probe: the state change, then the first sample.
constexpr GstClockTime kProbeTimeout = 5 * GST_SECOND;

std::string errorText(GError* err, const char* fallback) {
  // Takes ownership of err and frees it whatever its message.
  std::string text = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return text;
}

GstElement* parse(const std::string& text, std::string& reason) {
  GError* err = nullptr;
  // With fatal errors set, any parse error fails the description; a pipeline returned together
  // with an error is dropped too.
  GstElement* p = gst_parse_launch_full(text.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &err);
  if (!p || err) {
    reason = errorText(err, "the description cannot be parsed");
    if (p) gst_object_unref(p);
    return nullptr;
  }
  // ref_sink takes the floating reference, so the caller owns exactly one reference to unref.
  return GST_ELEMENT(gst_object_ref_sink(p));
}

// The first error on the bus, if any.
std::string busError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // Pops only a message already queued; it does not wait.
  GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  std::string text;
  if (msg) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    text = errorText(err, "streaming error");
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
  return text;
}

bool readSize(const GstCaps* caps, DescriptionOutput& out) {
  // Empty or ANY caps give false and leave out unchanged, so no fixed size is set.
  if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return false;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  int w = 0, h = 0;
  if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h) || w <= 0 || h <= 0)
    return false;
  // Every structure must repeat the first size; caps offering 640x480 and 320x240 count as free to
  // scale.
  for (guint i = 1; i < gst_caps_get_size(caps); ++i) {
    int w2 = 0, h2 = 0;
    const GstStructure* o = gst_caps_get_structure(caps, i);
    if (!gst_structure_get_int(o, "width", &w2) || !gst_structure_get_int(o, "height", &h2) || w2 != w || h2 != h)
      return false;
  }
  out.fixedSize = true;
  out.width = w;
  out.height = h;
  int num = 0, den = 0;
  // Frames per second become 100 ns units: 30/1 gives 10000000*1/30 = 333333; without a valid rate
  // the default stays.
  if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
    out.frameInterval = int64_t(10000000) * den / num;
  return true;
}

DescriptionOutput probeUncached(const std::string& description) {
  DescriptionOutput out;
  // The appended converter and named sink let the probe see the raw video the description can
  // produce.
  GstElement* p = parse(description + " ! videoconvert name=zqconv ! appsink name=zqprobe sync=false", out.reason);
  if (!p) return out;
  GstElement* conv = gst_bin_get_by_name(GST_BIN(p), "zqconv");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(p), "zqprobe");
  GstPad* convIn = gst_element_get_static_pad(conv, "sink");
  // A converter sink pad already linked after parsing means the description has only static pads.
  const bool linkedNow = gst_pad_is_linked(convIn);
  gst_object_unref(convIn);
  if (linkedNow) {
    // Static pads: the caps the description offers tell whether it is free
    // to scale, without running it.
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    // Asks what the description upstream of videoconvert and the sink can deliver.
    GstCaps* caps = gst_pad_peer_query_caps(in, nullptr);
    gst_object_unref(in);
    // Only empty caps reject; other caps, even unfixed ones, make the description usable, with a
    // size only when readSize finds one.
    if (caps && gst_caps_is_empty(caps)) {
      out.reason = "the description yields no raw video";
    } else {
      out.usable = true;
      readSize(caps, out);
    }
    if (caps) gst_caps_unref(caps);
  } else {
    // Dynamic pads (decodebin, demuxers): the size is known once it plays.
    GstStateChangeReturn ret = gst_element_set_state(p, GST_STATE_PAUSED);
    // An async change waits up to kProbeTimeout for the preroll to finish.
    if (ret == GST_STATE_CHANGE_ASYNC) ret = gst_element_get_state(p, nullptr, nullptr, kProbeTimeout);
    GstSample* sample = nullptr;
    if (ret == GST_STATE_CHANGE_NO_PREROLL) {
      // A live source gives frames only while it plays.
      if (gst_element_set_state(p, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kProbeTimeout);
    } else if (ret != GST_STATE_CHANGE_FAILURE) {
      // A non-live pipeline that reached PAUSED holds its first frame as preroll.
      sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), kProbeTimeout);
    }
    if (sample && readSize(gst_sample_get_caps(sample), out)) {
      out.usable = true;
    } else {
      // The bus error, when there is one, replaces the generic reason.
      out.reason = busError(p);
      if (out.reason.empty()) out.reason = "the description yields no video frame";
    }
    if (sample) gst_sample_unref(sample);
    // The probe pipeline is set to NULL before its unref below, stopping its streaming threads.
    gst_element_set_state(p, GST_STATE_NULL);
  }
  gst_object_unref(conv);
  gst_object_unref(sink);
  gst_object_unref(p);
  return out;
}

// The pipeline feeding one camera's appsrc.
struct Feed {
  GstElement* pipeline = nullptr;
  GWeakRef source;  // the appsrc; cleared when it goes
  // The caps last given to the appsrc, owned by the Feed; onSample sets caps only when a sample's
  // caps differ.
  GstCaps* caps = nullptr;
};

// Set on the feed's streaming thread while it holds an appsrc reference, so destroyFeed can tell
// it runs on that thread.
thread_local bool inFeedThread = false;

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  inFeedThread = true;
  // A strong reference for the push; null once the appsrc is gone, and the feed then answers
  // flushing.
  auto* src = static_cast<GstElement*>(g_weak_ref_get(&feed->source));
  GstFlowReturn ret = GST_FLOW_OK;
  if (!src) {
    ret = GST_FLOW_FLUSHING;
  } else {
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps && (!feed->caps || !gst_caps_is_equal(caps, feed->caps))) {
      gst_caps_replace(&feed->caps, caps);
      gst_app_src_set_caps(GST_APP_SRC(src), caps);
    }
    // The preview's clock stamps the frame (a looped file restarts at 0).
    GstBuffer* buf = gst_buffer_copy(gst_sample_get_buffer(sample));
    // The copy is writable, so its timestamps are cleared without touching the sample; the
    // appsrc's do-timestamp then stamps it.
    GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) = GST_BUFFER_DURATION(buf) = GST_CLOCK_TIME_NONE;
    publishToStreaming(buf);
    // push_buffer takes ownership of buf.
    gst_app_src_push_buffer(GST_APP_SRC(src), buf);
    gst_object_unref(src);
  }
  inFeedThread = false;
  gst_sample_unref(sample);
  return ret;
}

void seekToStart(GstElement* pipeline, gpointer) {
  // A flushing seek to 0 snapping to a key unit restarts a file from its first key frame.
  gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
}

// A file's end: start it again (never from the streaming thread itself). A
// source that cannot start again is the camera's streaming error, so the
// caller hears of it instead of seeing the last picture forever.
void onEos(GstAppSink*, gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  gboolean seekable = FALSE;
  // A failed query leaves seekable false, so the end is treated as final.
  if (gst_element_query(feed->pipeline, query)) gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(query);
  if (seekable) {
    // call_async runs seekToStart on another thread and returns at once.
    gst_element_call_async(feed->pipeline, seekToStart, nullptr, nullptr);
    return;
  }
  // Marked as in onSample, since this thread also holds an appsrc reference.
  inFeedThread = true;
  if (auto* src = static_cast<GstElement*>(g_weak_ref_get(&feed->source))) {
    GError* err = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "The source ended and cannot start again.");
    gst_element_post_message(src, gst_message_new_error(GST_OBJECT(src), err, "description camera"));
    g_error_free(err);
    gst_object_unref(src);
  }
  inFeedThread = false;
}

// The description's errors reach the preview's bus as the camera's own.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer data) {
  // Runs synchronously on the posting thread; every message, error or not, is dropped so the
  // feed's bus never queues them.
  if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    auto* feed = static_cast<Feed*>(data);
    if (auto* src = static_cast<GstElement*>(g_weak_ref_get(&feed->source))) {
      GError* err = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(msg, &err, &debug);
      // Reposted with the appsrc as source, so the preview's bus sees the camera fail.
      gst_element_post_message(src, gst_message_new_error(GST_OBJECT(src), err, debug));
      g_error_free(err);
      g_free(debug);
      gst_object_unref(src);
    }
  }
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

// Stops the feed pipeline, then removes the bus handler that holds the Feed pointer, and only then
// frees the Feed.
void stopFeed(GstElement* pipeline, gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  g_weak_ref_clear(&feed->source);
  if (feed->caps) gst_caps_unref(feed->caps);
  delete feed;
}

// Destroy notify of the appsrc's zq-feed data, run when the appsrc is finalized or the data is
// removed.
void destroyFeed(gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  GstElement* pipeline = feed->pipeline;
  // The feed's own thread may drop the last reference of the appsrc; it
  // cannot stop its own pipeline, so another thread does.
  if (inFeedThread)
    gst_element_call_async(pipeline, stopFeed, feed, nullptr);
  else
    stopFeed(pipeline, feed);
  // Releases the Feed's pipeline reference taken by parse.
  gst_object_unref(pipeline);
}

}  // namespace

DescriptionOutput probeDescription(const std::string& description) {
  // One mutex guards the cache and serializes probes, so a slow probe delays every other caller.
  static std::mutex mutex;
  static std::map<std::string, DescriptionOutput> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(description);
  if (it != cache.end()) return it->second;
  DescriptionOutput out = probeUncached(description);
  // A description that cannot be used now (a file not yet there) is probed again.
  if (out.usable) cache.emplace(description, out);
  return out;
}

std::vector<CameraFormat> descriptionFormats(const DescriptionOutput& out,
                                             const std::vector<CameraFormat>& presetFormats) {
  // Without a fixed size the preset formats are offered as they are.
  if (!out.fixedSize) return presetFormats;
  std::vector<CameraFormat> formats;
  // For 1280x720 this is ",width=1280,height=720", appended to each format's caps.
  const std::string size = ",width=" + std::to_string(out.width) + ",height=" + std::to_string(out.height);
  // YUY2 first, then MJPG, both at the probed size and frame interval.
  for (uint32_t sub : {kSubtypeYUY2, kSubtypeMJPG}) {
    CameraFormat f;
    f.type = videoType(sub, out.width, out.height, out.frameInterval);
    f.caps = sub == kSubtypeMJPG ? "image/jpeg" + size : "video/x-raw,format=YUY2" + size;
    formats.push_back(std::move(f));
  }
  return formats;
}

GstElement* addDescriptionSource(GstElement* bin, const std::string& description, const std::string& rawCaps,
                                 std::string& reason) {
  // videoscale and the caps make the description's output exactly rawCaps; sync=true paces frames
  // by the feed pipeline's clock.
  GstElement* p =
      parse(description + " ! videoconvert ! videoscale ! " + rawCaps + " ! appsink name=zqfeed sync=true", reason);
  if (!p) return nullptr;
  GstElement* src = make("appsrc");
  if (!src) {
    reason = "the appsrc element is missing";
    gst_object_unref(p);
    return nullptr;
  }
  // At most two buffers wait in the appsrc; the leaky type drops frames instead of blocking the
  // feed thread when the preview lags.
  g_object_set(src, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "max-buffers", guint64(2),
               "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
  // This caps reference becomes the Feed's last caps, so onSample resets caps only when the
  // description changes them.
  GstCaps* caps = gst_caps_from_string(rawCaps.c_str());
  gst_app_src_set_caps(GST_APP_SRC(src), caps);
  auto* feed = new Feed();
  feed->pipeline = p;
  feed->caps = caps;
  // A weak reference, so the Feed never keeps the appsrc alive; the appsrc owns the Feed instead.
  g_weak_ref_init(&feed->source, src);
  GstBus* bus = gst_element_get_bus(p);
  // The feed's bus is handled synchronously, without any main loop.
  gst_bus_set_sync_handler(bus, onBusMessage, feed, nullptr);
  gst_object_unref(bus);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(p), "zqfeed");
  GstAppSinkCallbacks callbacks{};
  callbacks.eos = onEos;
  callbacks.new_sample = onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, feed, nullptr);
  // The appsink keeps two samples and drops older ones when the callback falls behind.
  g_object_set(sink, "max-buffers", 2u, "drop", TRUE, nullptr);
  gst_object_unref(sink);
  // From here the appsrc owns the Feed, and destroyFeed runs when the appsrc goes.
  g_object_set_data_full(G_OBJECT(src), "zq-feed", feed, destroyFeed);
  gst_bin_add(GST_BIN(bin), src);
  // The feed pipeline starts now, apart from the bin's own state.
  if (gst_element_set_state(p, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    reason = busError(p);
    if (reason.empty()) reason = "the description does not start";
    gst_bin_remove(GST_BIN(bin), src);  // stops and frees the feed
    return nullptr;
  }
  return src;
}

}  // namespace zq::media::gst
