/*
 * Drives one camera slot through the media platform. EnumerateDevices fills the device lists,
 * BindDevice picks a moniker, CreateGraph adds the capture filters, and BuildPreview adds the
 * grabber-renderer branch and places the video window. RunGraph, PauseGraph and StopGraph then
 * control the graph. TearDownPreview removes only the branch, so BuildPreview can run again, and
 * ReleaseAll drops the rest. grabberCallback carries the frame sizes and both media types from
 * BuildPreview to SetRotation.
 */
#include "sdk/core/capture_device.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "sdk/core/error_report.h"

namespace zq::sdk {

using namespace media;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Returns false only when the class enumerator fails, with its result left in `hr`. Null monikers
// and monikers whose friendly name cannot be read are not appended.
bool fillList(DeviceEnumerator& enumerator, DeviceCategory category, DeviceList& list,
              HResult& hr) {
  std::vector<std::shared_ptr<Moniker>> devices;
  hr = enumerator.createClassEnumerator(category, devices);
  if (hr != kOk) return false;
  for (auto& moniker : devices) {
    std::string name;
    if (moniker && succeeded(moniker->readFriendlyName(name))) list.append(moniker);
  }
  return true;
}

// Takes up to 4 characters from `pos` and lowercases them. A `pos` at or past the end gives an
// empty string, and a shorter tail gives fewer characters.
std::string lowerId(const std::string& displayName, size_t pos) {
  std::string id = pos < displayName.size() ? displayName.substr(pos, 4) : std::string();
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return id;
}

}  // namespace

// A video enumeration failure fails the whole call. An audio failure is only reported, and the
// call still returns true.
bool EnumerateDevices(Platform& platform, DeviceList& video, DeviceList& audio) {
  auto enumerator = platform.createDeviceEnumerator();
  if (!enumerator) {
    reportError("Failed to create Device Enumerator!");
    return false;
  }
  HResult hr;
  if (!fillList(*enumerator, DeviceCategory::VideoInput, video, hr)) {
    reportError("Failed to create Device Enumerator,At least one video equipment to use!!!");
    return false;
  }
  if (!fillList(*enumerator, DeviceCategory::AudioInput, audio, hr))
    reportError("Failed to create audio Device Enumerator!");
  return true;
}

// Upright 800x480: fourThirdsH is 640, so width is 640, height stays 480 (not above 600), and left
// is (800-640)/2 = 80. Sideways 800x480: width is 0.75*480 = 360, height stays 480, and left is
// 220. A 0x0 area gives a 0x0 box.
PictureBox computePictureBox(int W, int H, int top, bool sideways) {
  PictureBox box;
  // 4 * size in 64 bits: SetPosi hands any int. Each result lies between
  // the area's size and zero or is a smaller multiple of it, so it fits.
  const int64_t fourThirdsW = int64_t{4} * W / 3, fourThirdsH = int64_t{4} * H / 3;
  if (sideways) {
    box.width = W > 0.75 * H ? static_cast<int>(0.75 * H) : W;
    box.height = H < fourThirdsW ? H : static_cast<int>(fourThirdsW);
  } else {
    box.width = W < fourThirdsH ? W : static_cast<int>(fourThirdsH);
    box.height = H > 0.75 * W ? static_cast<int>(0.75 * W) : H;
  }
  box.left = static_cast<int>((int64_t{W} - box.width) / 2);
  box.top = top;
  return box;
}

CCaptureDevice::CCaptureDevice(std::shared_ptr<Platform> platform)
    : platform_(std::move(platform)) {}

// The graph is stopped before its branch is torn down, and the remaining objects are released
// last.
CCaptureDevice::~CCaptureDevice() {
  StopGraph();
  TearDownPreview();
  ReleaseAll();
}

// Empty before CreateGraph and after ReleaseAll, since both leave graph_ null.
std::string CCaptureDevice::boundCameraName() const {
  return graph_ ? videoMonikerName_ : std::string();
}

bool CCaptureDevice::BindDevice(const DeviceList& video, const DeviceList& audio,
                                int preferredIndex,
                                const std::function<bool(const std::string&)>& takenByOtherSlot) {
  // The slot's own position in the list first (slot 2 is the unit's second
  // camera), then the first camera that no other bound slot holds.
  std::vector<size_t> order;
  if (preferredIndex >= 0 && static_cast<size_t>(preferredIndex) < video.size())
    order.push_back(preferredIndex);
  for (size_t i = 0; i < video.size(); ++i)
    if (static_cast<int>(i) != preferredIndex) order.push_back(i);

  // With three cameras and preferredIndex 1 the order is 1, 0, 2; an out-of-range index gives 0,
  // 1, 2. The name is cut to 512 characters before the ids are read. Audio always takes the first
  // audio device. Returns false when the list is empty or every camera is taken.
  for (size_t i : order) {
    std::string name;
    video[i]->getDisplayName(name);
    if (name.size() > 512) name.resize(512);
    vendorId = lowerId(name, 24);
    productId = lowerId(name, 33);
    if (takenByOtherSlot && takenByOtherSlot(name)) continue;
    videoMoniker_ = video[i];
    videoMonikerName_ = name;
    audioMoniker_ = audio.empty() ? nullptr : audio[0];
    return true;
  }
  return false;
}

bool CCaptureDevice::CreateGraph() {
  // Clears callback state left from an earlier graph before a new graph is created.
  grabberCallback.reset();
  graph_ = platform_->createGraph();
  if (!graph_) {
    reportError("实例化Filter Graph失败!");
    return false;
  }
  if (!videoMoniker_) {
    reportError("Video Invalid!");
    return false;
  }
  videoCapture_ = videoMoniker_->bindToObject();
  if (!videoCapture_) {
    reportError("Video BindToObject Error!");
    return false;
  }
  if (!succeeded(graph_->addFilter(videoCapture_, "Video Capture"))) {
    reportError("Add Filter into Graph Error!");
    return false;
  }
  builder_ = platform_->createCaptureGraphBuilder();
  if (!builder_) {
    reportError("Capture Graph Builder Error!");
    return false;
  }
  if (!succeeded(builder_->setFiltergraph(graph_))) {
    reportError(" Add To Filter Graph Error!");
    return false;
  }
  // The compression interface is looked up on the interleaved stream, then on the video stream,
  // and may stay null.
  videoCompression_ =
      builder_->findVideoCompression(PinCategory::Capture, MajorType::Interleaved, videoCapture_);
  if (!videoCompression_)
    videoCompression_ =
        builder_->findVideoCompression(PinCategory::Capture, MajorType::Video, videoCapture_);
  videoConfig_ = findCaptureStreamConfig();

  // Audio is optional: a missing moniker or a failed audio step is reported, but the call still
  // returns true.
  if (!audioMoniker_) {
    reportError("The audio device is invalid!");
    return true;
  }
  audioCapture_ = audioMoniker_->bindToObject();
  if (!audioCapture_) {
    reportError("The audio device is invalid!");
  } else if (!succeeded(graph_->addFilter(audioCapture_, "Audio Capture"))) {
    reportError("Add Audio into Filter Graph error!");
  }
  audioConfig_ = builder_->findStreamConfig(PinCategory::Capture, MajorType::Audio, audioCapture_);
  if (!audioConfig_) reportError("No Find ACapture:IAMStreamConfig!");
  return true;
}

std::shared_ptr<StreamConfig> CCaptureDevice::findCaptureStreamConfig() {
  auto config = builder_->findStreamConfig(PinCategory::Capture, MajorType::Interleaved, videoCapture_);
  if (!config) config = builder_->findStreamConfig(PinCategory::Capture, MajorType::Video, videoCapture_);
  return config;
}

bool CCaptureDevice::BuildPreview() {
  if (!graph_ || !builder_) return false;

  auto config = findCaptureStreamConfig();
  MediaType format;
  if (!config || !succeeded(config->getFormat(format))) {
    reportError("SetFormat不能获得连接的视频格式!");
    return false;
  }
  // Preference 1 forces MJPG, 0 forces YUY2, and -1 keeps the subtype the pin reports. A rejected
  // format is reported with its size.
  if (compressionPreference == 1) format.subtype = kSubtypeMJPG;
  if (compressionPreference == 0) format.subtype = kSubtypeYUY2;
  if (!succeeded(config->setFormat(format))) {
    char text[128];
    std::snprintf(text, sizeof text, "SetFormat不能设置连接的视频格式(%dx%d)!", format.width,
                  format.height);
    reportError(text);
    return false;
  }
  config.reset();

  grabber_ = platform_->createSampleGrabber();
  if (!grabber_) {
    reportError("m_pGrabber.CoCreateInstance Error (qedit.dll?)");
    return false;
  }
  // The grabber accepts only RGB24 video, so the callback receives RGB24 frames.
  MediaType rgb;
  rgb.major = MajorType::Video;
  rgb.subtype = kSubtypeRGB24;
  if (!succeeded(grabber_->setMediaType(rgb))) {
    reportError("Grabber SetMediaType Error");
    return false;
  }
  if (!succeeded(graph_->addFilter(grabber_, "Grabber"))) {
    reportError("Add grabber into Filter Graph Error!");
    return false;
  }
  renderer_ = platform_->createRenderer();
  if (!renderer_) {
    reportError("CoCreateInstance NULL renderer Error!");
    return false;
  }
  if (!succeeded(graph_->addFilter(renderer_, "NULL renderer"))) {
    reportError("Add NULL renderer into Filter Graph error!");
    return false;
  }
  // Rendering tries the interleaved stream, then the video stream. The second result is not
  // checked; a failure shows up at the connected-type query below.
  if (!succeeded(builder_->renderStream(PinCategory::Preview, MajorType::Interleaved, videoCapture_,
                                        grabber_, renderer_)))
    builder_->renderStream(PinCategory::Preview, MajorType::Video, videoCapture_, grabber_, renderer_);

  MediaType connected;
  if (!succeeded(grabber_->getConnectedMediaType(connected))) {
    reportError("Grabber GetConnectedMediaType Error!");
    return false;
  }
  connected.major = MajorType::Video;
  connected.subtype = kSubtypeRGB24;
  // Both the normal type and a swapped copy are stored: a 640x480 connection gives a 480x640
  // rotated type for the sideways codes 1 and 2.
  grabberCallback.frameWidth = grabberCallback.frameWidthCopy = connected.width;
  grabberCallback.frameHeight = grabberCallback.frameHeightCopy = connected.height;
  grabberCallback.normalType = connected;
  MediaType rotated = connected;
  std::swap(rotated.width, rotated.height);
  grabberCallback.rotatedType = rotated;

  // The renderer is switched before the callback is installed, so a sideways preview starts with
  // the swapped size.
  if (rotationCode == 1 || rotationCode == 2) SwitchRendererFormat(rotated);
  grabber_->setCallback(&grabberCallback, 0);

  videoWindow_ = graph_->queryVideoWindow();
  if (!videoWindow_) {
    reportError(" The graph is invalid!");
    return false;
  }
  videoWindow_->putAutoShow(false);
  events_ = graph_->queryMediaEvents();
  if (events_) events_->setNotifyWindow(previewWindow, kGraphNotifyMessage, 0);
  PlaceVideoWindow(true);
  return true;
}

// Returns the first non-null pin with the given direction, or null for a null filter or when no
// pin matches.
std::shared_ptr<Pin> CCaptureDevice::firstPin(const std::shared_ptr<Filter>& filter,
                                              PinDirection direction) {
  if (!filter) return nullptr;
  for (auto& pin : filter->pins())
    if (pin && pin->direction() == direction) return pin;
  return nullptr;
}

void CCaptureDevice::SwitchRendererFormat(const MediaType& type) {
  auto out = firstPin(grabber_, PinDirection::Output);
  auto in = firstPin(renderer_, PinDirection::Input);
  if (out) out->queryAccept(type);
  if (in) in->receiveConnection(out, type);
}

int CCaptureDevice::SetRotation(int code) {
  const int old = rotationCode;
  rotationCode = code;
  auto sideways = [](int c) { return c == 1 || c == 2; };
  const bool built = previewBuilt();
  // Only a built preview that turns between upright and sideways needs a new
  // branch (the renderer's size changes); otherwise the flags alone turn the
  // next frames. Building here before BeginVideo would start the graph
  // before its window is known, so an unbuilt slot just keeps the code.
  const bool rebuild = built && sideways(old) != sideways(code);
  // From code 0 to code 3 no rebuild is needed; only the flags change. From code 0 to code 1 with
  // a built preview, the graph is stopped and torn down, the flags are set, and the branch is
  // rebuilt, switched to rotatedType and run.
  if (rebuild) {
    StopGraph();
    TearDownPreview();
  }
  grabberCallback.setRotationFlags(code);
  if (!rebuild) return 1;
  BuildPreview();
  // Uses the stored type for the new orientation, when one is held.
  if (const auto type = sideways(code) ? grabberCallback.rotatedType.load() : grabberCallback.normalType.load())
    SwitchRendererFormat(*type);
  RunGraph();
  return 1;
}

// Returns false only when there is no graph or no media control. A failed run is reported and
// retried twice, 100 ms apart, and the window is placed whatever the result.
bool CCaptureDevice::RunGraph() {
  if (!graph_) return false;
  auto control = graph_->queryMediaControl();
  if (!control) {
    reportError("MC QueryInterface Error!");
    return false;
  }
  if (!succeeded(control->run())) {
    reportError("MC Run Error!");
    control->run();
    sleepMs(100);
    if (!succeeded(control->run())) reportError("MC Run Error 2!");
  }
  control.reset();
  PlaceVideoWindow(true);
  return true;
}

bool CCaptureDevice::PauseGraph() {
  if (!graph_) return false;
  auto control = graph_->queryMediaControl();
  if (!control || !succeeded(control->pause())) {
    reportError("MC Pause Error!");
    return false;
  }
  return true;
}

// Having no graph counts as stopped, so the destructor works on a slot that never built one. After
// a successful stop the call waits 20 ms.
bool CCaptureDevice::StopGraph() {
  if (!graph_) return true;
  auto control = graph_->queryMediaControl();
  bool stopped = false;
  if (control) {
    control->stopWhenReady();
    stopped = succeeded(control->stop());
  }
  if (!stopped) {
    reportError("MC Stop Error!");
    return false;
  }
  sleepMs(20);
  return true;
}

// Returns -1 without a graph and 0 when the control cannot be queried. The query gets a wait
// argument of 1000.
int CCaptureDevice::GetGraphState() {
  if (!graph_) return -1;
  auto control = graph_->queryMediaControl();
  if (!control) {
    reportError("MC GetState Error!");
    return 0;
  }
  // A failed query leaves the state at 0 (stopped), so callers that need a
  // running picture refuse rather than read a stale frame.
  int state = 0;
  if (!succeeded(control->getState(1000, state))) state = 0;
  return state;
}

// Clears the recording state, then stops and drops the renderer, then detaches and hides the
// window. The grabber's callback is cleared before the grabber is released. Downstream filters are
// removed next, but the capture filters and the graph stay.
void CCaptureDevice::TearDownPreview() {
  muxConfig_.reset();
  recordGraph_ = false;
  if (renderer_) {
    renderer_->stop();
    renderer_.reset();
  }
  events_.reset();
  if (videoWindow_) {
    videoWindow_->putOwner(0);
    videoWindow_->putVisible(false);
    videoWindow_.reset();
  }
  if (grabber_) {
    grabber_->setCallback(nullptr, 0);
    grabber_.reset();
  }
  if (videoCapture_) RemoveDownstream(videoCapture_);
  if (audioCapture_) RemoveDownstream(audioCapture_);
  if (videoCapture_ && builder_) builder_->dropIntermediates(videoCapture_);
}

// Depth first: each input peer's own downstream chain is removed before both ends are disconnected
// and the peer is removed. The filter passed in stays in the graph.
void CCaptureDevice::RemoveDownstream(const std::shared_ptr<Filter>& filter) {
  if (!filter || !graph_) return;
  for (auto& pin : filter->pins()) {
    auto peer = pin ? pin->connectedTo() : nullptr;
    if (!peer || peer->direction() != PinDirection::Input) continue;
    auto peerFilter = peer->filter();
    RemoveDownstream(peerFilter);
    graph_->disconnect(peer);
    graph_->disconnect(pin);
    graph_->removeFilter(peerFilter);
  }
}

// Resetting graph_ makes hasGraph false. The preview branch objects are not touched here;
// TearDownPreview releases them.
void CCaptureDevice::ReleaseAll() {
  grabberCallback.releaseResources();
  videoCapture_.reset();
  audioCapture_.reset();
  videoConfig_.reset();
  audioConfig_.reset();
  videoCompression_.reset();
  graph_.reset();
  videoCompressor_.reset();
  builder_.reset();
}

// The window is hidden and made a child of previewWindow before it is resized.
void CCaptureDevice::PlaceVideoWindow(bool show) {
  if (!videoWindow_) return;
  videoWindow_->putAutoShow(false);
  videoWindow_->putWindowStateHidden();
  videoWindow_->putOwner(previewWindow);
  videoWindow_->putWindowStyle(kWindowStyleChild);

  int W = 0, H = 0;
  // Hiding gives a 0x0 box. The stored size is used only when all four window fields are non-zero,
  // so windowLeft 0 falls back to the client size of previewWindow. The left edge always comes
  // from centring.
  if (!show) {
    W = H = 0;
  } else if (windowLeft && windowTop && windowWidth && windowHeight) {
    W = windowWidth;
    H = windowHeight;
  } else {
    platform_->windowClientSize(previewWindow, W, H);
  }
  PictureBox box = computePictureBox(W, H, windowTop, rotationCode == 1 || rotationCode == 2);
  videoWindow_->putLeft(box.left);
  videoWindow_->putTop(box.top);
  videoWindow_->putWidth(box.width);
  videoWindow_->putHeight(box.height);
  videoWindow_->putWindowStyle(kWindowStyleChild);
  videoWindow_->putVisible(show);
  videoWindow_->putMessageDrain(previewWindow);
}

// Pops events without waiting until getEvent stops returning kOk, and frees each event's
// parameters. The result is the last abort or device-lost code seen; other codes are ignored.
int CCaptureDevice::DrainEvents() {
  if (!events_) return 0;
  int result = 0;
  int code = 0;
  long p1 = 0, p2 = 0;
  while (events_->getEvent(code, p1, p2, 0) == kOk) {
    if (code == kEventErrorAbort || code == kEventDeviceLost) result = code;
    events_->freeEventParams(code, p1, p2);
  }
  return result;
}

}  // namespace zq::sdk
