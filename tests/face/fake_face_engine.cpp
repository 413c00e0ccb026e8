// A recording stand-in for the analysis engine's face entry points: each call
// is kept as a text with its arguments (the threshold as its bit pattern), and
// FIEFStartIdentifyThread calls the callback once, synchronously, with what
// the test chose. FAKE_FULL 0 leaves out FIEFCreate and FIEFStartIdentifyThread.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Each entry point is exported unmangled and visible, so the bridge and the tests can find it with
// dlsym.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mutex;
// Every recorded call, guarded by g_mutex; g_last holds the text whose pointer FakeFace_call hands
// out.
std::vector<std::string> g_calls;
std::string g_last;
int g_createResult = 1;

void record(const std::string& text) {
  std::lock_guard lock(g_mutex);
  g_calls.push_back(text);
}
}  // namespace

FAKE_API int FakeFace_callCount() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_calls.size());
}
// An index outside the list gives an empty text; the pointer stays good only until the next
// FakeFace_call overwrites g_last.
FAKE_API const char* FakeFace_call(int i) {
  std::lock_guard lock(g_mutex);
  g_last = i >= 0 && i < static_cast<int>(g_calls.size()) ? g_calls[i] : std::string();
  return g_last.c_str();
}
FAKE_API void FakeFace_clear() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}
// FIEFCreate answers this value, 1 until a test sets another.
FAKE_API void FakeFace_setCreateResult(int r) { g_createResult = r; }

FAKE_API int DIInit() {
  record("DIInit");
  return 1;
}
FAKE_API int DIUnit() {
  record("DIUnit");
  return 1;
}
FAKE_API int DIImageProc3(unsigned char*, int, int, int, int, unsigned char*, int*, int, int, int,
                          int, int, int, int) {
  return 1;
}
FAKE_API int DIImageProcMultiBox(unsigned char*, int, int, int, int, int, int) { return 0; }
FAKE_API int DIImageProcFaceBox(unsigned char*, int, int, int, int, int, int, int, int, int, int) {
  return 0;
}
// Only the two overlay parameters are recorded, and the result is reported as 0.
FAKE_API int FIEFDrawFacePos(unsigned char*, int, int, int, int, unsigned char*, int* result, int,
                             int, int p1, int p2) {
  char text[64];
  std::snprintf(text, sizeof text, "FIEFDrawFacePos p=%d,%d", p1, p2);
  record(text);
  if (result) *result = 0;
  return 1;
}
#if FAKE_FULL
FAKE_API int FIEFCreate(int option) {
  record("FIEFCreate " + std::to_string(option));
  return g_createResult;
}
FAKE_API int FIEFStartIdentifyThread(const char* photo, float threshold, int option, int mode,
                                     int timeout, const char* live,
                                     void (*cb)(float, float, float, int)) {
  // The threshold is copied bit for bit, so the recorded text shows its exact single-precision
  // value as eight hex digits.
  uint32_t bits;
  std::memcpy(&bits, &threshold, 4);
  char text[512];
  std::snprintf(text, sizeof text, "FIEFStartIdentifyThread %s %08X %d %d %d %s", photo ? photo : "(null)",
                bits, option, mode, timeout, live ? live : "(null)");
  record(text);
  // The callback runs once, synchronously, before the call returns, with fixed values the test
  // checks for.
  if (cb) cb(-20001.f, -1.f, -1.f, -1);
  return 1;
}
#endif
FAKE_API int FIEFPhotoCompare(int a, int b, int c, int d) {
  record("FIEFPhotoCompare " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) +
         "," + std::to_string(d));
  // The sum lets a test check all four arguments from one result, e.g. 1, -2, 30, 400 gives 429.
  return a + b + c + d;
}
FAKE_API int FIEFRelease() {
  record("FIEFRelease");
  return 1;
}
