#include "sdk/core/api_lock.h"

#include <new>

namespace zq::sdk {

std::recursive_mutex& apiMutex() {
  // Built in static storage and never destroyed: exports may still be called
  // while other statics are destroyed, and a heap block would be reported as
  // lost by a leak checker once the library is unloaded.
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static auto* mutex = new (storage) std::recursive_mutex();
  return *mutex;
}

}  // namespace zq::sdk
