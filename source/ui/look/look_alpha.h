#pragma once

// The look's translucency as alpha bytes, shared by the colour table and the editor's background.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace mirra
{
// x as an alpha byte: 0 for x <= 0, 255 for x >= 1, else the nearest integer to x * 255 with
// halves rounded up (0.3 gives 0x4d; the framework's withAlpha would give 0x4c).
uint8_t AlphaByte (double x);
juce::Colour WithAlphaOf (juce::Colour c, double x);
} // namespace mirra
