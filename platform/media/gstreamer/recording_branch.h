// Recording in the GStreamer backend: the H.264 compressors the registry
// offers, the compressor, AVI multiplexer and file writer filters, and the
// branch a graph grows while it records:
//
//   [video capture] ! tee ! queue ! videoconvert ! videoscale ! box ! ximagesink   (preview)
//                     tee ! [compressor: valve ! queue ! videorate ! videoconvert !
//                            I420 ! H.264 encoder ! h264parse] ! avimux ! fdsink (temp.avi)
//   [audio capture] ! valve ! queue ! audioconvert ! audiorate ! audioresample ! S16 ! avimux
//
// The valves hold the file's streams until the graph runs and the camera
// delivers; the sound is let in with the first frame, so both start together
// (AVI streams carry no time stamps: they line up from their first sample).
// Pausing pauses the whole pipeline: live sources resume on the running
// time they stopped at, so the file has no frozen stretch and no gap. Stopping sends
// end-of-stream past them and waits until it reaches the file writer, so the
// multiplexer has written its index before the file is closed.
#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/gstreamer/capture_filter.h"
#include "platform/media/gstreamer/recording_filters.h"
#include "platform/media/gstreamer/renderer.h"

namespace zq::media::gst {

class RecordingBranch {
 public:
  explicit RecordingBranch(GstElement* pipeline) : pipeline_(pipeline) {}
  ~RecordingBranch();

  HResult renderPreview(const std::shared_ptr<GCaptureFilter>& camera, const std::shared_ptr<GRenderer>& renderer);
  HResult renderCapture(const std::shared_ptr<GCaptureFilter>& camera, const std::shared_ptr<GCompressor>& compressor);
  HResult connectToMux(const std::shared_ptr<GCompressor>& compressor, const std::shared_ptr<GAviMux>& mux);
  HResult renderAudio(const std::shared_ptr<GCaptureFilter>& microphone, const std::shared_ptr<GAviMux>& mux);
  void setOutput(const std::shared_ptr<GAviMux>& mux, const std::shared_ptr<GFileWriter>& writer);
  /// Holds (drop) or lets through the streams on their way to the file.
  void hold(bool on);

  /// Before the pipeline leaves NULL: the preview's display at the window's
  /// box, the file opened. False when the file cannot be created.
  bool prepare();
  /// Before the pipeline goes to NULL: finishes the file.
  void finish();
  /// After it is in NULL: closes the file.
  void stopped();

 private:
  bool addToPipeline(GFilter& filter);
  GstElement* add(GstElement* element);
  bool ensureTee(const std::shared_ptr<GCaptureFilter>& camera);
  void buildPreviewDisplay();
  static GstPadProbeReturn onWriterEvent(GstPad*, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn onCameraFrame(GstPad*, GstPadProbeInfo*, gpointer self);
  static GstPadProbeReturn onFirstFileFrame(GstPad*, GstPadProbeInfo*, gpointer self);

  GstElement* pipeline_;
  std::vector<GstElement*> own_;     // elements this branch added to the pipeline
  GstElement* tee_ = nullptr;
  GstElement* previewQueue_ = nullptr;
  std::vector<GstElement*> display_;
  std::weak_ptr<GRenderer> renderer_;
  std::vector<GstElement*> valves_;
  GstElement* videoValve_ = nullptr;
  GstElement* audioValve_ = nullptr;
  std::weak_ptr<GCaptureFilter> microphone_;
  std::weak_ptr<GFileWriter> writer_;
  bool finished_ = true;

  std::mutex mutex_;
  std::condition_variable eosSeen_;
  bool eos_ = false;
  std::condition_variable cameraFlowing_;
  int cameraFrames_ = 0;
};

}  // namespace zq::media::gst
