// A library named like the SDK that exports only some of its entry points,
// each counting its calls, to check that the program never calls one that
// is missing.
#include <atomic>

namespace {
std::atomic<int> g_calls{0};
}

extern "C" {
__attribute__((visibility("default"))) int InitDllForFI(int) { return ++g_calls, 1; }
__attribute__((visibility("default"))) int BeginVideo(int, unsigned long, int) { return ++g_calls, 1; }
__attribute__((visibility("default"))) int UnInitDll(int) { return ++g_calls, 1; }
__attribute__((visibility("default"))) int StubCallCount() { return g_calls.load(); }
}
