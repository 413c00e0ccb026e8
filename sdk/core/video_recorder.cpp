// Recording steps of a device slot: the capture graph with the compressor,
// the AVI multiplexer and the file writer; start, pause and stop; the move of
// the finished file to the name the caller asked for.
#include "sdk/core/video_recorder.h"

#include <unistd.h>

#include <cstdlib>

#include "sdk/core/capture_device.h"
#include "sdk/core/error_report.h"
#include "sdk/core/recording_file.h"

namespace zq::sdk {

using namespace media;

namespace {

// BuildRecordGraph reports this when no compressor could be had and returns -1, the only failure
// there that does not return 0.
constexpr char kNoCompressorText[] =
    "请到系统盘目录windows下管理员运行注册reg.bat，杀毒软件弹窗点允许。或到安装程序文件夹安装目录下安装ffdshow安装包";
constexpr char kConnectCompressorText[] =
    "Could not connect compressor to mux.\r\n\r\nThe selected compressor may not be compatible with this "
    "content.\r\nSome encoders (like Windows Media encoders or DRM-enabled encoders)\r\ncannot be used "
    "without appropriate licensing.";

// The first non-null pin of the given direction in the filter's pin order; null for a null filter
// or when it has none.
std::shared_ptr<Pin> firstPinOf(const std::shared_ptr<Filter>& filter, PinDirection direction) {
  if (!filter) return nullptr;
  for (auto& pin : filter->pins())
    if (pin && pin->direction() == direction) return pin;
  return nullptr;
}

}  // namespace

// Picks a video compressor: the first one whose friendly name reads, unless the kEncoderVariable
// environment variable names another exactly. A missing enumerator is reported through
// reportError, a failed class enumeration through a message box.
std::shared_ptr<Filter> GetCompressor(Platform& platform) {
  auto enumerator = platform.createDeviceEnumerator();
  if (!enumerator) {
    reportError("Failed to create system enumerator");
    return nullptr;
  }
  std::vector<std::shared_ptr<Moniker>> compressors;
  HResult hr = enumerator->createClassEnumerator(DeviceCategory::VideoCompressor, compressors);
  if (!succeeded(hr)) {
    showMessageBox("Failed to create class enumerator", "");
    return nullptr;
  }
  // The list comes best first; the variable may name another one of it.
  const char* wanted = std::getenv(kEncoderVariable);
  std::shared_ptr<Moniker> chosen;
  std::string firstName;
  for (auto& moniker : compressors) {
    std::string name;
    if (!moniker || !succeeded(moniker->readFriendlyName(name))) continue;
    // The first readable entry is kept as the fallback while the loop goes on looking for the
    // wanted name.
    if (!chosen) {
      chosen = moniker;
      firstName = name;
    }
    // An unset or empty variable keeps the first; e.g. with compressors A then B, the value B
    // picks B, while the value C keeps A and is reported below.
    if (wanted && *wanted && name == wanted) {
      chosen = moniker;
      break;
    }
  }
  // No readable compressor returns null without a report here; the caller reports it.
  if (!chosen) return nullptr;
  std::string chosenName;
  chosen->readFriendlyName(chosenName);
  if (wanted && *wanted && chosenName != wanted)
    reportError(std::string("H.264 encoder ") + wanted + " not found, recording with " + firstName);
  auto filter = chosen->bindToObject();
  if (!filter) reportError("Failed to bind to object");
  return filter;
}

// The temporary file sits in the target's folder: "/data/clip.avi" gives "/data/temp.avi",
// "/clip.avi" gives "/temp.avi", and a name without a slash gives "./temp.avi".
std::string temporaryRecordingFile(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  if (slash == std::string::npos) return "./temp.avi";
  return fileName.substr(0, slash) + "/temp.avi";
}

void CopyProgress::progress(int percent) {
  // Reports "finishRecord" once, the first time progress passes 97: 98 reports, a later 100 does
  // not.
  if (percent > 97 && !reported_) {
    reported_ = true;
    reportError("finishRecord");
  }
}

int CCaptureDevice::BuildRecordGraph(RecordingSession& session, const std::string& fileName, int width,
                                     int height, bool withSound) {
  // Needs the preview's graph and builder; without them nothing is changed and 0 returns.
  if (!graph_ || !builder_) return 0;
  // Set before any step, so it stays set when a later step fails.
  recordGraph_ = true;
  videoCompressor_.reset();
  videoCompressor_ = GetCompressor(*platform_);
  if (!videoCompressor_) {
    reportError(kNoCompressorText);
    return -1;
  }

  auto config = findCaptureStreamConfig();
  if (!config) {
    reportError("Builder FindInterface Error!");
    TearDownPreview();
    return 0;
  }
  MediaType format;
  if (!succeeded(config->getFormat(format))) {
    reportError("SC GetFormat Error!");
    return 0;
  }
  if (format.width != width || format.height != height) {
    format.width = width;
    format.height = height;
  }
  // Preference 1 asks the camera for MJPG, 0 for YUY2; other values keep the subtype it reported.
  if (compressionPreference == 1) format.subtype = kSubtypeMJPG;
  if (compressionPreference == 0) format.subtype = kSubtypeYUY2;
  if (!succeeded(config->setFormat(format))) {
    reportError("SC SetFormat Error!");
    return 0;
  }
  config.reset();

  // Preview stream straight into the video window; no frame grabber.
  renderer_ = platform_->createRenderer();
  bool previewRendered = renderer_ && succeeded(graph_->addFilter(renderer_, "Video Renderer"));
  // The preview tries the interleaved media type first and falls back to plain video.
  if (previewRendered &&
      !succeeded(builder_->renderStream(PinCategory::Preview, MajorType::Interleaved, videoCapture_, nullptr,
                                        renderer_)))
    previewRendered =
        succeeded(builder_->renderStream(PinCategory::Preview, MajorType::Video, videoCapture_, nullptr, renderer_));
  if (!previewRendered) {
    reportError("Builder RenderStream Error!");
    TearDownPreview();
    return 0;
  }

  graph_->addFilter(videoCompressor_, "Video Compress");

  // The graph writes to the temporary file; StopCapture later moves it to finalFile.
  session.temporaryFile = temporaryRecordingFile(fileName);
  session.finalFile = fileName;
  // reportError here announces the temporary path; it is not a failure.
  reportError(session.temporaryFile);

  std::shared_ptr<Filter> mux, writer;
  if (!succeeded(builder_->setOutputFileName(session.temporaryFile, mux, writer)) || !mux) {
    reportError("Cannot set up MUX and File Writer");
    return 0;
  }
  // The capture stream goes to the compressor, again interleaved first, then plain video; the
  // compressor's output is then joined to the multiplexer by their first pins.
  if (!succeeded(builder_->renderStream(PinCategory::Capture, MajorType::Interleaved, videoCapture_, nullptr,
                                        videoCompressor_)) &&
      !succeeded(builder_->renderStream(PinCategory::Capture, MajorType::Video, videoCapture_, nullptr,
                                        videoCompressor_))) {
    reportError("Builder RenderStream Error!");
    TearDownPreview();
    return 0;
  }
  if (!succeeded(graph_->connect(firstPinOf(videoCompressor_, PinDirection::Output),
                                 firstPinOf(mux, PinDirection::Input)))) {
    reportError(kConnectCompressorText);
    return 0;
  }
  bool soundConnected = false;
  // Sound is optional: without an audio device, or when its stream does not connect, the file
  // holds video only.
  if (withSound && audioCapture_)
    soundConnected =
        succeeded(builder_->renderStream(PinCategory::Capture, MajorType::Audio, audioCapture_, nullptr, mux));

  muxConfig_ = mux->queryAviMuxConfig();
  if (muxConfig_) {
    muxConfig_->setOutputCompatibilityIndex(true);
    // Master stream 1 when sound joined the multiplexer, else 0; a failure here is reported but
    // the build goes on.
    if (!succeeded(muxConfig_->setMasterStream(soundConnected ? 1 : 0))) reportError("SetMasterStream Error!");
  }

  videoWindow_ = graph_->queryVideoWindow();
  if (!videoWindow_) reportError(" the graph is invalid!");
  PlaceVideoWindow(true);
  events_ = graph_->queryMediaEvents();
  // Graph events are posted to previewWindow as kGraphNotifyMessage.
  if (events_) events_->setNotifyWindow(previewWindow, kGraphNotifyMessage, 0);
  return 1;
}

bool CCaptureDevice::StartCapture(RecordingSession& session) {
  // The final name too: a recording that fails leaves no older file behind
  // that could pass for it. unlink removes a link itself, never its target.
  ::unlink(session.temporaryFile.c_str());
  ::unlink(session.finalFile.c_str());

  // Hold the file stream until the graph runs, so the file starts with the
  // first frame of a running camera.
  const bool held = succeeded(builder_->controlStream(PinCategory::Capture, kStreamTimeNever, kStreamTimeNever));
  auto control = graph_->queryMediaControl();
  if (!control) {
    reportError(" Query IMediaControl Error!");
    return false;
  }
  // When the hold worked the graph runs at once; otherwise it is paused (state 2) and run
  // afterwards.
  const bool ok = held ? succeeded(control->run()) : succeeded(control->pause());
  if (ok) {
    if (!held) session.state = 2;
    reportError(held ? "Running!" : "Paused!");
  } else {
    control->stop();
    session.state = 0;
    reportError("the graph is invalid!");
    return false;
  }
  if (held) {
    // Releases the hold: the file stream starts now and has no stop time.
    builder_->controlStream(PinCategory::Capture, 0, kStreamTimeNever);
  } else if (!succeeded(control->run())) {
    control->stop();
    session.state = 0;
    reportError("the graph is invalid!");
    return false;
  }
  // State 1 is set only once the graph runs.
  session.state = 1;
  return true;
}

bool CCaptureDevice::PauseCapture(RecordingSession& session) {
  if (!graph_) return false;
  if (session.state == 0) {
    reportError("没有视频正在录制 PauseCapture");
    return false;
  }
  auto control = graph_->queryMediaControl();
  // Toggles: state 1 pauses the graph and becomes 2; any other nonzero state runs it and becomes
  // 1.
  const bool pausing = session.state == 1;
  if (!control || !succeeded(pausing ? control->pause() : control->run())) {
    reportError("MC Pause or Run Error !");
    return false;
  }
  session.state = pausing ? 2 : 1;
  return true;
}

bool CCaptureDevice::StopCapture(RecordingSession& session) {
  if (!graph_ || !builder_) return false;
  if (session.state == 0) {
    reportError("没有视频正在录制 StopCapture");
    return false;
  }
  auto control = graph_->queryMediaControl();
  if (!control) {
    reportError("MC Stop Error !");
    return false;
  }
  // Stopping a recording graph finishes the file (the multiplexer writes
  // its index) before the writer closes it.
  if (!succeeded(control->stop())) reportError("MC Stop Error !");
  // Released before the move; a failed stop above was only reported, and the move is still tried.
  control.reset();

  CopyProgress progress;
  std::error_code ec;
  const bool moved = moveRecording(session.temporaryFile, session.finalFile,
                                   [&](int percent) { progress.progress(percent); }, ec);
  // The session is idle from here whether or not the move succeeded.
  session.state = 0;
  session.device = 0;
  if (!moved) {
    // The recording stays in the temporary file for the caller to rescue.
    reportError("Copy capture file failed: " + session.temporaryFile + " -> " + session.finalFile + ": " +
                ec.message());
    return false;
  }
  return true;
}

}  // namespace zq::sdk
