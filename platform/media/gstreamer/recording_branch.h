// Recording in the GStreamer backend: the branch a graph grows while it
// records:
//
//   [video capture] ! tee ! queue ! videoconvert ! videoscale ! box ! ximagesink   (preview)
//                     tee ! [compressor: queue ! videorate ! videoconvert !
//                            I420 ! H.264 encoder ! h264parse] ! avimux ! fdsink (temp.avi)
//   [audio capture] ! queue ! audioconvert ! audiorate ! audioresample ! S16 ! avimux
//
// AVI streams carry no time stamps: picture and sound line up by their
// count of frames and samples from the start of the file. So both streams
// pass a gate at their first queue that cuts them by capture time against
// one timeline (recording_timeline.h): the start, each pause and resume and
// the stop are moments of the pipeline's clock, the same for both, however
// late either stream's thread runs. Kept data is stamped in file time, and
// videorate and audiorate turn that into whole frames and samples.
//
// The pipeline keeps running while the recording pauses: the preview goes
// on in the caller's window, only the file's streams are cut. Stopping ends
// the timeline, waits until both streams have delivered their data up to
// the end, and sends end-of-stream past the gates; it waits until that
// reaches the file writer, so the multiplexer has written its index before
// the file is closed.
#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/gstreamer/capture_filter.h"
#include "platform/media/gstreamer/recording_filters.h"
#include "platform/media/gstreamer/recording_timeline.h"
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
  /// Holds the streams on their way to the file (before the start), or
  /// starts the file once the camera delivers.
  void hold(bool on);
  /// Pauses (true) or resumes the file while the pipeline runs. False when
  /// no recording is running in a playing pipeline.
  bool pause(bool on);
  bool paused();

  /// Before the pipeline leaves NULL: the preview's display at the window's
  /// box, the file opened. False when the file cannot be created.
  bool prepare();
  /// Before the pipeline goes to NULL: finishes the file.
  void finish();
  /// After it is in NULL: closes the file.
  void stopped();

 private:
  // One stream into the file, cut at its gate.
  struct Gate {
    RecordingBranch* branch = nullptr;
    bool audio = false;
    GstSegment segment{};    // the stream's own: its time stamps -> running time
    int rate = 0, bpf = 0;   // sound layout, when known
    bool drained = false;    // has delivered everything up to the end
    unsigned long buffers = 0;  // buffers seen at the gate
    GstPad* pad = nullptr;   // the entry's sink pad and the gate's probe on it
    gulong probe = 0;
  };

  bool addToPipeline(GFilter& filter);
  GstElement* add(GstElement* element);
  bool ensureTee(const std::shared_ptr<GCaptureFilter>& camera);
  void buildPreviewDisplay();
  void addGate(GstElement* entry, bool audio);
  RecordingTimeline::Ns now();
  GstBuffer* cut(Gate& gate, GstBuffer* buffer);
  static GstPadProbeReturn onGate(GstPad*, GstPadProbeInfo* info, gpointer gate);
  static GstPadProbeReturn onWriterEvent(GstPad*, GstPadProbeInfo* info, gpointer self);

  GstElement* pipeline_;
  std::vector<GstElement*> own_;     // elements this branch added to the pipeline
  GstElement* tee_ = nullptr;
  GstElement* previewQueue_ = nullptr;
  std::vector<GstElement*> display_;
  std::weak_ptr<GRenderer> renderer_;
  std::vector<GstElement*> entries_;  // the gated first element of each file stream
  std::vector<std::unique_ptr<Gate>> gates_;
  std::weak_ptr<GCaptureFilter> microphone_;
  std::weak_ptr<GFileWriter> writer_;
  bool finished_ = true;

  std::mutex mutex_;
  RecordingTimeline timeline_;
  RecordingTimeline::Ns latest_ = 0;  // the latest running time a gate has seen
  int cameraFrames_ = 0;  // 1 once the camera's first frame reached its gate
  std::condition_variable cameraFlowing_;
  std::condition_variable drained_;
  std::condition_variable eosSeen_;
  bool eos_ = false;
};

}  // namespace zq::media::gst
