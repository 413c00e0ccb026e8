// Preview path figures: CPU time per shown frame of the SDK's preview
// (virtual camera 1280 x 720 YUY2 at 30 fps into a 640 x 480 picture box)
// against bare GStreamer pipelines showing the same camera in the same sink,
// and the time from InitDll to the first frame on the screen.
//
// The camera is the `document` preset: a still scene repeated at 30 fps, so
// making a frame costs next to nothing, as with a real camera (the `face`
// preset sways through a compositor, work a real camera does not add). The
// bare pipelines rebuild that camera element by element.
//
// Runs on a private Xvfb. Frames are counted from the X server's damage
// reports on the picture window, so every figure is per frame that reached
// the screen. Prints its figures; no pass or fail.
#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <sys/resource.h>

#include <algorithm>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"
#include "tests/gstreamer/private_xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct X {
  Display* dpy = nullptr;
  int damageEvent = 0, damageError = 0;
  Window window(int w, int h) {
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0);
    XSelectInput(dpy, win, StructureNotifyMask);
    XMapWindow(dpy, win);
    for (XEvent ev;;) {
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify) break;
    }
    return win;
  }
  // The window the picture is drawn into: the last child, or the window itself.
  Damage watch(Window win) {
    Window root, parent, *children = nullptr, target = win;
    unsigned n = 0;
    XSync(dpy, False);
    if (XQueryTree(dpy, win, &root, &parent, &children, &n) && n > 0) target = children[n - 1];
    if (children) XFree(children);
    return XDamageCreate(dpy, target, XDamageReportRawRectangles);
  }
  // Frames shown until `until` (steady seconds).
  int countFrames(double until) {
    int frames = 0;
    while (now() < until) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == damageEvent + XDamageNotify && !reinterpret_cast<XDamageNotifyEvent*>(&ev)->more) ++frames;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return frames;
  }
};

struct Figure {
  double cpuMsPerFrame;
  double fps;
};

Figure measure(X& x, double warmup, double seconds) {
  x.countFrames(now() + warmup);
  double c0 = cpuSeconds(), t0 = now();
  int frames = x.countFrames(t0 + seconds);
  double c1 = cpuSeconds(), t1 = now();
  return {frames ? (c1 - c0) * 1000 / frames : 0, frames / (t1 - t0)};
}

std::string scene() { return std::string(ZQ_SOURCE_RES_DIR) + "/demo/document.png"; }

Figure bare(X& x, const char* display, double seconds) {
  Window win = x.window(640, 480);
  std::string desc = "filesrc location=" + scene() +
                     " ! pngdec ! videoconvert ! videoscale ! video/x-raw,format=YUY2,width=1280,height=720,"
                     "pixel-aspect-ratio=1/1 ! imagefreeze is-live=true ! videobalance ! "
                     "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1 ! " +
                     std::string(display) +
                     " ! video/x-raw,width=640,height=480,pixel-aspect-ratio=1/1 ! videoconvert ! "
                     "ximagesink name=sink sync=false qos=false handle-events=false";
  GError* err = nullptr;
  GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
  if (!pipeline) {
    std::fprintf(stderr, "bare pipeline: %s\n", err ? err->message : "?");
    return {0, 0};
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), win);
  gst_object_unref(sink);
  Damage d = x.watch(win);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  Figure f = measure(x, 1.0, seconds);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  XDamageDestroy(x.dpy, d);
  XDestroyWindow(x.dpy, win);
  return f;
}

// Leaves the frame as it is: what remains is the backend's own work.
class NoOpCallback : public zq::media::SampleGrabberCallback {
 public:
  zq::media::HResult sampleCB(double, zq::media::MediaSample&) override { return zq::media::kOk; }
};

Figure sdkPreview(X& x, double seconds, bool sdkCallback) {
  Window win = x.window(640, 480);
  setenv("ZQSCAN_VIRTUAL_CAMERAS", "document@size=1280x720", 1);
  if (InitDll(1) != 1 || BeginVideo(1, win, 0) != 1) {
    std::fprintf(stderr, "sdk preview did not start\n");
    return {0, 0};
  }
  static NoOpCallback noOp;
  if (!sdkCallback) zq::sdk::SdkState::instance().slot(1)->sampleGrabber()->setCallback(&noOp, 0);
  Damage d = x.watch(win);
  Figure f = measure(x, 1.0, seconds);
  UnInitDll(0);  // the damage object goes with the SDK's picture window
  (void)d;
  XDestroyWindow(x.dpy, win);
  return f;
}

// InitDll to the first frame in the grabber and on the screen (the centre
// of the picture no longer black), 640 x 480 virtual camera.
std::pair<double, double> firstFrameMs(X& x) {
  Window win = x.window(640, 480);
  XSync(x.dpy, False);
  setenv("ZQSCAN_VIRTUAL_CAMERAS", "face", 1);
  double t0 = now();
  if (InitDll(1) != 1 || BeginVideo(1, win, 0) != 1) return {-1, -1};
  auto& cb = zq::sdk::SdkState::instance().slot(1)->grabberCallback;
  double grabbed = -1, shown = -1;
  while (now() - t0 < 5 && (grabbed < 0 || shown < 0)) {
    if (grabbed < 0) {
      std::lock_guard lock(cb.frameLock);
      if (cb.bufferSize > 0) grabbed = now();
    }
    if (shown < 0) {
      XImage* img = XGetImage(x.dpy, win, 320, 240, 1, 1, AllPlanes, ZPixmap);
      if (img) {
        if ((XGetPixel(img, 0, 0) & 0xffffff) != 0) shown = now();
        XDestroyImage(img);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  UnInitDll(0);
  XDestroyWindow(x.dpy, win);
  return {grabbed < 0 ? -1 : (grabbed - t0) * 1000, shown < 0 ? -1 : (shown - t0) * 1000};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  zq::test::PrivateXvfb xvfb;
  if (!xvfb.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
  zq::sdk::setErrorBoxEnabled(false);
  X x;
  x.dpy = XOpenDisplay(nullptr);
  if (!x.dpy || !XDamageQueryExtension(x.dpy, &x.damageEvent, &x.damageError)) {
    std::fprintf(stderr, "no X display with DAMAGE\n");
    return 1;
  }

  // The bare pipelines: what a plain program writes to show the camera in the
  // box. videoconvert ahead of videoscale converts the whole frame (as the
  // grabber must, to hand the callback every full-size frame); videoscale
  // first shrinks the camera's YUY2 before converting. videoscale filters
  // (bilinear) by default, the SDK takes the nearest pixel: the third
  // pipeline does the same work as the SDK in that respect.
  const std::vector<std::pair<std::string, std::string>> bares = {
      {"bare", "videoconvert ! video/x-raw,format=BGRx ! videoscale add-borders=false"},
      {"bare-nearest", "videoconvert ! video/x-raw,format=BGRx ! videoscale add-borders=false method=nearest-neighbour"},
      {"bare-scale-first", "videoscale add-borders=false"}};
  // A second argument runs just one path (sdk, backend or a bare name),
  // e.g. under a profiler.
  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty()) {
    gst_init(nullptr, nullptr);
    Figure f{0, 0};
    if (only == "sdk" || only == "backend") f = sdkPreview(x, seconds, only == "sdk");
    for (const auto& [name, pipeline] : bares)
      if (only == name) f = bare(x, pipeline.c_str(), seconds);
    std::printf("%s: %6.2f ms CPU per frame shown (%.1f fps)\n", only.c_str(), f.cpuMsPerFrame, f.fps);
    XCloseDisplay(x.dpy);
    return 0;
  }

  std::vector<std::pair<double, double>> starts;
  for (int i = 0; i < 5; ++i) starts.push_back(firstFrameMs(x));
  auto cold = starts.front();
  std::sort(starts.begin() + 1, starts.end());
  std::printf("InitDll to first frame, virtual camera 640x480 (first run in the process / median of 4 more):\n");
  std::printf("  in the grabber callback  %4.0f ms / %4.0f ms\n", cold.first, starts[2].first);
  std::printf("  on the screen            %4.0f ms / %4.0f ms\n", cold.second, starts[2].second);

  gst_init(nullptr, nullptr);
  Figure sdk = sdkPreview(x, seconds, true);
  Figure backend = sdkPreview(x, seconds, false);
  std::printf("CPU per frame shown, 1280x720 YUY2 30 fps into a 640x480 box (%.0f s each):\n", seconds);
  std::printf("  SDK preview path (its frame callback)   %6.2f ms  (%.1f fps)\n", sdk.cpuMsPerFrame, sdk.fps);
  std::printf("  same, callback that leaves the frame     %6.2f ms  (%.1f fps)\n", backend.cpuMsPerFrame, backend.fps);
  for (const auto& [name, pipeline] : bares) {
    Figure f = bare(x, pipeline.c_str(), seconds);
    std::printf("  %-16s                        %6.2f ms  (%.1f fps)  SDK ratio %.2f (callback left %.2f)\n",
                name.c_str(), f.cpuMsPerFrame, f.fps, sdk.cpuMsPerFrame / f.cpuMsPerFrame,
                backend.cpuMsPerFrame / f.cpuMsPerFrame);
    std::printf("    src ! %s ! sink\n", pipeline.c_str());
  }
  XCloseDisplay(x.dpy);
  return 0;
}
