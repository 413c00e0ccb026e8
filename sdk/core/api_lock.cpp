#include "sdk/core/api_lock.h"

namespace zq::sdk {

std::recursive_mutex& apiMutex() {
  static auto* mutex = new std::recursive_mutex();  // outlives every static destructor
  return *mutex;
}

}  // namespace zq::sdk
