// The icon's pixels, computed at compile time into read-only data.
#include "app/default_icon.h"

#include <array>

namespace quorvel {
namespace {

constexpr unsigned size = 32;

// A disc of radius about 11.97 px whose centre lies at (16.5, 16.45) in pixel units, tested at
// each pixel's centre; in twentieths of a pixel to stay in integers.
constexpr bool in_disc(int x, int y) {
  int dx = 20 * x + 10 - 330;
  int dy = 20 * y + 10 - 329;
  return dx * dx + dy * dy <= 57320;
}

constexpr std::array<unsigned char, size * size * 4> make_pixels() {
  std::array<unsigned char, size * size * 4> px{};
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x) {
      unsigned char v = in_disc(static_cast<int>(x), static_cast<int>(y)) ? 0xC0 : 0x00;
      auto* p = &px[(y * size + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 0xFF;
    }
  return px;
}

constexpr auto pixels = make_pixels();

}  // namespace

WindowIcon default_window_icon() { return WindowIcon{pixels, size, size}; }

}  // namespace quorvel
