// A recording stand-in for the image analysis engine: every call is kept as
// a text with its arguments, and each drawing call marks the frame's first
// byte so the tests see where the drawn frame went. Built twice:
// FAKE_IDENTITY 1 with every entry point, 2 without DIImageProcFaceBox.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Entry points are exported with C names and default visibility, so the SDK can find each one by
// its plain name in the loaded library.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
// The call list and g_last are shared by every entry point and every query function, so each
// access is made under g_mutex.
std::mutex g_mutex;
std::vector<std::string> g_calls;
std::string g_last;

// The format attribute makes the compiler check each record call's arguments against its format
// string.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts longer texts to 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard lock(g_mutex);
  g_calls.emplace_back(text);
}
}  // namespace

constexpr unsigned char kMark = 0xA5;

// FAKE_IDENTITY is set per build, so a test can tell which of the two libraries it loaded.
FAKE_API int FakeAnalysis_identity() { return FAKE_IDENTITY; }
FAKE_API int FakeAnalysis_callCount() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_calls.size());
}
// The text is copied into g_last so the returned pointer stays valid after the lock is released,
// until the next call replaces it; an index out of range gives an empty string.
FAKE_API const char* FakeAnalysis_call(int i) {
  std::lock_guard lock(g_mutex);
  g_last = i >= 0 && i < static_cast<int>(g_calls.size()) ? g_calls[i] : std::string();
  return g_last.c_str();
}
FAKE_API void FakeAnalysis_clear() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}

FAKE_API int DIInit() {
  record("DIInit");
  return 1;
}
FAKE_API int DIUnit() {
  record("DIUnit");
  return 1;
}
FAKE_API int DIImageProc3(unsigned char* frame, int size, int bpp, int w, int h, unsigned char* out,
                          int* result, int selector, int r, int a, int b, int c, int d, int t) {
  // same records whether output and input are one buffer, and result records whether a result
  // pointer was passed, not what either holds.
  record("DIImageProc3 n=%d bpp=%d %dx%d same=%d result=%d sel=%d r=%d region=%d,%d,%d,%d t=%d",
         size, bpp, w, h, frame == out, result != nullptr, selector, r, a, b, c, d, t);
  frame[0] = kMark;
  return 0;
}
FAKE_API int DIImageProcMultiBox(unsigned char* frame, int size, int w, int h, int draw, int r,
                                 int t) {
  record("DIImageProcMultiBox n=%d %dx%d draw=%d r=%d t=%d", size, w, h, draw, r, t);
  frame[0] = kMark;
  return 0;
}
#if FAKE_IDENTITY == 1
// In the build without this function the symbol is absent, so a lookup of it by name fails.
FAKE_API int DIImageProcFaceBox(unsigned char* frame, int size, int w, int h, int draw, int r,
                                int t, int q0, int q1, int q2, int q3) {
  record("DIImageProcFaceBox n=%d %dx%d draw=%d r=%d t=%d q=%d,%d,%d,%d", size, w, h, draw, r, t,
         q0, q1, q2, q3);
  frame[0] = kMark;
  return 0;
}
#endif
// These stubs record nothing, so they never appear in the call list.
FAKE_API int DIImageGetPoint(int*, int*, int*, int*, int*, int*, int*, int*, double*) { return 0; }
FAKE_API int DIImageGetPointMultiBox(int*, int*, double*, int) { return 0; }
FAKE_API int DIImageGetPointFromFile() { return 0; }
FAKE_API int ImageProc() { return 0; }
FAKE_API int FIEFCreate(int option) {
  record("FIEFCreate %d", option);
  return 1;
}
FAKE_API int FIEFDrawFacePos(unsigned char* frame, int size, int bpp, int w, int h,
                             unsigned char* out, int* result, int r, int t, int p1, int p2) {
  record("FIEFDrawFacePos n=%d bpp=%d %dx%d same=%d result=%d r=%d t=%d p=%d,%d", size, bpp, w, h,
         frame == out, result != nullptr, r, t, p1, p2);
  frame[0] = kMark;
  return 0;
}
FAKE_API int FIEFStartIdentifyThread(const char*, float, int, int, int, const char*, void*) {
  return 0;
}
FAKE_API int FIEFPhotoCompare(int, int, int, int) { return 0; }
FAKE_API int FIEFRelease() { return 0; }
