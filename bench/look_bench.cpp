// Times one look apply with a 4000 x 3000 JPEG background (the idle fade applies the look once a
// second for 30 s, so the apply must fit a frame), and one full paint of the main editor at scale
// 1.0 and 2.0. Goal for each: one 60 Hz frame (16.7 ms). Figures are the median of the runs.
//
//   look_bench            (uses a temporary HOME)

#include "frame_timing.h"
#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/look/look_and_feel.h"
#include "model/app/server_app.h"
#include "ui/look/look_settings.h"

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
    bench::reportFrame (what, ms, 44);
}
} // namespace

int main()
{
    const auto home = juce::File::createTempFile ("look_bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI gui;

    // A 4000 x 3000 picture with detail in it, as a photograph would have.
    {
        juce::Image picture (juce::Image::RGB, 4000, 3000, false);
        juce::Graphics g (picture);
        g.setGradientFill (
            juce::ColourGradient (juce::Colours::darkblue, 0, 0, juce::Colours::orange, 4000, 3000, false));
        g.fillAll();
        juce::Random random (7);
        for (int i = 0; i < 3000; ++i)
        {
            g.setColour (juce::Colour (random.nextInt()).withAlpha (0.5f));
            g.fillEllipse ((float) random.nextInt (4000), (float) random.nextInt (3000), 60.0f, 40.0f);
        }
        const auto file = OfflineLookSettings::backgroundsFolder().getChildFile ("large.jpg");
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        jpeg.writeImageToStream (picture, out);
    }
    auto& settings = OfflineLookSettingsInstance();
    settings.settings.background = 0;
    settings.settings.useBack = true;

    {
        NewProjectAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

        // A changed file is decoded again at the next apply.
        const auto file = OfflineLookSettings::backgroundsFolder().getChildFile ("large.jpg");
        int touch = 0;
        report ("apply after the picture file changed",
                medianMs (5,
                          [&]
                          {
                              file.setLastModificationTime (juce::Time::getCurrentTime()
                                                            + juce::RelativeTime::seconds (++touch));
                              ApplyLookAndFeelScheme (0);
                          }));
        int fade = 0;
        report ("apply during the idle fade (picture unchanged)",
                medianMs (31,
                          [&]
                          {
                              ServerAppObject().IdleFadeLevel = ++fade % 31;
                              ApplyLookAndFeelScheme (0);
                          }));
        ServerAppObject().IdleFadeLevel = 0;
        ApplyLookAndFeelScheme (0);

        for (float scale : { 1.0f, 2.0f })
        {
            juce::Image target (juce::Image::ARGB, (int) (700 * scale), (int) (800 * scale), true);
            {
                juce::Graphics g (target); // the first paint at a scale places the picture once
                g.addTransform (juce::AffineTransform::scale (scale));
                editor->paintEntireComponent (g, true);
            }
            const double ms = medianMs (15,
                                        [&]
                                        {
                                            juce::Graphics g (target);
                                            g.addTransform (juce::AffineTransform::scale (scale));
                                            editor->paintEntireComponent (g, true);
                                        });
            char what[64];
            std::snprintf (what, sizeof (what), "full editor paint at scale %.1f", scale);
            report (what, ms);
            // A paint after a background setting changed draws the picture and the mask again.
            const double changed = medianMs (9,
                                             [&]
                                             {
                                                 settings.settings.opacityBackTop =
                                                     settings.settings.opacityBackTop == 5.0f ? 4.0f : 5.0f;
                                                 juce::Graphics g (target);
                                                 g.addTransform (juce::AffineTransform::scale (scale));
                                                 editor->paintEntireComponent (g, true);
                                             });
            std::snprintf (what, sizeof (what), "  the same after a background change");
            report (what, changed);
        }
        editor.reset();
    }
    home.deleteRecursively();
    return 0;
}
