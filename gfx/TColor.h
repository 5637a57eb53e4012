#pragma once

#include <cstdint>

// A colour word as it sits in a 32-bit bitmap row: blue in bits 0-7, green in 8-15, red in
// 16-23. The top byte is zero for plain colours; a non-zero top byte marks a system colour that
// the canvas resolves when it draws (see ResolveColor).
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clRed = 0xFF0000;
constexpr TColor clGray = 0x808080;
// The window background colour of the application's palette, looked up when drawing.
constexpr TColor clBtnFace = 0x8000000F;

// The plain 0x00RRGGBB value of a colour: system colours are looked up in the palette of the
// running QGuiApplication, or take their usual light-grey value (0xF0F0F0) without one.
TColor ResolveColor(TColor color);
