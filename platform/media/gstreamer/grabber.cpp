#include "platform/media/gstreamer/grabber.h"

#include "platform/media/gstreamer/capture_filter.h"
#include "platform/media/gstreamer/gst_elements.h"
#include "platform/media/gstreamer/tsan_handoff.h"

namespace zq::media::gst {

namespace {

/// A frame over memory of our own; a negative stride walks rows upwards,
/// which is how the bottom-up buffer reads as a top-down picture.
GstVideoFrame frameOver(const GstVideoInfo& info, uint8_t* firstRow, int stride) {
  GstVideoFrame f{};
  f.info = info;
  f.info.stride[0] = stride;
  f.info.offset[0] = 0;
  f.data[0] = firstRow;
  return f;
}

GstVideoInfo videoInfo(GstVideoFormat format, int width, int height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  return info;
}

}  // namespace


HResult GSample::setMediaType(const MediaType& type) {
  if (type.major != MajorType::Video || (type.subtype != kSubtypeRGB24 && type.subtype != kSubtypeNone) ||
      type.width <= 0 || type.height <= 0)
    return kFail;
  if (static_cast<int64_t>(bgrStride(type.width)) * type.height > size_) return kFail;
  width_ = type.width;
  height_ = type.height;
  return kOk;
}

GstElement* GGrabber::element() {
  if (element_) return element_;
  element_ = newBin("grabber");
  // Any raw format: the grabber converts into its own bottom-up buffer.
  GstElement* caps = capsFilter("video/x-raw");
  GstElement* sink = make("appsink", "grabber-sink");
  if (!addAndLink(element_, {caps, sink})) return element_;
  g_object_set(sink, "sync", TRUE, "async", FALSE, "max-buffers", 2u, "drop", TRUE, "qos", FALSE,
               "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
  GstAppSinkCallbacks cbs{};
  cbs.new_sample = &GGrabber::onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, this, nullptr);
  sink_ = sink;
  GstPad* pad = gst_element_get_static_pad(caps, "sink");
  gst_element_add_pad(element_, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  return element_;
}

void GGrabber::detachSink() {
  if (element_) gst_element_set_state(element_, GST_STATE_NULL);
  if (sink_) {
    GstAppSinkCallbacks none{};
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &none, nullptr, nullptr);
    sink_ = nullptr;
  }
  toBgr_.reset();
  toDisplay_.reset();
  gst_caps_replace(&inCaps_, nullptr);
  if (pool_) {
    gst_buffer_pool_set_active(pool_, FALSE);
    gst_object_unref(pool_);
    pool_ = nullptr;
  }
}

GstFlowReturn GGrabber::onSample(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  static_cast<GGrabber*>(self)->process(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstVideoConverter* GGrabber::Converter::get(const GstVideoInfo& from, const GstVideoInfo& target) {
  // A converter changes pixels only: the output keeps the input's timing.
  GstVideoInfo to = target;
  to.fps_n = from.fps_n;
  to.fps_d = from.fps_d;
  to.interlace_mode = from.interlace_mode;
  if (converter && gst_video_info_is_equal(&from, &in) && gst_video_info_is_equal(&to, &out)) return converter;
  reset();
  in = from;
  out = to;
  GstStructure* config = gst_structure_new(
      "config", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD, method,
      GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
      GST_VIDEO_DITHER_NONE, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
      GST_VIDEO_RESAMPLER_METHOD_LINEAR, nullptr);
  converter = gst_video_converter_new(&in, &out, config);
  return converter;
}

void GGrabber::process(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!buffer || !caps) return;
  receiveFromStreaming(buffer);
  // The caps stay the same from frame to frame: parse them once.
  if (caps != inCaps_) {
    gst_caps_replace(&inCaps_, nullptr);
    if (!gst_video_info_from_caps(&inInfo_, caps)) return;
    gst_caps_replace(&inCaps_, caps);
  }
  const GstVideoInfo& inInfo = inInfo_;
  ++frames_;
  const int w = GST_VIDEO_INFO_WIDTH(&inInfo), h = GST_VIDEO_INFO_HEIGHT(&inInfo);
  std::shared_ptr<GRenderer> renderer;
  {
    std::lock_guard lock(rendererMutex_);
    renderer = renderer_;
  }
  int boxW = 0, boxH = 0;
  const bool show = renderer && renderer->displaying() && renderer->shownSize(boxW, boxH);
  const double time = GST_BUFFER_PTS_IS_VALID(buffer) ? double(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0.0;

  GstVideoFrame in;
  if (!gst_video_frame_map(&in, &inInfo, buffer, GST_MAP_READ)) return;
  std::unique_lock lock(callbackMutex_);
  if (!callback_) {
    lock.unlock();
    if (show) display(*renderer, in, boxW, boxH);
    gst_video_frame_unmap(&in);
    return;
  }
  // Camera frame -> 24-bit BGR rows, bottom-up, padded to 4 bytes: one
  // vectorised pass for the common camera layouts, GStreamer's converter
  // for the rest.
  const int stride = bgrStride(w);
  const int size = stride * h;
  if (static_cast<int>(scratch_.size()) < size) scratch_.resize(size);
  CameraPicture picture;
  bool converted = describeCameraFrame(in, picture) && pixels_.toBottomUpBgr(picture, scratch_.data(), stride);
  if (!converted) converted = convertThroughBgrx(in, stride);
  gst_video_frame_unmap(&in);
  if (!converted) return;

  GSample s(scratch_.data(), size, w, h);
  callback_->sampleCB(time, s);
  lock.unlock();
  if (!show) return;
  // What the callback left is what is shown, at the size it set.
  const int ow = s.width(), oh = s.height(), ostride = bgrStride(ow);
  GstVideoInfo out = videoInfo(GST_VIDEO_FORMAT_BGRx, boxW, boxH);
  GstBuffer* target = nullptr;
  GstVideoFrame dst;
  if (!mapBoxBuffer(out, target, dst)) return;
  pixels_.stretchBgrToBgrx(scratch_.data() + static_cast<size_t>(oh - 1) * ostride, -ostride, ow, oh,
                           static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&dst, 0)),
                           GST_VIDEO_FRAME_PLANE_STRIDE(&dst, 0), boxW, boxH);
  gst_video_frame_unmap(&dst);
  renderer->push(target, out);
}

/// Any other camera layout: GStreamer's converter into BGRx (it is
/// vectorised for 32-bit pixels only), then packed to 24 bits and flipped.
bool GGrabber::convertThroughBgrx(const GstVideoFrame& in, int stride) {
  const int w = GST_VIDEO_INFO_WIDTH(&in.info), h = GST_VIDEO_INFO_HEIGHT(&in.info);
  GstVideoInfo bgrx = videoInfo(GST_VIDEO_FORMAT_BGRx, w, h);
  GstVideoConverter* toBgrx = toBgr_.get(in.info, bgrx);
  if (!toBgrx) return false;
  const int wideStride = GST_VIDEO_INFO_PLANE_STRIDE(&bgrx, 0);
  if (wide_.size() < GST_VIDEO_INFO_SIZE(&bgrx)) wide_.resize(GST_VIDEO_INFO_SIZE(&bgrx));
  GstVideoFrame wideFrame = frameOver(bgrx, wide_.data(), wideStride);
  gst_video_converter_frame(toBgrx, &in, &wideFrame);
  packBgrxRowsFlipped(wide_.data(), wideStride, scratch_.data(), stride, w, h);
  return true;
}

/// A buffer for one picture in the box, mapped for writing: from a pool
/// of two kept while the box keeps its size. False when none could be had.
bool GGrabber::mapBoxBuffer(const GstVideoInfo& out, GstBuffer*& target, GstVideoFrame& dst) {
  if (!pool_ || !gst_video_info_is_equal(&out, &poolInfo_)) {
    if (pool_) {
      gst_buffer_pool_set_active(pool_, FALSE);
      gst_object_unref(pool_);
    }
    pool_ = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool_);
    GstCaps* caps = gst_video_info_to_caps(&out);
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&out)), 2, 0);
    gst_caps_unref(caps);
    gst_buffer_pool_set_config(pool_, config);
    gst_buffer_pool_set_active(pool_, TRUE);
    poolInfo_ = out;
  }
  target = nullptr;
  if (gst_buffer_pool_acquire_buffer(pool_, &target, nullptr) != GST_FLOW_OK || !target) return false;
  if (!gst_video_frame_map(&dst, &out, target, GST_MAP_WRITE)) {
    gst_buffer_unref(target);
    target = nullptr;
    return false;
  }
  return true;
}

/// Without a frame callback: scales and converts the camera frame into
/// the box in the sink's format (one pass) and hands it to the renderer.
void GGrabber::display(GRenderer& renderer, const GstVideoFrame& frame, int boxW, int boxH) {
  GstVideoInfo out = videoInfo(GST_VIDEO_FORMAT_BGRx, boxW, boxH);
  GstVideoConverter* conv = toDisplay_.get(frame.info, out);
  if (!conv) return;
  GstBuffer* target = nullptr;
  GstVideoFrame dst;
  if (!mapBoxBuffer(out, target, dst)) return;
  gst_video_converter_frame(conv, &frame, &dst);
  gst_video_frame_unmap(&dst);
  renderer.push(target, out);
}

HResult GGrabber::getConnectedMediaType(MediaType& type) {
  auto upstream = pin("In")->connectedTo();
  if (!upstream) return kFail;
  auto source = std::dynamic_pointer_cast<GCaptureFilter>(upstream->filter());
  if (!source) return kFail;
  type = source->currentType();
  type.subtype = kSubtypeRGB24;
  return kOk;
}

}  // namespace zq::media::gst
