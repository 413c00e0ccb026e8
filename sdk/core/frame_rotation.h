// Quarter and half turns of a preview frame: 24-bit, bottom-up rows padded
// to 4 bytes, blue-green-red.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq::sdk {

/// Bytes per row of a 24-bit frame `width` pixels wide.
inline int frameStride(int width) { return (width * 3 + 3) & ~3; }

/// Turns `src` (width x height) by rotation code 1 (a quarter turn to the
/// left), 2 (to the right) or 3 (half turn) into `dst`, which then holds a
/// height x width frame for codes 1 and 2. `dst` must not overlap `src` and
/// needs frameStride(newWidth) * newHeight bytes.
void rotateFrame(const uint8_t* src, int width, int height, int code, uint8_t* dst);

/// Bytes a frame of that size needs after turning it by `code`.
size_t rotatedFrameBytes(int width, int height, int code);

}  // namespace zq::sdk
