/*
 * Converts a bottom-up blue-green-red picture into the pixel layout of an X server's TrueColor or
 * DirectColor visual and uploads it with PutImage, stretched by nearest-neighbour sampling to the
 * destination rectangle. drawBgrImage opens its own connection and looks up the drawable's
 * geometry, its screen, a matching visual and the bits per pixel. It then clips the rectangle and
 * packs rows in bands, so that no request exceeds the server's maximum length. channelOf turns
 * each colour mask into a shift and a width, and scale places an 8-bit sample into that field. A
 * final round trip makes sure the drawing is done before the connection closes.
 */
#include "platform/display/x11_draw.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zq::display {

namespace {

// Where one colour sits in a pixel value: shift is the lowest set bit of mask, and bits is the run
// of ones starting there.
struct Channel {
  uint32_t mask;
  int shift;
  int bits;
};

// For mask 0xF800 (16-bit red) the first loop stops at shift 11 and the second counts 5 bits; a
// zero mask returns 0 bits, so scale yields 0 for that colour.
Channel channelOf(uint32_t mask) {
  Channel c{mask, 0, 0};
  if (!mask) return c;
  while (!((mask >> c.shift) & 1)) ++c.shift;
  while ((mask >> (c.shift + c.bits)) & 1) ++c.bits;
  return c;
}

uint32_t scale(uint8_t v, const Channel& c) {
  if (!c.bits) return 0;
  // Narrow fields keep the top bits of the sample (200 into 5 bits is 200 >> 3 = 25); fields wider
  // than 8 bits shift it left. The result is then moved into place and masked.
  uint32_t scaled = c.bits >= 8 ? uint32_t(v) << (c.bits - 8) : uint32_t(v) >> (8 - c.bits);
  return (scaled << c.shift) & c.mask;
}

// Returns the first TrueColor or DirectColor visual found among the screen's visuals of this
// depth, or null when that depth has none.
const xcb_visualtype_t* trueColorVisual(const xcb_screen_t* screen, uint8_t depth) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
          v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR)
        return v.data;
  }
  return nullptr;
}

}  // namespace

bool drawBgrImage(unsigned long drawable, const uint8_t* bits, int stride, int imageWidth,
                  int imageHeight, int left, int top, int width, int height) {
  if (!drawable || !bits || imageWidth <= 0 || imageHeight <= 0 || width <= 0 || height <= 0)
    return false;
  int screenNumber = 0;
  // A null display name makes xcb_connect use the DISPLAY environment variable.
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  bool ok = false;
  const xcb_setup_t* setup = xcb_get_setup(c);
  // The geometry gives the drawable's root, depth and size; a null reply, for a drawable that does
  // not exist, leaves ok false.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(drawable)), nullptr);
  if (geometry) {
    const xcb_screen_t* screen = nullptr;
    // The screen whose root matches the drawable's root supplies the visuals searched below.
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
      if (it.data->root == geometry->root) screen = it.data;
    const xcb_visualtype_t* visual = screen ? trueColorVisual(screen, geometry->depth) : nullptr;
    int bitsPerPixel = 0;
    // Bits per pixel for the drawable's depth come from the setup's pixmap formats; 0 when none
    // matches, which fails the check below.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == geometry->depth) bitsPerPixel = f.data->bits_per_pixel;
    // Clip the destination rectangle to the drawable.
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + width, int(geometry->width));
    const int y1 = std::min(top + height, int(geometry->height));
    if (visual && (bitsPerPixel == 32 || bitsPerPixel == 24 || bitsPerPixel == 16) && x0 < x1 &&
        y0 < y1) {
      const Channel red = channelOf(visual->red_mask), green = channelOf(visual->green_mask),
                    blue = channelOf(visual->blue_mask);
      const int bytesPerPixel = bitsPerPixel / 8;
      const int clipWidth = x1 - x0;
      // Row length padded to the server's scanline pad: 101 pixels at 24 bits with a pad of 32
      // gives (2424 + 31) / 32 = 76 units of 4 bytes, so 304 bytes.
      const int rowBytes = ((clipWidth * bitsPerPixel + setup->bitmap_format_scanline_pad - 1) /
                            setup->bitmap_format_scanline_pad) *
                           (setup->bitmap_format_scanline_pad / 8);
      // When the server's image byte order asks for it, each pixel's bytes are written most
      // significant first.
      const bool msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
      // Send in bands that fit in one request.
      const uint32_t maxRequest = xcb_get_maximum_request_length(c) * 4u;
      // The maximum request length counts 4-byte units. Rows per band are the byte limit less 64
      // bytes of room for the request header, divided by the padded row length, and never fewer
      // than 1.
      const int bandRows = std::max(1, int((maxRequest - 64) / uint32_t(rowBytes)));
      xcb_gcontext_t gc = xcb_generate_id(c);
      xcb_create_gc(c, gc, xcb_drawable_t(drawable), 0, nullptr);
      std::vector<uint8_t> band;
      for (int by = y0; by < y1; by += bandRows) {
        const int rows = std::min(bandRows, y1 - by);
        band.assign(size_t(rowBytes) * rows, 0);
        for (int r = 0; r < rows; ++r) {
          const int dy = by + r;
          // Destination row counted from the top; the picture is bottom-up.
          const int sy = int((int64_t(dy - top) * imageHeight) / height);
          // Row sy counted from the top is stored imageHeight - 1 - sy rows from the start of
          // bits.
          const uint8_t* srow = bits + size_t(imageHeight - 1 - sy) * size_t(stride);
          uint8_t* out = band.data() + size_t(r) * rowBytes;
          for (int dx = x0; dx < x1; ++dx, out += bytesPerPixel) {
            // Nearest-neighbour sampling: with width 200 and imageWidth 100, dx - left from 0 to
            // 199 maps to sx 0 to 99, so each source pixel is used twice. The 64-bit product keeps
            // large sizes from overflowing.
            const int sx = int((int64_t(dx - left) * imageWidth) / width);
            const uint8_t* px = srow + 3 * sx;
            // Source bytes run blue, green, red, so px[2] is red.
            const uint32_t v = scale(px[2], red) | scale(px[1], green) | scale(px[0], blue);
            for (int i = 0; i < bytesPerPixel; ++i)
              out[i] = uint8_t(v >> (8 * (msbFirst ? bytesPerPixel - 1 - i : i)));
          }
        }
        // Each band lands at (x0, by) as a Z-pixmap at the drawable's depth.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(drawable), gc, uint16_t(clipWidth),
                      uint16_t(rows), int16_t(x0), int16_t(by), 0, geometry->depth,
                      uint32_t(band.size()), band.data());
      }
      xcb_free_gc(c, gc);
      // Round trip so the picture is there when the call returns.
      free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      // The result only reports whether the connection is still error-free after the round trip.
      ok = !xcb_connection_has_error(c);
    }
    free(geometry);
  }
  xcb_disconnect(c);
  return ok;
}

}  // namespace zq::display
