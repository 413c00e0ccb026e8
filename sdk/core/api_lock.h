// The SDK's process-wide call lock. Every export that reads or changes a
// slot, the device lists or the SDK's settings holds it for its whole call,
// so calls from several threads run one after another.
//
// It is recursive: a message box or dialog shown inside an export may run
// the caller's event loop, which can call the SDK again on the same thread.
// The frame callback (streaming thread) and the face engine's result
// callback never take it, so an export may wait for a stream to stop while
// holding it, and those callbacks may call exports (they wait their turn).
#pragma once

#include <mutex>

namespace zq::sdk {

std::recursive_mutex& apiMutex();

/// Held for the life of one export call: `const ApiLock lock;` first thing.
class ApiLock {
 public:
  ApiLock() : lock_(apiMutex()) {}
  ApiLock(const ApiLock&) = delete;
  ApiLock& operator=(const ApiLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace zq::sdk
