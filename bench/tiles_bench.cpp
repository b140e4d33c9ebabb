// Times the ten bank tiles of the project panel (160 pad tiles showing their note and channel
// texts, info mode 3) painted at the panel's size, and one kinetic-scroll tick of their grid with
// its layout and the paint that follows, at scale 1.0 and 2.0. Goal for each: one 60 Hz frame
// (16.7 ms). Figures are the median of the runs.
//
//   tiles_bench            (uses a temporary HOME)

#include "frame_timing.h"
#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/lists/pad_view_items.h"
#include "ui/panels/project_bank_panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace mirra;

namespace
{
using bench::medianMs;

void report (const char* what, double ms)
{
    bench::reportFrame (what, ms, 52);
}
} // namespace

int main()
{
    const auto home = juce::File::createTempFile ("tiles_bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI gui;
    {
        NewProjectAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* main = dynamic_cast<NewProjectAudioProcessorEditor*> (editor.get());
        auto& panel = *main->projectBank;
        auto& grid = panel.padCollection;
        PadInfoMode = 3;
        // The panel's tab area is lower than the editor's half (tabs and connection controls):
        // the grid scrolls.
        panel.setSize (700, 250);
        std::printf ("grid %d x %d, scroll range %d px\n", grid.getWidth(), grid.getHeight(), grid.container.maxScroll);

        for (float scale : { 1.0f, 2.0f })
        {
            juce::Image target (juce::Image::ARGB, (int) (panel.getWidth() * scale), (int) (panel.getHeight() * scale),
                                true);
            auto paint = [&]
            {
                juce::Graphics g (target);
                g.addTransform (juce::AffineTransform::scale (scale));
                panel.paintEntireComponent (g, true);
            };
            paint();
            char what[80];
            std::snprintf (what, sizeof (what), "ten bank tiles, 160 pads with notes, scale %.1f", scale);
            report (what, medianMs (15, paint));

            int direction = 1;
            const double tick = medianMs (15,
                                          [&]
                                          {
                                              // A coast in alternating directions, so it never
                                              // runs against an end.
                                              grid.kinetic = true;
                                              grid.velocity = 30 * direction;
                                              direction = -direction;
                                              grid.timerCallback();
                                              paint();
                                          });
            std::snprintf (what, sizeof (what), "  one kinetic tick with layout and paint, scale %.1f", scale);
            report (what, tick);
            if (grid.container.scrollOffset == 0)
                std::printf ("  (the grid did not move)\n");
        }
        grid.stopTimer();
        editor.reset();
    }
    home.deleteRecursively();
    return 0;
}
