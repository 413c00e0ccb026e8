/*
 * Turns a button's colours and state into plain drawing steps: frame rings from the outside in,
 * the face colour and offset text passes. A widget paints these in order.
 */
#include "app/shell/colour_button_model.h"

namespace zq::app {
namespace {
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{128, 128, 128};

Rect moved(Rect r, int d) { return {r.left + d, r.top + d, r.right + d, r.bottom + d}; }
}  // namespace

std::vector<Ring> buttonRings(const ButtonColours& c, const ButtonState& s) {
  // A pressed button gets two flat dark rings. Focus or default adds a black outer ring before the
  // usual two.
  if (s.pressed) return {{c.darkShadow, c.darkShadow}, {c.shadow, c.shadow}};
  if (s.focused || s.isDefault)
    return {{kBlack, kBlack}, {c.highlight, c.darkShadow}, {c.light, c.shadow}};
  return {{c.highlight, c.darkShadow}, {c.light, c.shadow}};
}

std::vector<Edge> ringEdges(Rect r, const std::vector<Ring>& rings) {
  std::vector<Edge> edges;
  for (const Ring& ring : rings) {
    // The loop stops once the rectangle is empty: a 3x3 rectangle with three rings draws two, the
    // second on a 1x1 rectangle.
    if (r.width() <= 0 || r.height() <= 0) break;
    edges.push_back({{r.left, r.top, r.right, r.top + 1}, ring.topLeft});           // top
    edges.push_back({{r.left, r.top, r.left + 1, r.bottom}, ring.topLeft});         // left
    edges.push_back({{r.left, r.bottom - 1, r.right, r.bottom}, ring.bottomRight}); // bottom
    edges.push_back({{r.right - 1, r.top, r.right, r.bottom}, ring.bottomRight});   // right
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  return edges;
}

Rgb buttonFace(const ButtonColours& c, const ButtonState& s) {
  return s.disabled ? c.disabledFace : c.face;
}

std::vector<TextPass> buttonTextPasses(Rect r, const ButtonColours& c, const ButtonState& s) {
  // Disabled text is drawn white one pixel down and right, then grey one pixel up and left over
  // it.
  if (s.disabled) return {{moved(r, 1), kWhite}, {moved(r, -1), kGrey}};
  return {{s.pressed ? moved(r, 1) : moved(r, -1), c.text}};
}

Rect focusRect(Rect r) { return {r.left + 4, r.top + 4, r.right - 4, r.bottom - 4}; }

}  // namespace zq::app
