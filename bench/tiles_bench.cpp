// Times the ten bank tiles of the project panel (160 pad tiles showing their note and channel
// texts, info mode 3) painted at the panel's size, and kinetic-scroll ticks of their grid with the
// layout and the paint that follow, at scale 1.0 and 2.0. Goal for each: one 60 Hz frame
// (16.7 ms). Figures are the median of the runs.
//
// At the editor's size the grid shows both rows of bank tiles and cannot scroll, so the benchmark
// makes it lower than its two rows (as a smaller tab area would): then it scrolls, and each tick
// is checked to have moved the tiles. The pixels scrolled are printed with the figures.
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
        SharedTiles().PadInfoMode = 3;
        panel.setSize (700, 400);
        const int fullHeight = grid.getHeight();
        // One row and a half of bank tiles: the grid scrolls by the rest.
        grid.setSize (grid.getWidth(), 230);
        std::printf ("grid %d x %d (laid out %d px high), %d bank tiles in %d rows, scroll range %d px\n",
                     grid.getWidth(), grid.getHeight(), fullHeight, grid.container.getNumItems(),
                     grid.container.rowCount(), grid.container.maxScroll);
        if (grid.container.maxScroll < 60)
        {
            std::printf ("the grid cannot scroll: nothing to measure\n");
            return 1;
        }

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

            // Coasting from the middle of the range, in alternating directions, so that no tick
            // runs against an end; every tick must move the grid.
            grid.scrollBy (grid.container.maxScroll / 2 - grid.container.scrollOffset);
            int direction = 1, ticks = 0, moved = 0;
            long long pixels = 0;
            const double tick = medianMs (15,
                                          [&]
                                          {
                                              const int before = grid.container.scrollOffset;
                                              grid.kinetic = true;
                                              grid.velocity = 30 * direction;
                                              direction = -direction;
                                              grid.timerCallback();
                                              paint();
                                              const int step = std::abs (grid.container.scrollOffset - before);
                                              ++ticks;
                                              moved += step > 0 ? 1 : 0;
                                              pixels += step;
                                          });
            std::snprintf (what, sizeof (what), "  one kinetic tick with layout and paint, scale %.1f", scale);
            report (what, tick);
            std::printf ("  %d ticks, %d moved the grid, %lld px scrolled in all (%.1f px a tick)\n", ticks, moved,
                         pixels, ticks > 0 ? (double) pixels / ticks : 0.0);
            if (moved != ticks)
            {
                std::printf ("  a tick did not move the grid: the figure is not a scroll\n");
                return 1;
            }
        }
        grid.stopTimer();
        editor.reset();
    }
    home.deleteRecursively();
    return 0;
}
