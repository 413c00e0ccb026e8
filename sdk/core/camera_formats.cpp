/*
 * Names camera stream subtypes and turns a device's capability list into one text per subtype, a
 * name ending in a colon followed by "W*H " sizes. copyCapabilityText copies such a text into a
 * caller's buffer without splitting a size. The name table is built once on first use and searched
 * in order, so the first entry with a code wins. The rest maps rectangles given in shown
 * coordinates, and rotation codes, between conventions.
 */
#include "sdk/core/camera_formats.h"

#include "sdk/core/saturating.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zq::sdk {

using media::fourcc;

namespace {

constexpr uint32_t tag(const char (&s)[5]) { return fourcc(s[0], s[1], s[2], s[3]); }
// Private codes for the subtypes that have no FOURCC of their own.
constexpr uint32_t privateCode(char group, int index) {
  // 'z', 'q', the group letter, then 'a' + index: index 0 gives 'a' and 14 gives 'o', so the
  // analog standards take 'a'..'o' of group 'a'.
  return fourcc('z', 'q', group, static_cast<char>('a' + index));
}

std::vector<SubtypeName> makeTable() {
  std::vector<SubtypeName> t = {
      {"RGB1:", subtype::RGB1},
      {"RGB4:", subtype::RGB4},
      {"RGB8:", subtype::RGB8},
      {"RGB565:", subtype::RGB565},
      {"RGB555:", subtype::RGB555},
      {"RGB24:", subtype::RGB24},
      {"RGB32:", subtype::RGB32},
      {"ARGB32:", subtype::ARGB32},
      {"AYUV:", tag("AYUV")},
      {"UYVY :", tag("UYVY")},
      {"Y411:", tag("Y411")},
      {"Y41P:", tag("Y41P")},
      {"Y211:", tag("Y211")},
      {"YUY2:", tag("YUY2")},
      {"YVYU:", tag("YVYU")},
      {"YUYV:", tag("YUYV")},
      {"IF09:", tag("IF09")},
      {"IYUV:", tag("IYUV")},
      {"YV12:", tag("YV12")},
      {"YVU9:", tag("YVU9")},
      {"CFCC:", tag("CFCC")},
      {"CLJR:", tag("CLJR")},
      {"CPLA:", tag("CPLA")},
      {"CLPL:", tag("CLPL")},
      {"IJPG:", tag("IJPG")},
      {"MDVF:", tag("MDVF")},
      {"MJPG:", tag("MJPG")},
      {"MPEG1Packet:", privateCode('m', 0)},
      {"MPEG1Payload:", privateCode('m', 1)},
      {"Overlay:", privateCode('o', 0)},
      {"Plum:", tag("Plum")},
      {"QTJpeg:", tag("jpeg")},
      {"QTMovie:", privateCode('q', 0)},
      {"QTRle:", tag("rle ")},
      {"QTRpza:", tag("rpza")},
      {"QTSmc:", tag("smc ")},
      {"TVMJ:", tag("TVMJ")},
      {"VPVBI:", privateCode('v', 0)},
      {"VPVideo:", privateCode('v', 1)},
      {"WAKE:", tag("WAKE")},
  };
  const char* analog[] = {"AnalogVideo_NTSC_M:",   "AnalogVideo_PAL_B:",    "AnalogVideo_PAL_D:",
                          "AnalogVideo_PAL_G:",    "AnalogVideo_PAL_H:",    "AnalogVideo_PAL_I:",
                          "AnalogVideo_PAL_M:",    "AnalogVideo_PAL_N:",    "AnalogVideo_SECAM_B:",
                          "AnalogVideo_SECAM_D:",  "AnalogVideo_SECAM_G:",  "AnalogVideo_SECAM_H:",
                          "AnalogVideo_SECAM_K:",  "AnalogVideo_SECAM_K1:", "AnalogVideo_SECAM_L:"};
  // The count must match the array's 15 entries.
  for (int i = 0; i < 15; ++i) t.push_back({analog[i], privateCode('a', i)});
  const SubtypeName rest[] = {
      {"AI44:", tag("AI44")},
      {"IA44:", tag("IA44")},
      {"dvsl:", tag("dvsl")},
      {"dvsd:", tag("dvsd")},
      {"dvhd:", tag("dvhd")},
      {"dv25:", tag("dv25")},
      {"dv50:", tag("dv50")},
      {"dvh1:", tag("dvh1")},
      {"DVCS:", tag("DVCS")},
      {"DVSD:", tag("DVSD")},
      {"RGB32_D3D_DX7_RT:", privateCode('d', 0)},
      {"RGB16_D3D_DX7_RT:", privateCode('d', 1)},
      {"ARGB32_D3D_DX7_RT:", privateCode('d', 2)},
      {"ARGB4444_D3D_DX7_RT:", privateCode('d', 3)},
      {"ARGB1555_D3D_DX7_RT:", privateCode('d', 4)},
      {"I420:", tag("I420")},
  };
  t.insert(t.end(), std::begin(rest), std::end(rest));
  return t;
}

}  // namespace

const std::vector<SubtypeName>& subtypeNameTable() {
  static const std::vector<SubtypeName> table = makeTable();
  return table;
}

const char* subtypeName(uint32_t code) {
  for (const auto& e : subtypeNameTable())
    if (e.code == code) return e.name;
  // Every code missing from the table gets this one name, so unlisted subtypes share one text in
  // buildCapabilityList.
  return "UNKNOWTPYE";
}

std::vector<std::string> buildCapabilityList(media::StreamConfig& config) {
  std::vector<std::string> list;
  int count = 0;
  // A failed count gives an empty list; a failed entry is skipped and the others are kept.
  if (!media::succeeded(config.getNumberOfCapabilities(count))) count = 0;
  for (int i = 0; i < count; ++i) {
    media::StreamCaps caps;
    if (!media::succeeded(config.getStreamCaps(i, caps))) continue;
    const std::string name = subtypeName(caps.type.subtype);
    // A subtype's text is the one that starts with its name: a name found
    // inside another ("RGB32:" in "ARGB32:...") is a different subtype.
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const std::string& t) { return t.rfind(name, 0) == 0; });
    if (entry == list.end()) {
      list.push_back(name);
      entry = list.end() - 1;
    }
    // Example: MJPG at 640x480, then at 1280x720, gives "MJPG:640*480 1280*720 "; an entry with a
    // zero dimension adds only its name.
    if (caps.type.width != 0 && caps.type.height != 0) {
      char size[32];
      std::snprintf(size, sizeof size, "%d*%d ", caps.type.width, caps.type.height);
      entry->append(size);
    }
  }
  return list;
}

void copyCapabilityText(const std::string& text, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  size_t length = text.size();
  if (length + 1 > capacity) {
    // Every size ends with a blank; keep the sizes that fit whole, and at
    // least the name (whose end is its colon).
    const size_t nameEnd = text.find(':') == std::string::npos ? 0 : text.find(':') + 1;
    // Example: "MJPG:640*480 1280*720 " (22 characters) with capacity 16: the last blank at or
    // before 14 is at 12, so 13 characters, "MJPG:640*480 ", are kept. With capacity 4 no blank is
    // found at or before 2, so min(5, 3) gives "MJP".
    size_t cut = text.rfind(' ', capacity - 2);
    length = (cut == std::string::npos || cut + 1 < nameEnd) ? std::min(nameEnd, capacity - 1)
                                                             : cut + 1;
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// Codes 1 and 2 take p[0..1] from y and p[2..3] from x. Codes 1 and 3 mirror against W or H
// through W - min(W, v), code 2 only clamps, and any other code passes the corners through
// unordered. Example: code 3, W=640, x1=100, x2=300 gives p[0]=340, p[1]=540.
void presetFromShown(int code, int W, int H, int x1, int y1, int x2, int y2, int p[4]) {
  const int minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const int minY = std::min(y1, y2), maxY = std::max(y1, y2);
  // Shown coordinates are the caller's (any int): W - min(W, v) is pinned to
  // int's range rather than overflowing for a very negative v.
  auto from = [](int size, int v) { return saturatedDifference(size, std::min(size, v)); };
  switch (code) {
    case 1:
      p[0] = from(W, maxY);
      p[1] = from(W, minY);
      p[2] = from(H, maxX);
      p[3] = from(H, minX);
      break;
    case 2:
      p[0] = std::min(W, minY);
      p[1] = std::min(W, maxY);
      p[2] = std::min(H, minX);
      p[3] = std::min(H, maxX);
      break;
    case 3:
      p[0] = from(W, maxX);
      p[1] = from(W, minX);
      p[2] = from(H, maxY);
      p[3] = from(H, minY);
      break;
    default:
      p[0] = x1;
      p[1] = x2;
      p[2] = y1;
      p[3] = y2;
      break;
  }
}

// Turns 0..3 map to codes 0, 3, 1, 2 (turn 1 gives 3); any other turn gives -1.
int rotationCodeFromTurn(int turn) {
  static const int codes[] = {0, 3, 1, 2};
  return turn >= 0 && turn <= 3 ? codes[turn] : -1;
}

// Codes 0..3 give 1, 3, 2, 4; any other code gives 1, the same as code 0.
int vparamRotation(int code) {
  static const int kinds[] = {1, 3, 2, 4};
  return code >= 0 && code <= 3 ? kinds[code] : 1;
}

}  // namespace zq::sdk
