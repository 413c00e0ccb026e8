// One device slot: a capture graph around one camera, with its preview branch
// (capture pin -> sample grabber -> renderer in the caller's window). Plain
// logic over the media platform interfaces; every failure is reported with
// its message and makes the step return false.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/media_platform.h"
#include "sdk/core/device_list.h"
#include "sdk/core/sample_grabber_cb.h"
#include "sdk/core/video_recorder.h"

namespace zq::sdk {

/// Refills both device lists; false (after a report) when video devices cannot be enumerated.
bool EnumerateDevices(media::Platform& platform, DeviceList& video, DeviceList& audio);

/// Integer picture-box arithmetic of the preview: 4:3 upright or 3:4 sideways,
/// centred horizontally in the area.
struct PictureBox {
  int left = 0, top = 0, width = 0, height = 0;
};
PictureBox computePictureBox(int areaWidth, int areaHeight, int top, bool sideways);

class CCaptureDevice {
 public:
  explicit CCaptureDevice(std::shared_ptr<media::Platform> platform);
  virtual ~CCaptureDevice();
  CCaptureDevice(const CCaptureDevice&) = delete;
  CCaptureDevice& operator=(const CCaptureDevice&) = delete;

  /// Chooses this slot's camera. `takenByOtherSlot` tells whether another
  /// bound slot already holds a camera (by display name).
  bool BindDevice(const DeviceList& video, const DeviceList& audio, int preferredIndex,
                  const std::function<bool(const std::string&)>& takenByOtherSlot);
  bool CreateGraph();
  bool BuildPreview();
  bool RunGraph();
  bool PauseGraph();
  bool StopGraph();
  int GetGraphState();
  void TearDownPreview();
  void RemoveDownstream(const std::shared_ptr<media::Filter>& filter);
  void ReleaseAll();
  void PlaceVideoWindow(bool show);
  /// Pops pending graph events: 3 error abort, 31 device lost, else 0.
  int DrainEvents();

  bool hasGraph() const { return graph_ != nullptr; }
  bool previewBuilt() const { return grabber_ != nullptr; }
  /// Display name of the camera this slot holds while it has a graph.
  std::string boundCameraName() const;

  // Slot settings.
  media::WindowHandle previewWindow = 0;
  std::string vendorId, productId;
  int windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;
  int compressionPreference = -1;  // -1 keep, 0 YUY2, 1 MJPG
  int rotationCode = 0;
  CSampleGrabberCB grabberCallback;

  // Platform objects, exposed for the Parts that extend the graph
  // (formats, recording) and for tests.
  std::shared_ptr<media::Graph> graph() const { return graph_; }
  media::CaptureGraphBuilder* builder() const { return builder_.get(); }
  std::shared_ptr<media::Filter> videoCaptureFilter() const { return videoCapture_; }
  std::shared_ptr<media::StreamConfig> videoStreamConfig() const { return videoConfig_; }
  std::shared_ptr<media::VideoWindow> videoWindow() const { return videoWindow_; }
  std::shared_ptr<media::SampleGrabber> sampleGrabber() const { return grabber_; }
  std::shared_ptr<media::Renderer> renderer() const { return renderer_; }
  media::Platform& platform() const { return *platform_; }

  /// Switches the renderer to `type` (dynamic format change on its input pin).
  void SwitchRendererFormat(const media::MediaType& type);

  /// Sets the preview rotation code (0 none, 1 left, 2 right, 3 half turn).
  /// A built preview that changes between upright and sideways is stopped,
  /// rebuilt and run; otherwise only the grabber's flags change. Before the
  /// preview is built the code just waits for BuildPreview. Returns 1.
  int SetRotation(int code);

  /// Stream configuration of the capture pin (interleaved, then video); null when none.
  std::shared_ptr<media::StreamConfig> findCaptureStreamConfig();
  /// Drops the slot's video window reference (the next build asks again).
  void dropVideoWindow() { videoWindow_.reset(); }

  /// Texts of the last GetVCaps: one per subtype, "NAME:w*h w*h ".
  std::vector<std::string> capabilityList;

  // Recording (video_recorder.cpp): the slot's graph rebuilt as a capture
  // graph with the camera's capture stream through the compressor into an
  // AVI file and its preview stream straight into the video window.
  /// 1 built, 0 failed, -1 no compressor.
  int BuildRecordGraph(RecordingSession& session, const std::string& fileName, int width, int height,
                       bool withSound);
  bool StartCapture(RecordingSession& session);
  bool PauseCapture(RecordingSession& session);
  bool StopCapture(RecordingSession& session);
  /// True from BuildRecordGraph until the next TearDownPreview.
  bool holdsRecordGraph() const { return recordGraph_; }

 private:
  std::shared_ptr<media::Pin> firstPin(const std::shared_ptr<media::Filter>& filter,
                                       media::PinDirection direction);

  std::shared_ptr<media::Platform> platform_;
  std::shared_ptr<media::Graph> graph_;
  std::unique_ptr<media::CaptureGraphBuilder> builder_;
  std::shared_ptr<media::SampleGrabber> grabber_;
  std::shared_ptr<media::Renderer> renderer_;
  std::shared_ptr<media::MediaEvents> events_;
  std::shared_ptr<media::Filter> videoCapture_;
  std::shared_ptr<media::Filter> audioCapture_;
  std::shared_ptr<media::VideoWindow> videoWindow_;
  std::shared_ptr<media::VideoCompression> videoCompression_;
  std::shared_ptr<media::StreamConfig> audioConfig_;
  std::shared_ptr<media::StreamConfig> videoConfig_;
  std::shared_ptr<media::Filter> videoCompressor_;  // set by the recording graph
  std::shared_ptr<media::AviMuxConfig> muxConfig_;
  bool recordGraph_ = false;
  std::shared_ptr<media::Moniker> videoMoniker_;
  std::shared_ptr<media::Moniker> audioMoniker_;
  std::string videoMonikerName_;
};

}  // namespace zq::sdk
