// In-memory media backend for tests: a scripted list of devices, any single
// operation can be made to fail by name, every call is recorded, and frames
// are pushed into the sample grabber's callback on demand.
//
// Operation names (for failOn and the call log):
//   CreateDeviceEnumerator, EnumVideo, EnumAudio, ReadFriendlyName:<friendly>,
//   BindToObject:<friendly>, CreateGraph, AddFilter:<name>, CreateBuilder,
//   SetFiltergraph, FindStreamConfig:<Capture|Preview>/<Video|Audio|Interleaved>,
//   GetFormat, SetFormat, CreateSampleGrabber, Grabber.SetMediaType, CreateRenderer,
//   RenderStream:<Interleaved|Video>, GetConnectedMediaType, QueryVideoWindow,
//   QueryMediaEvents, QueryMediaControl, Run, Pause, StopWhenReady, Stop, GetState,
//   SetNotifyWindow, QueryAccept, ReceiveConnection, Sample.SetMediaType,
//   EnumCompressors, BindToObject:<compressor>, SetOutputFileName, Connect,
//   RenderStream:Capture/<Video|Audio>, ControlStream, SetMasterStream
// Recording: compressors are listed by name; the file writer writes a few
// bytes to its file whenever the graph runs (logged ControlStream=<start>).
// Video window calls are logged as VW.<Property>=<value>.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::media::fake {

struct FakeDevice {
  std::string friendlyName;
  std::string displayName;
  /// Offered formats; the first is the current one.
  std::vector<MediaType> caps;
  /// Subtypes the camera refuses in setFormat.
  std::set<uint32_t> refusedSubtypes;
  /// Adjustable properties; none means the camera offers no property pages.
  std::vector<CameraControl> controls;
};

/// Shared book-keeping of one fake platform.
struct FakeWorld {
  std::mutex mutex;
  std::vector<FakeDevice> video;
  std::vector<FakeDevice> audio;
  std::multiset<std::string> failing;  // each entry fails one call, or forever with "*"
  std::vector<std::string> calls;
  std::map<WindowHandle, std::pair<int, int>> windowSizes;
  /// H.264 compressors offered, best first.
  std::vector<std::string> compressors{"x264enc"};

  bool shouldFail(const std::string& op);
  void log(const std::string& entry);
  bool called(const std::string& entry);
  size_t count(const std::string& entry);
};

class FakeGraph;
class FakeSampleGrabber;

class FakePlatform : public Platform {
 public:
  FakePlatform();
  /// A USB-shaped display name with the given ids.
  static std::string usbDisplayName(const std::string& vid, const std::string& pid, int serial);
  /// Adds a camera offering YUY2 and MJPG at 640x480 (current) and 1280x720.
  FakeDevice& addCamera(const std::string& friendly, const std::string& vid, const std::string& pid);
  FakeDevice& addMicrophone(const std::string& friendly);

  /// The next call of `op` fails (`times` calls; -1 for all calls from now on).
  void failOn(const std::string& op, int times = 1);
  void clearFailures();
  std::vector<std::string> calls();
  bool called(const std::string& entry) { return world_->called(entry); }
  size_t count(const std::string& entry) { return world_->count(entry); }
  void clearCalls();
  void setWindowSize(WindowHandle window, int width, int height);

  /// The graphs created so far (last one is the newest).
  std::vector<std::shared_ptr<FakeGraph>> graphs();
  std::shared_ptr<FakeGraph> lastGraph();
  /// Pushes a frame of `bytes` to the grabber of the last graph; returns the
  /// callback's result and leaves in `bytes` what the renderer would show.
  HResult pushFrame(std::vector<uint8_t>& bytes, double time = 0);

  std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() override;
  std::shared_ptr<Graph> createGraph() override;
  std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() override;
  std::shared_ptr<SampleGrabber> createSampleGrabber() override;
  std::shared_ptr<Renderer> createRenderer() override;
  bool windowClientSize(WindowHandle window, int& width, int& height) override;

  std::shared_ptr<FakeWorld> world() { return world_; }

 private:
  std::shared_ptr<FakeWorld> world_;
  std::mutex graphsMutex_;
  std::vector<std::weak_ptr<FakeGraph>> graphs_;
};

/// A filter graph: filters by name, a run state, an event queue.
class FakeGraph : public Graph, public std::enable_shared_from_this<FakeGraph> {
 public:
  explicit FakeGraph(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  HResult addFilter(const std::shared_ptr<Filter>& filter, const std::string& name) override;
  HResult removeFilter(const std::shared_ptr<Filter>& filter) override;
  HResult disconnect(const std::shared_ptr<Pin>& pin) override;
  std::shared_ptr<MediaControl> queryMediaControl() override;
  std::shared_ptr<MediaEvents> queryMediaEvents() override;
  std::shared_ptr<VideoWindow> queryVideoWindow() override;

  /// Names of the filters in the graph, in the order they were added.
  std::vector<std::string> filterNames();
  void queueEvent(int code);
  size_t pendingEvents();
  int state() const { return state_; }
  std::shared_ptr<FakeSampleGrabber> grabber();
  /// Size the renderer currently shows (after dynamic format changes).
  std::pair<int, int> rendererSize() const { return rendererSize_; }
  HResult connect(const std::shared_ptr<Pin>& out, const std::shared_ptr<Pin>& in) override;

  std::shared_ptr<FakeWorld> world_;
  std::vector<std::pair<std::string, std::shared_ptr<Filter>>> filters;
  int state_ = 0;
  std::deque<int> events;
  std::pair<int, int> rendererSize_{0, 0};
  WindowHandle notifyWindow = 0;
  std::string outputFile;  // the file writer's file, if any
  bool streamHeld = false;
};

}  // namespace zq::media::fake
