// How a colour button draws itself: the face, the one-pixel rings of its
// frame, where its text goes. The widget only executes this plan.
#pragma once

#include <vector>

#include "app/shell/app_config.h"
#include "app/shell/layout.h"

namespace zq::app {

struct ButtonColours {
  Rgb text, face, disabledFace, light, highlight, shadow, darkShadow;
};

struct ButtonState {
  bool pressed = false;
  bool focused = false;
  bool isDefault = false;
  bool disabled = false;
};

struct Ring {
  Rgb topLeft, bottomRight;
};

/// The rings of the frame from the outside in.
std::vector<Ring> buttonRings(const ButtonColours& c, const ButtonState& s);

/// One filled one-pixel-wide edge of a ring.
struct Edge {
  Rect rect;
  Rgb colour;
};

/// The edges of `rings` drawn on r: each ring draws its top and left edges,
/// then its bottom and right edges (which win at the two shared corners), and
/// shrinks r by one pixel for the next ring.
std::vector<Edge> ringEdges(Rect r, const std::vector<Ring>& rings);

struct TextPass {
  Rect rect;  // text centred on one line in this rectangle
  Rgb colour;
};

/// The face colour, and the text passes in drawing order.
Rgb buttonFace(const ButtonColours& c, const ButtonState& s);
std::vector<TextPass> buttonTextPasses(Rect r, const ButtonColours& c, const ButtonState& s);
/// The focus rectangle: r shrunk by 4 pixels on every side.
Rect focusRect(Rect r);

}  // namespace zq::app
