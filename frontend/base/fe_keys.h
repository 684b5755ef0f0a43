// Keys by name, for the tables that bind them by default (the hotkeys, the game's inputs),
// without pulling SDL into the layers that only describe. The values are the USB HID usage
// ids, which SDL's scancodes equal, so a binding written with these reads back as SDL's.
#pragma once

#include <cstdint>

namespace fe_key {

constexpr int32_t a = 4, b = 5, c = 6, d = 7, e = 8, f = 9, g = 10, h = 11, i = 12, j = 13, k = 14, l = 15,
                  m = 16, n = 17, o = 18, p = 19, q = 20, r = 21, s = 22, t = 23, u = 24, v = 25, w = 26, x = 27,
                  y = 28, z = 29;
constexpr int32_t digit_1 = 30, digit_2 = 31, digit_3 = 32, digit_4 = 33, digit_5 = 34, digit_6 = 35,
                  digit_7 = 36, digit_8 = 37, digit_9 = 38, digit_0 = 39;
constexpr int32_t enter = 40, escape = 41, backspace = 42, tab = 43, space = 44;
constexpr int32_t f1 = 58, f2 = 59, f3 = 60, f4 = 61, f5 = 62, f6 = 63, f7 = 64, f8 = 65, f9 = 66, f10 = 67,
                  f11 = 68, f12 = 69;
constexpr int32_t pause = 72;
constexpr int32_t right = 79, left = 80, down = 81, up = 82;

// No key in this place of a binding.
constexpr int32_t none = -1;

}  // namespace fe_key
