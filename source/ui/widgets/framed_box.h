#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirra
{
// A rounded box outline: corner radii in the order top-left, top-right, bottom-left, bottom-right;
// a border width of 0 or less means 2.
struct FramedBox
{
    int x = 0, y = 0, width = 0, height = 0;
    juce::Colour borderColour;
    float cornerRadius[4] = { 0, 0, 0, 0 };
    float borderWidth = 0;
};

// Strokes the box inset by half the border width. The context's opacity is 1 afterwards.
void DrawFramedBox (juce::Graphics& g, const FramedBox& box);
} // namespace mirra
