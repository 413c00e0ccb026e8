/*
 * Simulates a capture backend in memory so tests can drive device enumeration, filter graphs,
 * recording and frame delivery without hardware. Every fake object holds the same FakeWorld, whose
 * mutex guards the device lists, the scripted failures and the call log. Most fallible operations
 * first ask shouldFail, which logs the operation name and may consume a scripted failure. Devices
 * reach graphs in this order: enumerator, then moniker, then capture filter, then
 * FakeGraph::addFilter, then builder calls. Each render call needs setFiltergraph to have run and
 * needs its filters to already be in a graph. Frames enter through FakePlatform::pushFrame, which
 * finds the newest live graph's grabber and calls the test's callback.
 */
#include "platform/media/fake/fake_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zq::media::fake {

// ---- world -------------------------------------------------------------

bool FakeWorld::shouldFail(const std::string& op) {
  // Each call is logged before the failure check, so an operation appears in the call log even
  // when it is made to fail.
  std::lock_guard lock(mutex);
  calls.push_back(op);
  // A permanent entry ("op*") is tested first and is never erased, so it fails every call until
  // clearFailures.
  if (failing.count(op + "*")) return true;
  auto it = failing.find(op);
  if (it == failing.end()) return false;
  // Erasing through the iterator removes one copy of a duplicated entry. For example,
  // failOn("Run", 2) inserts "Run" twice, so exactly the next two Run calls fail and the third
  // succeeds.
  failing.erase(it);
  return true;
}

// Uses the same mutex as shouldFail, so log entries and failure-check entries interleave in true
// call order.
void FakeWorld::log(const std::string& entry) {
  std::lock_guard lock(mutex);
  calls.push_back(entry);
}

bool FakeWorld::called(const std::string& entry) { return count(entry) > 0; }

// Matches whole entries exactly. "SetFormat" does not count a logged "SetFormat=... 640x480"; the
// full logged text is needed.
size_t FakeWorld::count(const std::string& entry) {
  std::lock_guard lock(mutex);
  return std::count(calls.begin(), calls.end(), entry);
}

// Its result becomes part of operation names such as "FindStreamConfig:Capture/Video". Any value
// outside the three listed maps to "Unknown".
static const char* majorName(MajorType m) {
  switch (m) {
    case MajorType::Video: return "Video";
    case MajorType::Audio: return "Audio";
    case MajorType::Interleaved: return "Interleaved";
    default: return "Unknown";
  }
}

class FakeFilter;

// peer_ is weak, so two connected pins do not keep each other alive. owner_ is the raw pointer of
// the filter whose addPin created this pin, and that filter owns the pin through a shared_ptr.
class FakePin : public Pin, public std::enable_shared_from_this<FakePin> {
 public:
  FakePin(std::shared_ptr<FakeWorld> world, FakeFilter* owner, PinDirection dir, std::string name)
      : world_(std::move(world)), owner_(owner), dir_(dir), name_(std::move(name)) {}
  PinDirection direction() const override { return dir_; }
  // Returns null once the peer has been disconnected or destroyed.
  std::shared_ptr<Pin> connectedTo() override { return peer_.lock(); }
  std::shared_ptr<Filter> filter() override;
  HResult queryAccept(const MediaType&) override {
    // Any media type is accepted; only a scripted "QueryAccept" failure refuses one.
    return world_->shouldFail("QueryAccept") ? kFail : kOk;
  }
  HResult receiveConnection(const std::shared_ptr<Pin>& from, const MediaType& type) override;

  // Links both ends and overwrites whatever peers they had, without checking. FakeGraph::connect
  // and renderDirect test connectedTo before calling it. shared_from_this requires this pin to be
  // owned by a shared_ptr, which addPin ensures.
  void connect(const std::shared_ptr<FakePin>& other) {
    peer_ = other;
    other->peer_ = shared_from_this();
  }
  // Clears only this pin's side; the peer keeps its link until it is disconnected itself.
  void disconnect() { peer_.reset(); }
  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<FakeWorld> world_;
  FakeFilter* owner_;
  PinDirection dir_;
  std::string name_;
  std::weak_ptr<FakePin> peer_;
};

// A generic filter made of named pins and a kind string. The kind prefixes the Stop log entry and
// is what other code compares ("VideoCapture", "Renderer") to tell filters apart.
class FakeFilter : public virtual Filter, public std::enable_shared_from_this<FakeFilter> {
 public:
  FakeFilter(std::shared_ptr<FakeWorld> world, std::string kind)
      : world_(std::move(world)), kind_(std::move(kind)) {}
  HResult stop() override {
    world_->log(kind_ + ".Stop");
    return kOk;
  }
  std::vector<std::shared_ptr<Pin>> pins() override {
    // Copies the owned pins into base-class pointers, in the order addPin created them.
    return std::vector<std::shared_ptr<Pin>>(pins_.begin(), pins_.end());
  }
  std::shared_ptr<FakePin> pin(const std::string& name) {
    for (auto& p : pins_)
      if (p->name() == name) return p;
    return nullptr;
  }
  void addPin(PinDirection dir, const std::string& name) {
    // Passes this as the pin's owner; FakePin::filter later calls shared_from_this on it, so the
    // filter must be held by a shared_ptr by then.
    pins_.push_back(std::make_shared<FakePin>(world_, this, dir, name));
  }
  const std::string& kind() const { return kind_; }
  // Set by FakeGraph::addFilter and cleared by removeFilter. The builder's render methods refuse
  // any filter whose graph is null.
  FakeGraph* graph = nullptr;  // the graph it was added to, if any

 protected:
  std::shared_ptr<FakeWorld> world_;
  std::string kind_;
  std::vector<std::shared_ptr<FakePin>> pins_;
};

std::shared_ptr<Filter> FakePin::filter() { return owner_->shared_from_this(); }

// On success, if the owning filter is in a graph, that graph's renderer size becomes the offered
// type's width and height, standing in for a format change reaching the renderer.
HResult FakePin::receiveConnection(const std::shared_ptr<Pin>&, const MediaType& type) {
  if (world_->shouldFail("ReceiveConnection")) return kFail;
  if (owner_->graph) owner_->graph->rendererSize_ = {type.width, type.height};
  return kOk;
}

/// Property pages of a fake camera: its controls, changes logged as
/// SetControl:<id>=<value>.
class FakeCameraControls : public CameraControls {
 public:
  // device_ points at an element of FakeWorld::video, so changes to controls are seen by every
  // later list() call.
  FakeCameraControls(std::shared_ptr<FakeWorld> world, FakeDevice* device)
      : world_(std::move(world)), device_(device) {}
  std::vector<CameraControl> list() override {
    std::lock_guard lock(world_->mutex);
    return device_->controls;
  }
  HResult set(uint32_t id, int value) override {
    // shouldFail locks the world mutex itself, so it must run before the lock_guard below;
    // std::mutex is not recursive.
    if (world_->shouldFail("SetControl")) return kFail;
    std::lock_guard lock(world_->mutex);
    for (auto& c : device_->controls) {
      if (c.id != id) continue;
      // The range is inclusive. With minimum 0 and maximum 255, set(id, 255) succeeds and set(id,
      // 256) returns kFail without changing anything.
      if (value < c.minimum || value > c.maximum) return kFail;
      c.value = value;
      // Pushes to calls directly instead of calling log(), because log would lock the mutex
      // already held here. An unknown id falls through to kFail.
      world_->calls.push_back("SetControl:" + std::to_string(id) + "=" + std::to_string(value));
      return kOk;
    }
    return kFail;
  }

 private:
  std::shared_ptr<FakeWorld> world_;
  FakeDevice* device_;
};

class FakeCaptureFilter : public FakeFilter {
 public:
  // A video filter gets Capture and Preview output pins; an audio filter gets only Capture. The
  // kind string chosen here is how findStreamConfig tells them apart.
  FakeCaptureFilter(std::shared_ptr<FakeWorld> world, FakeDevice* dev, bool video)
      : FakeFilter(std::move(world), video ? "VideoCapture" : "AudioCapture"), device(dev) {
    addPin(PinDirection::Output, "Capture");
    if (video) addPin(PinDirection::Output, "Preview");
  }
  std::shared_ptr<CameraControls> queryCameraControls() override {
    // A device with no controls offers no property pages, so this returns null. Otherwise each
    // call returns a new wrapper over the same device.
    if (device->controls.empty()) return nullptr;
    return std::make_shared<FakeCameraControls>(world_, device);
  }
  FakeDevice* device;
};

// Reads and edits the device's caps in place; caps.front() is always treated as the current
// format.
class FakeStreamConfig : public StreamConfig {
 public:
  FakeStreamConfig(std::shared_ptr<FakeWorld> world, FakeDevice* device)
      : world_(std::move(world)), device_(device) {}
  HResult getFormat(MediaType& type) override {
    // Returns the current (front) format; a device with no caps fails.
    if (world_->shouldFail("GetFormat") || device_->caps.empty()) return kFail;
    type = device_->caps.front();
    return kOk;
  }
  HResult setFormat(const MediaType& type) override {
    if (world_->shouldFail("SetFormat")) return kFail;
    // Refused subtypes fail before any size matching.
    if (device_->refusedSubtypes.count(type.subtype)) return kFail;
    // Matching compares only subtype, width and height; frameInterval and the major type are
    // ignored.
    auto it = std::find_if(device_->caps.begin(), device_->caps.end(), [&](const MediaType& c) {
      return c.subtype == type.subtype && c.width == type.width && c.height == type.height;
    });
    if (it == device_->caps.end()) {
      // A camera accepts another subtype at a size it offers at all.
      bool sizeOffered = std::any_of(device_->caps.begin(), device_->caps.end(),
                                     [&](const MediaType& c) { return c.width == type.width && c.height == type.height; });
      if (!sizeOffered) return kFail;
      // The given type is inserted as the new current format, so caps grows by one. After setting
      // MJPG at an offered size that had only YUY2, the capability count rises by one.
      device_->caps.insert(device_->caps.begin(), type);
    } else {
      // rotate(begin, it, it + 1) moves the match to the front and keeps the others in order. For
      // example, [YUY2 640, YUY2 1280, MJPG 640, MJPG 1280] with MJPG 1280x720 chosen becomes
      // [MJPG 1280, YUY2 640, YUY2 1280, MJPG 640].
      std::rotate(device_->caps.begin(), it, it + 1);
    }
    char entry[64];
    // %.4s prints at most four bytes of the integer's memory as characters, in the machine's byte
    // order. snprintf truncates to the 64-byte buffer.
    std::snprintf(entry, sizeof entry, "SetFormat=%.4s %dx%d", reinterpret_cast<const char*>(&type.subtype),
                  type.width, type.height);
    world_->log(entry);
    return kOk;
  }
  HResult getNumberOfCapabilities(int& count) override {
    // The count includes entries that setFormat inserted.
    count = static_cast<int>(device_->caps.size());
    return kOk;
  }
  HResult getStreamCaps(int index, StreamCaps& caps) override {
    // Only the type is filled in; any other StreamCaps fields are left as the caller had them.
    if (index < 0 || index >= static_cast<int>(device_->caps.size())) return kFail;
    caps.type = device_->caps[index];
    return kOk;
  }

 private:
  std::shared_ptr<FakeWorld> world_;
  FakeDevice* device_;
};

// Failure names carry the friendly name, so one device can be made to fail while others work. Each
// bindToObject builds a fresh capture filter over the same device.
class FakeMoniker : public Moniker {
 public:
  FakeMoniker(std::shared_ptr<FakeWorld> world, FakeDevice* device, bool video)
      : world_(std::move(world)), device_(device), video_(video) {}
  HResult readFriendlyName(std::string& name) override {
    if (world_->shouldFail("ReadFriendlyName:" + device_->friendlyName)) return kFail;
    name = device_->friendlyName;
    return kOk;
  }
  HResult getDisplayName(std::string& name) override {
    name = device_->displayName;
    return kOk;
  }
  std::shared_ptr<Filter> bindToObject() override {
    if (world_->shouldFail("BindToObject:" + device_->friendlyName)) return nullptr;
    return std::make_shared<FakeCaptureFilter>(world_, device_, video_);
  }

 private:
  std::shared_ptr<FakeWorld> world_;
  FakeDevice* device_;
  bool video_;
};

/// An H.264 compressor: In and Out pins.
class FakeCompressorMoniker : public Moniker {
 public:
  FakeCompressorMoniker(std::shared_ptr<FakeWorld> world, std::string name)
      : world_(std::move(world)), name_(std::move(name)) {}
  HResult readFriendlyName(std::string& name) override {
    name = name_;
    return kOk;
  }
  HResult getDisplayName(std::string& name) override {
    name = "@device:sw:compressor\\" + name_;
    return kOk;
  }
  std::shared_ptr<Filter> bindToObject() override;

 private:
  std::shared_ptr<FakeWorld> world_;
  std::string name_;
};

class FakeEnumerator : public DeviceEnumerator {
 public:
  explicit FakeEnumerator(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  // Results are appended to devices, which is never cleared. An empty list gives kFalse, distinct
  // from kFail.
  HResult createClassEnumerator(DeviceCategory category,
                                std::vector<std::shared_ptr<Moniker>>& devices) override {
    if (category == DeviceCategory::VideoCompressor) {
      if (world_->shouldFail("EnumCompressors")) return kFail;
      if (world_->compressors.empty()) return kFalse;
      for (auto& name : world_->compressors) devices.push_back(std::make_shared<FakeCompressorMoniker>(world_, name));
      return kOk;
    }
    // Every category other than VideoCompressor and VideoInput is served from the audio list.
    bool video = category == DeviceCategory::VideoInput;
    if (world_->shouldFail(video ? "EnumVideo" : "EnumAudio")) return kFail;
    auto& list = video ? world_->video : world_->audio;
    if (list.empty()) return kFalse;
    // Each moniker keeps a raw pointer into the world's vector, not a copy of the device.
    for (auto& d : list) devices.push_back(std::make_shared<FakeMoniker>(world_, &d, video));
    return kOk;
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeRenderer : public FakeFilter {
 public:
  // Its kind "Renderer" is what FakeGraph::queryVideoWindow looks for.
  explicit FakeRenderer(std::shared_ptr<FakeWorld> world) : FakeFilter(std::move(world), "Renderer") {
    addPin(PinDirection::Input, "In");
  }
};

// Run, pause and stop store 2, 1 and 0 in the graph's state_. stopWhenReady never changes state,
// and getState ignores its timeout argument.
class FakeControl : public MediaControl {
 public:
  FakeControl(std::shared_ptr<FakeWorld> world, std::shared_ptr<FakeGraph> graph)
      : world_(std::move(world)), graph_(std::move(graph)) {}
  HResult run() override { return set("Run", 2); }
  HResult pause() override { return set("Pause", 1); }
  HResult stopWhenReady() override { return world_->shouldFail("StopWhenReady") ? kFail : kOk; }
  HResult stop() override { return set("Stop", 0); }
  HResult getState(int, int& state) override {
    if (world_->shouldFail("GetState")) return kFail;
    state = graph_->state_;
    return kOk;
  }

 private:
  HResult set(const char* op, int state) {
    if (world_->shouldFail(op)) return kFail;
    // A scripted failure returns before this line, so the state stays unchanged.
    graph_->state_ = state;
    // The file writer writes while the graph runs and the stream is let through.
    if (state == 2 && !graph_->outputFile.empty()) {
      // O_APPEND makes each Run add to the file, so running twice writes the bytes twice.
      // O_NOFOLLOW refuses a symlink as the final path component. Mode 0600 applies only when the
      // file is created. Whether data is written depends only on the new state and outputFile.
      int fd = ::open(graph_->outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        static const char data[] = "RIFF fake AVI data";
        // A failed open or write is ignored, and Run still returns kOk.
        [[maybe_unused]] auto n = ::write(fd, data, sizeof data - 1);
        ::close(fd);
      }
    }
    return kOk;
  }
  std::shared_ptr<FakeWorld> world_;
  std::shared_ptr<FakeGraph> graph_;
};

class FakeEvents : public MediaEvents {
 public:
  FakeEvents(std::shared_ptr<FakeWorld> world, std::shared_ptr<FakeGraph> graph)
      : world_(std::move(world)), graph_(std::move(graph)) {}
  // Only the window is stored on the graph; the message number is only logged.
  HResult setNotifyWindow(WindowHandle window, unsigned message, long) override {
    world_->log("SetNotifyWindow=" + std::to_string(window) + "," + std::to_string(message));
    graph_->notifyWindow = window;
    return kOk;
  }
  // Pops one queued code under the world mutex, the same lock queueEvent takes. An empty queue
  // gives kFail, p1 and p2 are always zero, and the timeout is ignored.
  HResult getEvent(int& code, long& p1, long& p2, int) override {
    std::lock_guard lock(world_->mutex);
    if (graph_->events.empty()) return kFail;
    code = graph_->events.front();
    graph_->events.pop_front();
    p1 = p2 = 0;
    return kOk;
  }
  HResult freeEventParams(int, long, long) override { return kOk; }

 private:
  std::shared_ptr<FakeWorld> world_;
  std::shared_ptr<FakeGraph> graph_;
};

class FakeVideoWindow : public VideoWindow {
 public:
  explicit FakeVideoWindow(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  // Bools reach put as 0 or 1, so putVisible(true) logs "VW.Visible=1". Every setter returns kOk.
  HResult putAutoShow(bool on) override { return put("AutoShow", on); }
  HResult putWindowStateHidden() override { return put("WindowState", 0); }
  HResult putOwner(WindowHandle owner) override { return put("Owner", static_cast<long>(owner)); }
  HResult putWindowStyle(long style) override { return put("Style", style); }
  HResult putLeft(int v) override { return put("Left", v); }
  HResult putTop(int v) override { return put("Top", v); }
  HResult putWidth(int v) override { return put("Width", v); }
  HResult putHeight(int v) override { return put("Height", v); }
  HResult putVisible(bool v) override { return put("Visible", v); }
  HResult putMessageDrain(WindowHandle w) override { return put("MessageDrain", static_cast<long>(w)); }

 private:
  HResult put(const char* what, long value) {
    world_->log(std::string("VW.") + what + "=" + std::to_string(value));
    return kOk;
  }
  std::shared_ptr<FakeWorld> world_;
};

// setFiltergraph must come first. A graph that is not a FakeGraph makes the cast null, and
// renderStream, setOutputFileName and controlStream then fail.
class FakeBuilder : public CaptureGraphBuilder {
 public:
  explicit FakeBuilder(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  HResult setFiltergraph(const std::shared_ptr<Graph>& graph) override {
    if (world_->shouldFail("SetFiltergraph")) return kFail;
    graph_ = std::dynamic_pointer_cast<FakeGraph>(graph);
    return kOk;
  }
  std::shared_ptr<StreamConfig> findStreamConfig(PinCategory category, MajorType major,
                                                 const std::shared_ptr<Filter>& filter) override {
    // Any category other than Capture is named "Preview", giving names such as
    // "FindStreamConfig:Preview/Video".
    std::string op = std::string("FindStreamConfig:") +
                     (category == PinCategory::Capture ? "Capture/" : "Preview/") + majorName(major);
    if (world_->shouldFail(op)) return nullptr;
    auto capture = std::dynamic_pointer_cast<FakeCaptureFilter>(filter);
    if (!capture) return nullptr;
    bool videoFilter = capture->kind() == "VideoCapture";
    // Cameras answer for video only (not interleaved); microphones for audio.
    if (videoFilter != (major == MajorType::Video)) return nullptr;
    return std::make_shared<FakeStreamConfig>(world_, capture->device);
  }
  std::shared_ptr<VideoCompression> findVideoCompression(PinCategory, MajorType,
                                                         const std::shared_ptr<Filter>&) override {
    // No compression interface is ever offered.
    return nullptr;
  }
  HResult renderStream(PinCategory category, MajorType major, const std::shared_ptr<Filter>& source,
                       const std::shared_ptr<Filter>& intermediate,
                       const std::shared_ptr<Filter>& sink) override {
    // Without an intermediate filter the call becomes a direct pin connection.
    if (!intermediate) return renderDirect(category, major, source, sink);
    // This failure name has no category, for example "RenderStream:Video".
    if (world_->shouldFail(std::string("RenderStream:") + majorName(major))) return kFail;
    if (major != MajorType::Video || !graph_) return kFail;
    auto src = std::dynamic_pointer_cast<FakeCaptureFilter>(source);
    auto mid = std::dynamic_pointer_cast<FakeFilter>(intermediate);
    auto dst = std::dynamic_pointer_cast<FakeFilter>(sink);
    if (!src || !mid || !dst || !src->graph || !mid->graph || !dst->graph) return kFail;
    // Links Preview to In and Out to In regardless of category and of existing links. The sink's
    // In pin is the one whose filter may later report a size through receiveConnection.
    src->pin("Preview")->connect(mid->pin("In"));
    mid->pin("Out")->connect(dst->pin("In"));
    const MediaType& current = src->device->caps.front();
    // The renderer size is taken from the camera's current format at render time.
    graph_->rendererSize_ = {current.width, current.height};
    return kOk;
  }
  void dropIntermediates(const std::shared_ptr<Filter>&) override { world_->log("DropIntermediates"); }
  HResult setOutputFileName(const std::string& path, std::shared_ptr<Filter>& mux,
                            std::shared_ptr<Filter>& writer) override;
  HResult controlStream(PinCategory, int64_t start, int64_t) override {
    if (world_->shouldFail("ControlStream") || !graph_) return kFail;
    // Only start matters: kStreamTimeNever holds the stream and logs "ControlStream=never", while
    // start 0 logs "ControlStream=0".
    graph_->streamHeld = start == kStreamTimeNever;
    world_->log(graph_->streamHeld ? "ControlStream=never" : "ControlStream=" + std::to_string(start));
    return kOk;
  }

 private:
  /// A stream straight from a capture pin into a filter's free input pin.
  HResult renderDirect(PinCategory category, MajorType major, const std::shared_ptr<Filter>& source,
                       const std::shared_ptr<Filter>& sink);

  std::shared_ptr<FakeWorld> world_;
  std::shared_ptr<FakeGraph> graph_;
};

/// The AVI multiplexer: two inputs (video, audio) and its layout settings.
class FakeMuxConfig : public AviMuxConfig {
 public:
  explicit FakeMuxConfig(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  // Cannot fail; it only logs 1 or 0.
  HResult setOutputCompatibilityIndex(bool on) override {
    world_->log(std::string("OutputCompatibilityIndex=") + (on ? "1" : "0"));
    return kOk;
  }
  HResult setMasterStream(int stream) override {
    if (world_->shouldFail("SetMasterStream")) return kFail;
    world_->log("MasterStream=" + std::to_string(stream));
    return kOk;
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

// renderDirect sends audio only to In1; video takes the first free input, which is In0 while that
// is free.
class FakeMux : public FakeFilter {
 public:
  explicit FakeMux(std::shared_ptr<FakeWorld> world) : FakeFilter(std::move(world), "AviMux") {
    addPin(PinDirection::Input, "In0");
    addPin(PinDirection::Input, "In1");
    addPin(PinDirection::Output, "Out");
  }
  std::shared_ptr<AviMuxConfig> queryAviMuxConfig() override { return std::make_shared<FakeMuxConfig>(world_); }
};

// Each bind makes a new filter of kind "Compressor:<name>" with In and Out pins. It is not in any
// graph until added.
std::shared_ptr<Filter> FakeCompressorMoniker::bindToObject() {
  if (world_->shouldFail("BindToObject:" + name_)) return nullptr;
  auto f = std::make_shared<FakeFilter>(world_, "Compressor:" + name_);
  f->addPin(PinDirection::Input, "In");
  f->addPin(PinDirection::Output, "Out");
  return f;
}

HResult FakeBuilder::renderDirect(PinCategory category, MajorType major, const std::shared_ptr<Filter>& source,
                                  const std::shared_ptr<Filter>& sink) {
  const std::string cat = category == PinCategory::Capture ? "Capture" : "Preview";
  // Failure names include the category, for example "RenderStream:Capture/Audio".
  if (world_->shouldFail("RenderStream:" + cat + "/" + majorName(major))) return kFail;
  if (major == MajorType::Interleaved || !graph_) return kFail;
  auto src = std::dynamic_pointer_cast<FakeFilter>(source);
  auto dst = std::dynamic_pointer_cast<FakeFilter>(sink);
  if (!src || !dst || !src->graph || !dst->graph) return kFail;
  // The source is cast only to FakeFilter, so any fake filter with a pin of that name can be a
  // source. An audio capture filter has no Preview pin, so a preview request returns null here and
  // fails.
  auto out = src->pin(cat == "Preview" ? "Preview" : "Capture");
  if (!out || out->connectedTo()) return kFail;
  // Scans the sink's inputs in addPin order for the first free one. On a mux with both inputs
  // free, video goes to In0 and logs "Connected:Capture/Video->AviMux", then audio goes to In1.
  for (auto& p : dst->pins()) {
    auto in = std::dynamic_pointer_cast<FakePin>(p);
    if (in && in->direction() == PinDirection::Input && !in->connectedTo()) {
      // A microphone goes to the multiplexer's audio input.
      if (major == MajorType::Audio && in->name() != "In1") continue;
      out->connect(in);
      world_->log("Connected:" + cat + "/" + majorName(major) + "->" + dst->kind());
      return kOk;
    }
  }
  // No suitable free input pin exists.
  return kFail;
}

HResult FakeBuilder::setOutputFileName(const std::string& path, std::shared_ptr<Filter>& mux,
                                       std::shared_ptr<Filter>& writer) {
  // Creates the mux and the file writer, adds both to the graph, links the mux's Out to the
  // writer's In, and stores the path that FakeControl writes to on Run.
  if (world_->shouldFail("SetOutputFileName") || !graph_) return kFail;
  auto m = std::make_shared<FakeMux>(world_);
  auto w = std::make_shared<FakeFilter>(world_, "FileWriter");
  w->addPin(PinDirection::Input, "In");
  graph_->addFilter(m, "AVI Mux");
  graph_->addFilter(w, "File Writer");
  m->pin("Out")->connect(w->pin("In"));
  graph_->outputFile = path;
  // The output parameters are assigned only on the success path.
  mux = m;
  writer = w;
  return kOk;
}

// Holds the caller's vector by reference, so writes through data() land directly in pushFrame's
// bytes. The sample must not outlive the deliver call that made it.
class FakeSample : public MediaSample {
 public:
  FakeSample(std::shared_ptr<FakeWorld> world, FakeGraph* graph, std::vector<uint8_t>& bytes)
      : world_(std::move(world)), graph_(graph), bytes_(bytes) {}
  uint8_t* data() override { return bytes_.data(); }
  int size() const override { return static_cast<int>(bytes_.size()); }
  HResult setMediaType(const MediaType& type) override {
    if (world_->shouldFail("Sample.SetMediaType")) return kFail;
    // When the grabber is in a graph, a type set on a sample changes that graph's renderer size.
    if (graph_) graph_->rendererSize_ = {type.width, type.height};
    return kOk;
  }

 private:
  std::shared_ptr<FakeWorld> world_;
  FakeGraph* graph_;
  std::vector<uint8_t>& bytes_;
};

class FakeSampleGrabber : public FakeFilter, public SampleGrabber {
 public:
  explicit FakeSampleGrabber(std::shared_ptr<FakeWorld> world) : FakeFilter(std::move(world), "Grabber") {
    addPin(PinDirection::Input, "In");
    addPin(PinDirection::Output, "Out");
  }
  // Both overrides forward to FakeFilter so each inherited interface gets the fake behaviour.
  HResult stop() override { return FakeFilter::stop(); }
  std::vector<std::shared_ptr<Pin>> pins() override { return FakeFilter::pins(); }
  HResult setMediaType(const MediaType&) override {
    return world_->shouldFail("Grabber.SetMediaType") ? kFail : kOk;
  }
  // Reports the upstream camera's current format with the subtype forced to RGB24. A camera on
  // MJPG 1280x720 gives 1280x720 RGB24 with its other fields kept. It fails when In is unconnected
  // or the peer is not a capture filter.
  HResult getConnectedMediaType(MediaType& type) override {
    if (world_->shouldFail("GetConnectedMediaType")) return kFail;
    auto upstream = pin("In")->connectedTo();
    if (!upstream) return kFail;
    auto source = std::dynamic_pointer_cast<FakeCaptureFilter>(upstream->filter());
    if (!source) return kFail;
    type = source->device->caps.front();
    type.subtype = kSubtypeRGB24;
    return kOk;
  }
  // The callback is not owned, and null switches delivery off. mode is only logged.
  HResult setCallback(SampleGrabberCallback* cb, int mode) override {
    world_->log(cb ? "SetCallback=on," + std::to_string(mode) : std::string("SetCallback=off"));
    std::lock_guard lock(cbMutex_);
    callback_ = cb;
    return kOk;
  }
  HResult deliver(std::vector<uint8_t>& bytes, double time) {
    // cbMutex_ is held across the callback, so setCallback(nullptr) waits for an in-flight sample;
    // the callback therefore must not call setCallback. The lock is separate from the world mutex,
    // so the callback can still reach shouldFail through FakeSample::setMediaType.
    std::lock_guard lock(cbMutex_);
    // No callback gives kFalse.
    if (!callback_) return kFalse;
    FakeSample sample(world_, graph, bytes);
    return callback_->sampleCB(time, sample);
  }

 private:
  std::mutex cbMutex_;
  SampleGrabberCallback* callback_ = nullptr;
};

// ---- graph ------------------------------------------------------------

HResult FakeGraph::addFilter(const std::shared_ptr<Filter>& filter, const std::string& name) {
  // Failure names carry the filter name, for example "AddFilter:AVI Mux". Names need not be
  // unique, and duplicates are kept in add order.
  if (world_->shouldFail("AddFilter:" + name)) return kFail;
  filters.emplace_back(name, filter);
  if (auto f = std::dynamic_pointer_cast<FakeFilter>(filter)) f->graph = this;
  return kOk;
}

HResult FakeGraph::removeFilter(const std::shared_ptr<Filter>& filter) {
  // Matches by pointer identity and removes the first match only. Pins stay connected.
  auto it = std::find_if(filters.begin(), filters.end(), [&](auto& e) { return e.second == filter; });
  if (it == filters.end()) return kFail;
  world_->log("RemoveFilter:" + it->first);
  // Clearing graph makes later render calls refuse this filter.
  if (auto f = std::dynamic_pointer_cast<FakeFilter>(filter)) f->graph = nullptr;
  filters.erase(it);
  return kOk;
}

HResult FakeGraph::disconnect(const std::shared_ptr<Pin>& pin) {
  // Only the given pin's side is cleared, and there is no failure hook; a pin that is not a
  // FakePin gives kFail.
  auto p = std::dynamic_pointer_cast<FakePin>(pin);
  if (!p) return kFail;
  p->disconnect();
  return kOk;
}

HResult FakeGraph::connect(const std::shared_ptr<Pin>& out, const std::shared_ptr<Pin>& in) {
  if (world_->shouldFail("Connect")) return kFail;
  auto o = std::dynamic_pointer_cast<FakePin>(out);
  auto i = std::dynamic_pointer_cast<FakePin>(in);
  // Both pins must be free. Direction is not checked, and queryAccept and receiveConnection are
  // never called here.
  if (!o || !i || o->connectedTo() || i->connectedTo()) return kFail;
  o->connect(i);
  return kOk;
}

std::shared_ptr<MediaControl> FakeGraph::queryMediaControl() {
  if (world_->shouldFail("QueryMediaControl")) return nullptr;
  // The returned object holds a shared_ptr to the graph, which keeps it alive and listed by
  // FakePlatform::graphs.
  return std::make_shared<FakeControl>(world_, shared_from_this());
}

std::shared_ptr<MediaEvents> FakeGraph::queryMediaEvents() {
  if (world_->shouldFail("QueryMediaEvents")) return nullptr;
  return std::make_shared<FakeEvents>(world_, shared_from_this());
}

std::shared_ptr<VideoWindow> FakeGraph::queryVideoWindow() {
  if (world_->shouldFail("QueryVideoWindow")) return nullptr;
  // The video window is the renderer's: a graph without one has none.
  const bool hasRenderer = std::any_of(filters.begin(), filters.end(), [](auto& f) {
    auto filter = std::dynamic_pointer_cast<FakeFilter>(f.second);
    return filter && filter->kind() == "Renderer";
  });
  if (!hasRenderer) return nullptr;
  return std::make_shared<FakeVideoWindow>(world_);
}

std::vector<std::string> FakeGraph::filterNames() {
  // Names are given in add order, so removals show as gaps in that order.
  std::vector<std::string> names;
  for (auto& f : filters) names.push_back(f.first);
  return names;
}

void FakeGraph::queueEvent(int code) {
  // Locked because getEvent pops under the same mutex, possibly on another thread.
  std::lock_guard lock(world_->mutex);
  events.push_back(code);
}

size_t FakeGraph::pendingEvents() {
  std::lock_guard lock(world_->mutex);
  return events.size();
}

std::shared_ptr<FakeSampleGrabber> FakeGraph::grabber() {
  // The first grabber in add order is the one that receives pushed frames.
  for (auto& f : filters)
    if (auto g = std::dynamic_pointer_cast<FakeSampleGrabber>(f.second)) return g;
  return nullptr;
}

// ---- platform ---------------------------------------------------------

FakePlatform::FakePlatform() : world_(std::make_shared<FakeWorld>()) {}

// vid and pid are inserted verbatim, and serial in decimal.
std::string FakePlatform::usbDisplayName(const std::string& vid, const std::string& pid, int serial) {
  // "@device:pnp:\\?\usb#vid_" is 24 characters: the vendor id follows at 24,
  // "&pid_" puts the product id at 33.
  return "@device:pnp:\\\\?\\usb#vid_" + vid + "&pid_" + pid + "&mi_00#" + std::to_string(serial) +
         "&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

FakeDevice& FakePlatform::addCamera(const std::string& friendly, const std::string& vid,
                                    const std::string& pid) {
  FakeDevice d;
  d.friendlyName = friendly;
  // The serial is 1-based: the first camera gets 1 and the second gets 2.
  d.displayName = usbDisplayName(vid, pid, static_cast<int>(world_->video.size()) + 1);
  auto type = [](uint32_t sub, int w, int h) {
    MediaType t;
    t.major = MajorType::Video;
    t.subtype = sub;
    t.hasFormat = true;
    t.width = w;
    t.height = h;
    t.frameInterval = 333333;
    return t;
  };
  // The first entry, YUY2 640x480, is the current format.
  d.caps = {type(kSubtypeYUY2, 640, 480), type(kSubtypeYUY2, 1280, 720), type(kSubtypeMJPG, 640, 480),
            type(kSubtypeMJPG, 1280, 720)};
  // The returned reference points into world->video; like any vector element reference, it is
  // valid only until the vector reallocates.
  world_->video.push_back(std::move(d));
  return world_->video.back();
}

FakeDevice& FakePlatform::addMicrophone(const std::string& friendly) {
  FakeDevice d;
  d.friendlyName = friendly;
  d.displayName = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\" + friendly;
  MediaType t;
  t.major = MajorType::Audio;
  // A single Audio caps entry with every other field left at its default.
  d.caps = {t};
  world_->audio.push_back(std::move(d));
  return world_->audio.back();
}

// Negative times adds one permanent "op*" entry, zero adds nothing, and n adds n one-shot entries
// that stack with any already present.
void FakePlatform::failOn(const std::string& op, int times) {
  std::lock_guard lock(world_->mutex);
  if (times < 0) {
    world_->failing.insert(op + "*");
    return;
  }
  for (int i = 0; i < times; ++i) world_->failing.insert(op);
}

void FakePlatform::clearFailures() {
  std::lock_guard lock(world_->mutex);
  // Removes both one-shot and permanent entries.
  world_->failing.clear();
}

std::vector<std::string> FakePlatform::calls() {
  std::lock_guard lock(world_->mutex);
  // Returns a copy, so later calls do not change the returned vector.
  return world_->calls;
}

void FakePlatform::clearCalls() {
  std::lock_guard lock(world_->mutex);
  world_->calls.clear();
}

void FakePlatform::setWindowSize(WindowHandle window, int width, int height) {
  std::lock_guard lock(world_->mutex);
  // A later call for the same window replaces its size.
  world_->windowSizes[window] = {width, height};
}

// Only weak references are kept, so graphs the caller released are skipped here; expired entries
// stay in graphs_. The result is in creation order.
std::vector<std::shared_ptr<FakeGraph>> FakePlatform::graphs() {
  std::lock_guard lock(graphsMutex_);
  std::vector<std::shared_ptr<FakeGraph>> alive;
  for (auto& w : graphs_)
    if (auto g = w.lock()) alive.push_back(g);
  return alive;
}

std::shared_ptr<FakeGraph> FakePlatform::lastGraph() {
  auto all = graphs();
  return all.empty() ? nullptr : all.back();
}

HResult FakePlatform::pushFrame(std::vector<uint8_t>& bytes, double time) {
  auto graph = lastGraph();
  auto grabber = graph ? graph->grabber() : nullptr;
  // kFail means no live graph or no grabber in it; otherwise this is deliver's result, kFalse when
  // no callback is set.
  return grabber ? grabber->deliver(bytes, time) : kFail;
}

std::unique_ptr<DeviceEnumerator> FakePlatform::createDeviceEnumerator() {
  if (world_->shouldFail("CreateDeviceEnumerator")) return nullptr;
  return std::make_unique<FakeEnumerator>(world_);
}

std::shared_ptr<Graph> FakePlatform::createGraph() {
  if (world_->shouldFail("CreateGraph")) return nullptr;
  // The platform keeps only a weak reference, so the caller's shared_ptr decides how long the
  // graph lives.
  auto g = std::make_shared<FakeGraph>(world_);
  std::lock_guard lock(graphsMutex_);
  graphs_.push_back(g);
  return g;
}

std::unique_ptr<CaptureGraphBuilder> FakePlatform::createCaptureGraphBuilder() {
  if (world_->shouldFail("CreateBuilder")) return nullptr;
  return std::make_unique<FakeBuilder>(world_);
}

std::shared_ptr<SampleGrabber> FakePlatform::createSampleGrabber() {
  if (world_->shouldFail("CreateSampleGrabber")) return nullptr;
  return std::make_shared<FakeSampleGrabber>(world_);
}

std::shared_ptr<Renderer> FakePlatform::createRenderer() {
  if (world_->shouldFail("CreateRenderer")) return nullptr;
  return std::make_shared<FakeRenderer>(world_);
}

bool FakePlatform::windowClientSize(WindowHandle window, int& width, int& height) {
  std::lock_guard lock(world_->mutex);
  auto it = world_->windowSizes.find(window);
  // An unknown window gives false and leaves width and height untouched.
  if (it == world_->windowSizes.end()) return false;
  width = it->second.first;
  height = it->second.second;
  return true;
}

}  // namespace zq::media::fake
