#pragma once
// Reads back a sixel image as our encoder writes it, for the tests that look at what a
// terminal was sent.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace vortan::testing {

// Decodes the sixel image our encoder writes: raster attributes, RGB colour registers,
// '#' selections, '!' repeats, '$' and '-'. Pixels not painted stay at -1.
struct Decoded {
  int width = 0, height = 0;
  std::map<int, Rgb> registers;
  std::vector<int> pixels;
  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline bool Decode(const std::string& s, Decoded& out) {
  if (s.rfind("\x1bP0;1;0q\"1;1;", 0) != 0 || s.size() < 2 || s.substr(s.size() - 2) != "\x1b\\")
    return false;
  std::size_t i = 13;
  auto number = [&] {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  };
  out.width = number();
  if (s[i++] != ';') return false;
  out.height = number();
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, -1);
  int x = 0, band = 0, colour = 0;
  while (i < s.size() - 2) {
    const char c = s[i++];
    if (c == '#') {
      colour = number();
      if (s[i] == ';') {
        ++i;
        if (number() != 2) return false;
        int rgb[3];
        for (int& v : rgb) {
          if (s[i++] != ';') return false;
          v = number();
        }
        auto scale = [](int percent) {
          return static_cast<std::uint8_t>((percent * 255 + 50) / 100);
        };
        out.registers[colour] = {scale(rgb[0]), scale(rgb[1]), scale(rgb[2])};
      }
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      int repeat = 1;
      char data = c;
      if (c == '!') {
        repeat = number();
        data = s[i++];
      }
      for (int k = 0; k < repeat; ++k, ++x)
        for (int bit = 0; bit < 6; ++bit)
          if ((data - '?') >> bit & 1) {
            const int y = band * 6 + bit;
            if (x >= out.width || y >= out.height) return false;
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = colour;
          }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vortan::testing
