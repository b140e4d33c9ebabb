/*
 * Strokes a box outline with a separate rounding per corner, inset by half the stroke width so the
 * stroke stays within the box. Boxes off the clip or without height are skipped, very small boxes
 * get their radii reduced to fit, and both the skip and the drawing path leave the context's
 * opacity at 1.
 */
#include "ui/widgets/framed_box.h"

namespace mirra
{
void DrawFramedBox (juce::Graphics& g, const FramedBox& box)
{
    // Skips a box wholly left of 0, starting at x 20000 or beyond, of no height, or outside the
    // clip; width is floored at 0 for the clip test.
    if (box.x + box.width <= 0 || box.x >= 20000 || box.height <= 0
        || ! g.clipRegionIntersects ({ box.x, box.y, juce::jmax (0, box.width), box.height }))
    {
        g.setOpacity (1.0f);
        return;
    }
    const float d = box.borderWidth > 0 ? box.borderWidth : 2.0f;
    float x = (float) box.x + d / 2, y = (float) box.y + d / 2;
    float w = juce::jmax ((float) box.width - d, 0.0f), h = juce::jmax ((float) box.height - d, 0.0f);
    float r0 = box.cornerRadius[0], r1 = box.cornerRadius[1], r2 = box.cornerRadius[2], r3 = box.cornerRadius[3];

    // Under 8 pixels on a side, radii shrink to half the smaller side, and a narrow box also trims
    // top and bottom by r0's and r2's excess over twice that; e.g. w 6, h 38, r0 10 gives m 3 and
    // a top trimmed by 4.
    if (w < 8 || h < 8)
    {
        const float m = juce::jmin (w, h) * 0.5f;
        if (w < 8)
        {
            const float t = juce::jmin (juce::jmax (r0 - 2 * m, 0.0f), h);
            y += t;
            h -= t;
            h -= juce::jmin (juce::jmax (r2 - 2 * m, 0.0f), h);
        }
        r0 = juce::jmin (r0, m);
        r1 = juce::jmin (r1, m);
        r2 = juce::jmin (r2, m);
        r3 = juce::jmin (r3, m);
    }

    // A zero inner width leaves nothing to stroke.
    if (w > 0)
    {
        constexpr float pi = juce::MathConstants<float>::pi;
        juce::Path p;
        // Starts mid-top and runs clockwise: top-right, bottom-right, bottom-left, top-left, each
        // corner an arc only when its radius is positive.
        p.startNewSubPath (x + w / 2, y);
        p.lineTo (x + w - r1, y);
        if (r1 > 0)
            p.addCentredArc (x + w - r1, y + r1, r1, r1, 0.0f, 0.0f, pi / 2, false);
        if (r3 > 0)
        {
            p.lineTo (x + w, y + h - r3);
            p.addCentredArc (x + w - r3, y + h - r3, r3, r3, 0.0f, pi / 2, pi, false);
        }
        else
            p.lineTo (x + w, y + h);
        if (r2 > 0)
        {
            p.lineTo (x + r2, y + h);
            p.addCentredArc (x + r2, y + h - r2, r2, r2, 0.0f, pi, 3 * pi / 2, false);
        }
        else
            p.lineTo (x, y + h);
        if (r0 > 0)
        {
            p.lineTo (x, y + r0);
            p.addCentredArc (x + r0, y + r0, r0, r0, 0.0f, 3 * pi / 2, 2 * pi, false);
        }
        else
            p.lineTo (x, y);
        p.closeSubPath();
        g.setColour (box.borderColour);
        g.strokePath (p, juce::PathStrokeType (d, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
    g.setOpacity (1.0f);
}
} // namespace mirra
