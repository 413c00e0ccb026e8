// Data our code hands to a GStreamer streaming thread (a probe's settings, a
// frame's buffer, a bus handler's state) is ordered by GLib, whose locks are
// futexes ThreadSanitizer does not see: every such handoff would read as a
// race. These mark the handoff for it; outside a ThreadSanitizer build they
// are nothing. Publish after the last write, before GStreamer takes the
// data; receive where the streaming thread starts using it.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace zq::media::gst {

inline void publishToStreaming([[maybe_unused]] const void* data) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(data));
#endif
}

inline void receiveFromStreaming([[maybe_unused]] const void* data) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(data));
#endif
}

}  // namespace zq::media::gst
