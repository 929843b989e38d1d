/*
 * Scans a rectangle of the framebuffer pixel by pixel and grows a box around the matches, so a
 * test can check where something was drawn and where its centre lies.
 */
#pragma once
// The bounding box of the pixels of one palette entry in a framebuffer region.
#include <algorithm>
#include <climits>

#include "platform/framebuffer.h"

namespace vortan::testing {

// Edges are inclusive. The inverted start lets the first match set all four; with no match the
// centre reads -0.5, so check Empty() first.
struct Box {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  bool Empty() const { return left > right; }
  // Dividing by 2.0 keeps half pixels: edges 10 and 13 give 11.5.
  double CentreX() const { return (left + right) / 2.0; }
  double CentreY() const { return (top + bottom) / 2.0; }
};

inline Box InkBox(const Framebuffer& fb, int entry, int x1 = 0, int y1 = 0,
                  int x2 = kGraphicsWidth - 1, int y2 = kGraphicsHeight - 1) {
  Box box;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (fb.Pixel(x, y) == entry) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

}  // namespace vortan::testing
