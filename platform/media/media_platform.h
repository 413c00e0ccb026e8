// Media platform layer: the operations the SDK's capture graph needs from a
// media framework, shaped after the classic capture-graph model (device
// enumerator, monikers, filter graph, capture graph builder, stream
// configuration, sample grabber, renderer, media control, events, video
// window). The SDK's slot logic is written once against these interfaces;
// backends (GStreamer for real and virtual cameras, an in-memory fake for
// tests) provide them.
//
// Conventions:
//  * Objects are shared_ptr: holding a pointer is holding a reference.
//  * Operations return HResult: kOk, kFalse (succeeded, nothing there) or a
//    negative failure. A null shared_ptr from a factory or query is a failure.
//  * Everything is called on the SDK caller's thread except
//    SampleGrabberCallback::sampleCB, which runs on a streaming thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zq::media {

using HResult = int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kFail = -1;
inline constexpr HResult kOutOfMemory = -2;
inline constexpr HResult kNoInterface = -3;
inline bool succeeded(HResult hr) { return hr >= 0; }

/// Window handle of the caller: an X11 window id; 0 means none.
using WindowHandle = unsigned long;

/// VideoCompressor lists the H.264 encoders the platform offers for
/// recording, best first; a moniker's friendly name is the encoder's name.
enum class DeviceCategory { VideoInput, AudioInput, VideoCompressor };
enum class PinCategory { Capture, Preview };
enum class MajorType { Unknown, Video, Audio, Interleaved };
enum class PinDirection { Input, Output };

/// Four-character code of a video subtype (MJPG, YUY2, ...). RGB24 is the
/// uncompressed 24-bit bottom-up BGR layout every frame reaches the grabber in.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t kSubtypeRGB24 = fourcc('R', 'G', 'B', '3');
inline constexpr uint32_t kSubtypeYUY2 = fourcc('Y', 'U', 'Y', '2');
inline constexpr uint32_t kSubtypeMJPG = fourcc('M', 'J', 'P', 'G');
inline constexpr uint32_t kSubtypeNone = 0;

/// A media type with its video format block (the bitmap header's width and
/// height, frame interval in 100 ns units). hasFormat is false for a type
/// that names only major type and subtype (as given to the grabber).
struct MediaType {
  MajorType major = MajorType::Unknown;
  uint32_t subtype = kSubtypeNone;
  bool hasFormat = false;
  int width = 0;
  int height = 0;
  int64_t frameInterval = 0;
  bool operator==(const MediaType&) const = default;
};

/// Graph events as the SDK reports them.
inline constexpr int kEventErrorAbort = 3;    // streaming error
inline constexpr int kEventDeviceLost = 31;   // camera removed
/// Message the platform posts to the notify window while events are pending.
inline constexpr unsigned kGraphNotifyMessage = 0x0400 + 4;

class Filter;
class AviMuxConfig;

/// One adjustable camera property (brightness, contrast, exposure, ...).
struct CameraControl {
  uint32_t id = 0;
  std::string name;
  int minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
  bool isBoolean = false;
};

/// The camera's property pages: its adjustable controls.
class CameraControls {
 public:
  virtual ~CameraControls() = default;
  virtual std::vector<CameraControl> list() = 0;
  virtual HResult set(uint32_t id, int value) = 0;
};

class Pin {
 public:
  virtual ~Pin() = default;
  virtual PinDirection direction() const = 0;
  /// The pin this one is connected to, or null.
  virtual std::shared_ptr<Pin> connectedTo() = 0;
  /// The filter owning this pin (QueryPinInfo).
  virtual std::shared_ptr<Filter> filter() = 0;
  virtual HResult queryAccept(const MediaType& type) = 0;
  /// Dynamic format change on an input pin: reconnect from `from` with `type`.
  virtual HResult receiveConnection(const std::shared_ptr<Pin>& from, const MediaType& type) = 0;
};

class Filter {
 public:
  virtual ~Filter() = default;
  virtual HResult stop() = 0;
  virtual std::vector<std::shared_ptr<Pin>> pins() = 0;
  /// Property pages of a capture filter; null when it has none.
  virtual std::shared_ptr<CameraControls> queryCameraControls() { return nullptr; }
  /// File layout settings of an AVI multiplexer; null for any other filter.
  virtual std::shared_ptr<AviMuxConfig> queryAviMuxConfig() { return nullptr; }
};

/// Layout settings of the AVI multiplexer of a recording.
class AviMuxConfig {
 public:
  virtual ~AviMuxConfig() = default;
  /// Writes the index older players need to seek (idx1).
  virtual HResult setOutputCompatibilityIndex(bool on) = 0;
  /// The stream whose clock the others follow; -1 none.
  virtual HResult setMasterStream(int stream) = 0;
};

/// Stream control time meaning "never" (hold a stream until it is released).
inline constexpr int64_t kStreamTimeNever = INT64_MAX;

/// One frame as the grabber callback sees it. data() is writable: what the
/// callback leaves there is what the renderer shows.
class MediaSample {
 public:
  virtual ~MediaSample() = default;
  virtual uint8_t* data() = 0;
  virtual int size() const = 0;
  /// Attach a media type to the sample (the rotated type switches the
  /// renderer to the swapped size for this and the following frames).
  virtual HResult setMediaType(const MediaType& type) = 0;
};

class SampleGrabberCallback {
 public:
  virtual ~SampleGrabberCallback() = default;
  virtual HResult sampleCB(double sampleTime, MediaSample& sample) = 0;
};

class SampleGrabber : public virtual Filter {
 public:
  virtual HResult setMediaType(const MediaType& type) = 0;
  virtual HResult getConnectedMediaType(MediaType& type) = 0;
  /// callback null unregisters; the backend guarantees no call is running or
  /// will start once this returns.
  virtual HResult setCallback(SampleGrabberCallback* callback, int mode) = 0;
};

/// The video renderer: a Filter with its own window (see VideoWindow).
using Renderer = Filter;

/// Bound capture device.
class Moniker {
 public:
  virtual ~Moniker() = default;
  /// Binds the property bag and reads "FriendlyName".
  virtual HResult readFriendlyName(std::string& name) = 0;
  /// Device path shaped like @device:pnp:\\?\usb#vid_XXXX&pid_YYYY&... so the
  /// vendor id sits at characters 24..27 and the product id at 33..36.
  virtual HResult getDisplayName(std::string& name) = 0;
  virtual std::shared_ptr<Filter> bindToObject() = 0;
  /// Stable identities a slot can be pinned to (USB vendor:product with
  /// serial or port path, /dev/v4l/by-id and by-path names); empty when the
  /// device has none.
  virtual std::vector<std::string> identities() { return {}; }
};

class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  /// kOk with the devices in platform order, kFalse when the category is
  /// empty, a failure otherwise.
  virtual HResult createClassEnumerator(DeviceCategory category,
                                        std::vector<std::shared_ptr<Moniker>>& devices) = 0;
};

struct StreamCaps {
  MediaType type;  // subtype, width, height of one offered format
};

class StreamConfig {
 public:
  virtual ~StreamConfig() = default;
  virtual HResult getFormat(MediaType& type) = 0;
  virtual HResult setFormat(const MediaType& type) = 0;
  virtual HResult getNumberOfCapabilities(int& count) = 0;
  virtual HResult getStreamCaps(int index, StreamCaps& caps) = 0;
};

/// Compression settings of a capture pin; present on some cameras only.
class VideoCompression {
 public:
  virtual ~VideoCompression() = default;
};

class MediaControl {
 public:
  virtual ~MediaControl() = default;
  virtual HResult run() = 0;
  virtual HResult pause() = 0;
  virtual HResult stopWhenReady() = 0;
  virtual HResult stop() = 0;
  /// state: 0 stopped, 1 paused, 2 running.
  virtual HResult getState(int timeoutMs, int& state) = 0;
};

class MediaEvents {
 public:
  virtual ~MediaEvents() = default;
  /// While events are pending, post `message` (lParam `param`) to `window`.
  virtual HResult setNotifyWindow(WindowHandle window, unsigned message, long param) = 0;
  /// Pops one event; kFail-like result (not kOk) when none is pending within timeout.
  virtual HResult getEvent(int& code, long& param1, long& param2, int timeoutMs) = 0;
  virtual HResult freeEventParams(int code, long param1, long param2) = 0;
};

inline constexpr long kWindowStyleChild = 0x46000000;  // child, clip siblings, clip children

class VideoWindow {
 public:
  virtual ~VideoWindow() = default;
  virtual HResult putAutoShow(bool on) = 0;
  virtual HResult putWindowStateHidden() = 0;
  virtual HResult putOwner(WindowHandle owner) = 0;
  virtual HResult putWindowStyle(long style) = 0;
  virtual HResult putLeft(int left) = 0;
  virtual HResult putTop(int top) = 0;
  virtual HResult putWidth(int width) = 0;
  virtual HResult putHeight(int height) = 0;
  virtual HResult putVisible(bool visible) = 0;
  virtual HResult putMessageDrain(WindowHandle window) = 0;
  /// Moves and sizes the video window in one step.
  virtual HResult setWindowPosition(int left, int top, int width, int height) {
    HResult hr = putLeft(left);
    if (succeeded(hr)) hr = putTop(top);
    if (succeeded(hr)) hr = putWidth(width);
    if (succeeded(hr)) hr = putHeight(height);
    return hr;
  }
};

class Graph {
 public:
  virtual ~Graph() = default;
  virtual HResult addFilter(const std::shared_ptr<Filter>& filter, const std::string& name) = 0;
  virtual HResult removeFilter(const std::shared_ptr<Filter>& filter) = 0;
  virtual HResult disconnect(const std::shared_ptr<Pin>& pin) = 0;
  virtual std::shared_ptr<MediaControl> queryMediaControl() = 0;
  virtual std::shared_ptr<MediaEvents> queryMediaEvents() = 0;
  virtual std::shared_ptr<VideoWindow> queryVideoWindow() = 0;
  /// Connects an output pin straight to an input pin.
  virtual HResult connect(const std::shared_ptr<Pin>& /*out*/, const std::shared_ptr<Pin>& /*in*/) {
    return kNoInterface;
  }
};

class CaptureGraphBuilder {
 public:
  virtual ~CaptureGraphBuilder() = default;
  virtual HResult setFiltergraph(const std::shared_ptr<Graph>& graph) = 0;
  virtual std::shared_ptr<StreamConfig> findStreamConfig(PinCategory category, MajorType major,
                                                         const std::shared_ptr<Filter>& filter) = 0;
  virtual std::shared_ptr<VideoCompression> findVideoCompression(
      PinCategory category, MajorType major, const std::shared_ptr<Filter>& filter) = 0;
  /// Connects source's `category` pin through `intermediate` (may be null) to `sink`.
  virtual HResult renderStream(PinCategory category, MajorType major,
                               const std::shared_ptr<Filter>& source,
                               const std::shared_ptr<Filter>& intermediate,
                               const std::shared_ptr<Filter>& sink) = 0;
  /// Drops the intermediate filters it created downstream of `source` for recording.
  virtual void dropIntermediates(const std::shared_ptr<Filter>& source) = 0;

  // Recording. renderStream also connects (Preview, Video, camera, null,
  // renderer), (Capture, Video, camera, null, compressor) and (Capture,
  // Audio, microphone, null, multiplexer).

  /// Adds an AVI multiplexer and a file writer on `path` to the graph. The
  /// writer creates the file when the graph first runs, never through a link
  /// planted at the name.
  virtual HResult setOutputFileName(const std::string& /*path*/, std::shared_ptr<Filter>& /*mux*/,
                                    std::shared_ptr<Filter>& /*writer*/) {
    return kNoInterface;
  }
  /// Holds (start kStreamTimeNever) or releases (start 0) every capture
  /// stream of the graph on its way to the file; stop is kStreamTimeNever.
  virtual HResult controlStream(PinCategory /*category*/, int64_t /*start*/, int64_t /*stop*/) {
    return kNoInterface;
  }
};

/// Where a backend reports what a caller cannot see otherwise (a camera that
/// cannot be built, and why); the SDK routes it to its log. Set it before
/// devices are used.
using DiagnosticSink = std::function<void(const std::string&)>;
inline DiagnosticSink& diagnosticSink() {
  static DiagnosticSink sink;
  return sink;
}
inline void reportDiagnostic(const std::string& text) {
  if (auto& sink = diagnosticSink()) sink(text);
}

/// Factory of a backend; one per process.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::unique_ptr<DeviceEnumerator> createDeviceEnumerator() = 0;
  virtual std::shared_ptr<Graph> createGraph() = 0;
  virtual std::unique_ptr<CaptureGraphBuilder> createCaptureGraphBuilder() = 0;
  virtual std::shared_ptr<SampleGrabber> createSampleGrabber() = 0;
  virtual std::shared_ptr<Renderer> createRenderer() = 0;
  /// Client size of a caller's window; false when it cannot be read.
  virtual bool windowClientSize(WindowHandle window, int& width, int& height) = 0;
};

/// The platform the SDK uses unless a test installs another: the GStreamer
/// backend where it is built in.
std::shared_ptr<Platform> createDefaultPlatform();

}  // namespace zq::media
