// Integer arithmetic on caller-given coordinates without signed overflow:
// computed in 64 bits, results outside int's range pinned to its ends.
#pragma once

#include <cstdint>
#include <limits>

namespace zq::sdk {

inline int saturateToInt(int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

/// a - b, pinned to int's range.
inline int saturatedDifference(int a, int b) { return saturateToInt(int64_t{a} - int64_t{b}); }

}  // namespace zq::sdk
