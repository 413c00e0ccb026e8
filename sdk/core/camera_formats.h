// Capture formats and parameters of a device slot: the subtype names of the
// capability list, the capability texts, the preset region seen through the
// preview rotation and the rotation numbering of the exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/media_platform.h"

namespace zq::sdk {

/// Subtype codes of the formats a camera may offer. FOURCC subtypes use
/// their FOURCC; the uncompressed RGB ones use the V4L2 code where there is
/// one (RGB24 is media::kSubtypeRGB24); the rest have private codes.
namespace subtype {
inline constexpr uint32_t RGB1 = media::fourcc('P', 'A', 'L', '1');
inline constexpr uint32_t RGB4 = media::fourcc('P', 'A', 'L', '4');
inline constexpr uint32_t RGB8 = media::fourcc('P', 'A', 'L', '8');
inline constexpr uint32_t RGB565 = media::fourcc('R', 'G', 'B', 'P');
inline constexpr uint32_t RGB555 = media::fourcc('R', 'G', 'B', 'O');
inline constexpr uint32_t RGB24 = media::kSubtypeRGB24;
inline constexpr uint32_t RGB32 = media::fourcc('X', 'R', '2', '4');
inline constexpr uint32_t ARGB32 = media::fourcc('A', 'R', '2', '4');
}  // namespace subtype

struct SubtypeName {
  const char* name;  // with its colon, as listed by GetVCaps
  uint32_t code;
};

/// The 71 known subtypes in listing order.
const std::vector<SubtypeName>& subtypeNameTable();
/// Name of a subtype for the capability list; "UNKNOWTPYE" when not in the table.
const char* subtypeName(uint32_t code);

/// Builds the capability texts of a stream configuration: one text per
/// subtype in the order first met, each followed by its sizes as "w*h ".
std::vector<std::string> buildCapabilityList(media::StreamConfig& config);

/// Copies `text` with its terminator into a buffer of `capacity` bytes; a
/// text that does not fit is cut after its last whole "w*h " that does.
void copyCapabilityText(const std::string& text, char* buffer, size_t capacity);

/// Preset region p0..p3 in camera-frame coordinates of a rectangle given in
/// the coordinates of the picture as shown after rotation `code`.
void presetFromShown(int code, int W, int H, int x1, int y1, int x2, int y2, int p[4]);

/// SetTurn's numbering (0 none, 1 half, 2 left, 3 right) to a rotation code; -1 outside 0-3.
int rotationCodeFromTurn(int turn);
/// GetVParam's rotation numbering (1 none, 3 left, 2 right, 4 half) of a rotation code.
int vparamRotation(int code);

}  // namespace zq::sdk
