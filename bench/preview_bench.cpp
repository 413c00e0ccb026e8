// Preview path figures: CPU time per shown frame of the SDK's preview against
// bare GStreamer pipelines showing the same camera in the same sink, and the
// time from InitDll to the first frame on the screen. The SDK is the staged
// libZQscan.so, loaded as the program loads it, so it binds the staged
// libDIImageMgr.so beside it and every frame goes through the engine.
//
// Cameras: the `document` preset, a still scene repeated at 30 fps (making a
// frame costs next to nothing, as with a real camera), at 1280 x 720 YUY2 and
// at 1920 x 1080 MJPG. A real MJPG camera encodes in its own hardware; the
// virtual one encodes on the CPU, so that encode (measured by a pipeline that
// only encodes) is taken off both sides of the MJPG ratio. The bare pipelines
// rebuild the camera element by element.
//
// Runs on a private Xvfb. Frames are counted from the X server's damage
// reports on the picture window, so every figure is per frame that reached
// the screen. Prints its figures; no pass or fail.
#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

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

// The virtual camera element by element: the still scene at 30 fps in YUY2,
// and for MJPG encoded as the virtual camera encodes it.
std::string camera(int width, int height, bool mjpg) {
  const std::string size = ",width=" + std::to_string(width) + ",height=" + std::to_string(height);
  std::string desc = "filesrc location=" + scene() +
                     " ! pngdec ! videoconvert ! videoscale ! video/x-raw,format=YUY2" + size +
                     ",pixel-aspect-ratio=1/1 ! imagefreeze is-live=true ! videobalance ! "
                     "video/x-raw,format=YUY2" + size + ",framerate=30/1";
  if (mjpg) desc += " ! videoconvert ! video/x-raw,format=RGB ! jpegenc ! image/jpeg";
  return desc;
}

Figure bare(X& x, const std::string& source, const char* display, double seconds) {
  Window win = x.window(640, 480);
  std::string desc = source + " ! " + std::string(display) +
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

// The staged SDK, bound by name as the program binds it.
struct Sdk {
  void* lib = nullptr;
  decltype(&::InitDll) initDll = nullptr;
  decltype(&::BeginVideo) beginVideo = nullptr;
  decltype(&::UnInitDll) unInitDll = nullptr;
  decltype(&::ShowErrorBox) showErrorBox = nullptr;
  decltype(&::ZQFICreate) fiCreate = nullptr;
  decltype(&::ZQFIDetectFace) fiDetectFace = nullptr;
  decltype(&::ZQFIStopDetectFace) fiStopDetectFace = nullptr;
  bool load() {
    lib = dlopen((std::string(ZQ_STAGE_DIR) + "/libZQscan.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "libZQscan.so: %s\n", dlerror());
      return false;
    }
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    return bind(initDll, "InitDll") && bind(beginVideo, "BeginVideo") && bind(unInitDll, "UnInitDll") &&
           bind(showErrorBox, "ShowErrorBox") && bind(fiCreate, "ZQFICreate") &&
           bind(fiDetectFace, "ZQFIDetectFace") && bind(fiStopDetectFace, "ZQFIStopDetectFace");
  }
};
Sdk gSdk;

// The SDK's preview of `camera` (a virtual camera entry); with `faces` the
// face overlay is on (the engine detects at its rest pace and draws).
Figure sdkPreview(X& x, const std::string& camera, double seconds, bool faces) {
  Window win = x.window(640, 480);
  setenv("ZQSCAN_VIRTUAL_CAMERAS", camera.c_str(), 1);
  if (gSdk.initDll(1) != 1 || gSdk.beginVideo(1, win, 0) != 1) {
    std::fprintf(stderr, "sdk preview did not start\n");
    return {0, 0};
  }
  if (faces && (gSdk.fiCreate(2) < 1 || gSdk.fiDetectFace(1, 1, 0) != 1))
    std::fprintf(stderr, "face overlay did not start\n");
  Damage d = x.watch(win);
  Figure f = measure(x, 1.0, seconds);
  if (faces) gSdk.fiStopDetectFace(1);
  gSdk.unInitDll(0);  // the damage object goes with the SDK's picture window
  (void)d;
  XDestroyWindow(x.dpy, win);
  return f;
}

// InitDll to the first frame on the screen (the centre of the picture no
// longer black), 640 x 480 virtual camera.
double firstFrameMs(X& x) {
  Window win = x.window(640, 480);
  XSync(x.dpy, False);
  setenv("ZQSCAN_VIRTUAL_CAMERAS", "face", 1);
  double t0 = now();
  if (gSdk.initDll(1) != 1 || gSdk.beginVideo(1, win, 0) != 1) return -1;
  double shown = -1;
  while (now() - t0 < 5 && shown < 0) {
    XImage* img = XGetImage(x.dpy, win, 320, 240, 1, 1, AllPlanes, ZPixmap);
    if (img) {
      if ((XGetPixel(img, 0, 0) & 0xffffff) != 0) shown = now();
      XDestroyImage(img);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  gSdk.unInitDll(0);
  XDestroyWindow(x.dpy, win);
  return shown < 0 ? -1 : (shown - t0) * 1000;
}

// CPU per frame of a pipeline that ends in a fakesink (no window): the
// virtual MJPG camera's own encode.
double sinkOnlyMsPerFrame(const std::string& desc, double seconds) {
  GError* err = nullptr;
  GstElement* pipeline = gst_parse_launch((desc + " ! fakesink name=sink sync=false signal-handoffs=true").c_str(), &err);
  if (!pipeline) return 0;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  static std::atomic<int> frames{0};
  frames = 0;
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer) { ++frames; }),
                   nullptr);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double c0 = cpuSeconds();
  const int f0 = frames;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double c1 = cpuSeconds();
  const int f1 = frames;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return f1 > f0 ? (c1 - c0) * 1000 / (f1 - f0) : 0;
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
  if (!gSdk.load()) return 1;
  gSdk.showErrorBox(0);
  X x;
  x.dpy = XOpenDisplay(nullptr);
  if (!x.dpy || !XDamageQueryExtension(x.dpy, &x.damageEvent, &x.damageError)) {
    std::fprintf(stderr, "no X display with DAMAGE\n");
    return 1;
  }

  // The bare pipelines: what a plain program writes to show the camera in the
  // box. videoconvert ahead of videoscale converts the whole frame (as the
  // grabber must, to hand the callback every full-size frame); videoscale
  // first shrinks the camera's frame before converting. videoscale filters
  // (bilinear) by default, the SDK takes the nearest pixel: the second
  // pipeline does the same work as the SDK in that respect.
  const std::vector<std::pair<std::string, std::string>> bares = {
      {"bare", "videoconvert ! video/x-raw,format=BGRx ! videoscale add-borders=false"},
      {"bare-nearest", "videoconvert ! video/x-raw,format=BGRx ! videoscale add-borders=false method=nearest-neighbour"},
      {"bare-scale-first", "videoscale add-borders=false"}};
  gst_init(nullptr, nullptr);

  std::vector<double> starts;
  for (int i = 0; i < 5; ++i) starts.push_back(firstFrameMs(x));
  const double cold = starts.front();
  std::sort(starts.begin() + 1, starts.end());
  std::printf("InitDll to the first frame on the screen, virtual camera 640x480: %.0f ms first in the process, "
              "%.0f ms median of 4 more\n\n", cold, starts[2]);

  struct Case {
    const char* name;
    std::string sdkCamera;
    int width, height;
    bool mjpg;
  };
  const Case cases[] = {{"1280x720 YUY2", "document@size=1280x720", 1280, 720, false},
                        {"1920x1080 MJPG", "document@size=1920x1080,mjpg", 1920, 1080, true}};
  std::printf("| Camera, 30 fps into a 640x480 box | CPU per frame shown | fps | ratio to bare | goal |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    const std::string source = camera(c.width, c.height, c.mjpg);
    const double encode = c.mjpg ? sinkOnlyMsPerFrame(source, seconds) : 0.0;
    const Figure sdk = sdkPreview(x, c.sdkCamera, seconds, false);
    const Figure faces = sdkPreview(x, c.sdkCamera, seconds, true);
    std::vector<std::pair<std::string, Figure>> bareFigures;
    const std::string decoded = c.mjpg ? source + " ! jpegdec" : source;
    for (const auto& [name, pipeline] : bares) bareFigures.emplace_back(name, bare(x, decoded, pipeline.c_str(), seconds));
    const double reference = bareFigures.front().second.cpuMsPerFrame;
    auto ratio = [&](double v) { return reference - encode > 0 ? (v - encode) / (reference - encode) : 0.0; };
    const char* goal = c.mjpg ? "at most 1.15" : "at most 1.0";
    std::printf("| %s, SDK with the engine (document mode, nothing drawn) | %.2f ms | %.1f | %.2f | %s |\n", c.name,
                sdk.cpuMsPerFrame, sdk.fps, ratio(sdk.cpuMsPerFrame), goal);
    std::printf("| %s, SDK with the face overlay at rest | %.2f ms | %.1f | %.2f | |\n", c.name,
                faces.cpuMsPerFrame, faces.fps, ratio(faces.cpuMsPerFrame));
    for (const auto& [name, f] : bareFigures)
      std::printf("| %s, %s | %.2f ms | %.1f | %.2f | |\n", c.name, name.c_str(), f.cpuMsPerFrame, f.fps,
                  ratio(f.cpuMsPerFrame));
    if (c.mjpg) std::printf("| %s, the virtual camera's own encode (taken off the ratios) | %.2f ms | | | |\n", c.name, encode);
  }
  std::printf("\nbare: src ! %s ! sink; bare-nearest: ... method=nearest-neighbour; bare-scale-first: src ! %s ! sink\n",
              bares[0].second.c_str(), bares[2].second.c_str());
  XCloseDisplay(x.dpy);
  return 0;
}
