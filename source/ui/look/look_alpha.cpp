/*
 * Turns a 0 to 1 translucency into an alpha byte, clamped at both ends with halves rounded up, and
 * applies it to a colour.
 */
#include "ui/look/look_alpha.h"

#include <cmath>

namespace mirra
{
uint8_t AlphaByte (double x)
{
    if (x <= 0.0)
        return 0;
    if (x >= 1.0)
        return 255;
    return (uint8_t) std::floor (x * 255.0 + 0.5);
}

juce::Colour WithAlphaOf (juce::Colour c, double x)
{
    return c.withAlpha (AlphaByte (x));
}
} // namespace mirra
