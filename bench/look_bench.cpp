// The background picture as the program shows it: two 4000 x 3000 JPEG photographs in the user's
// backgrounds folder, selected in turn through the application settings the processor reads (as
// the settings panel and the slide show do), with the main editor open. For each change:
//   message-thread stall  the longest the message thread was busy in one go from the change until
//                         the new picture is shown (the apply itself included);
//   shown after           from the change until the look holds the new picture;
//   first paint           the editor's first full paint after the picture arrived, at scale 1.0
//                         and 2.0 (the editor painted at that scale before the change), and in
//                         how many of them the editor took its background layers drawn with the
//                         new picture on the loader's thread.
// Then the steady paint, the paint after a background setting changed (upper band opacity) and one
// look apply during the idle fade. Goal for the stall and each paint: one 60 Hz frame (16.7 ms),
// judged on the median wall time; paints also show the thread's CPU time (median / worst), which
// a busy machine does not stretch. The size of the picture the look really holds is printed.
//
//   look_bench [CHANGES]      (default 6 changes per scale; uses a temporary HOME)

#include "frame_timing.h"
#include "model/app/backgrounds.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/look/look_and_feel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace juce
{
// The framework's own dispatch step (its Linux message queue): the benchmark delivers messages one
// at a time to time each.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace mirra;

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A photograph-like picture: a gradient under thousands of translucent shapes (a JPEG of it is
// several megabytes, as a camera's would be).
void writeJpeg (const juce::File& file, juce::Colour from, juce::Colour to, int seed)
{
    juce::Image picture (juce::Image::RGB, 4000, 3000, false);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (from, 0, 0, to, 4000, 3000, false));
        g.fillAll();
        juce::Random random (seed);
        for (int i = 0; i < 3000; ++i)
        {
            g.setColour (juce::Colour (random.nextInt()).withAlpha (0.5f));
            g.fillEllipse ((float) random.nextInt (4000), (float) random.nextInt (3000), 60.0f, 40.0f);
        }
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    jpeg.writeImageToStream (picture, out);
}

struct Change
{
    double stallMs = 0;  // longest single stretch of message-thread work
    double applyMs = 0;  // the selection with its apply
    double shownMs = -1; // until the new picture was held by the look (-1: never)
};

// Selects picture index through the application core and runs the message loop until the look
// holds a picture other than the one before. The benchmark keeps no reference to the old picture
// (the program keeps none either): it would decide on which thread that picture's memory is freed.
Change changePicture (int index)
{
    Change c;
    auto* look = GlobalLookAndFeel();
    const auto before = look->getBackgroundGeneration();
    const double t0 = nowMs();
    BackgroundsObject().SetBackgroundIndex (index);
    c.applyMs = nowMs() - t0;
    c.stallMs = c.applyMs;
    // One message delivered per step, each timed; with none waiting the loop sleeps 1 ms.
    auto deliverOne = [&c]
    {
        const double s = nowMs();
        const bool delivered = juce::dispatchNextMessageOnSystemQueue (true);
        c.stallMs = std::max (c.stallMs, nowMs() - s);
        if (! delivered)
            juce::Thread::sleep (1);
        return delivered;
    };
    while (nowMs() - t0 < 20000.0)
    {
        if (look->getBackgroundImage().isValid() && look->getBackgroundGeneration() != before)
        {
            c.shownMs = nowMs() - t0;
            break;
        }
        deliverOne();
    }
    // Whatever the change posted (the look's announcement, repaints) is delivered too.
    while (deliverOne())
    {
    }
    return c;
}

// The calling thread's CPU time: on a busy machine the wall time also counts the time the thread
// waited for a core, so both are printed.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1e6;
}

std::vector<double> cpuTimes;

double paintOnce (juce::Component& editor, float scale)
{
    juce::Image target (juce::Image::ARGB, (int) (700 * scale), (int) (800 * scale), true);
    const double t0 = nowMs(), c0 = threadCpuMs();
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, true);
    }
    cpuTimes.push_back (threadCpuMs() - c0);
    return nowMs() - t0;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
double maximum (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
}

// Wall time (median, worst) and, where measured, the thread's CPU time of the same runs.
void reportPair (const char* what, const std::vector<double>& v, const std::vector<double>& cpu = {})
{
    std::printf ("%-56s median %7.2f ms, worst %7.2f ms", what, median (v), maximum (v));
    if (! cpu.empty())
        std::printf (" (CPU %6.2f / %6.2f)", median (cpu), maximum (cpu));
    std::printf ("  %s\n", median (v) <= 16.7 ? "(within a 60 Hz frame)" : "(SLOWER than a 60 Hz frame)");
}
} // namespace

int main (int argc, char** argv)
{
    const int changes = argc > 1 ? std::max (2, std::atoi (argv[1])) : 6;
    const auto home = juce::File::createTempFile ("look_bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI gui;
    {
        // The processor installs the application core's settings as the look's source and reads
        // settings.xml; the pictures are chosen through those settings from here on.
        NewProjectAudioProcessor processor;
        const juce::File folder (juce::String (Backgrounds::Folder()));
        writeJpeg (folder.getChildFile ("photo_a.jpg"), juce::Colours::darkblue, juce::Colours::orange, 7);
        writeJpeg (folder.getChildFile ("photo_b.jpg"), juce::Colours::darkgreen, juce::Colours::pink, 11);
        std::printf ("pictures: %s (%.1f MB), %s (%.1f MB)\n", "photo_a.jpg",
                     (double) folder.getChildFile ("photo_a.jpg").getSize() / 1e6, "photo_b.jpg",
                     (double) folder.getChildFile ("photo_b.jpg").getSize() / 1e6);
        auto& settings = AppSettingsObject();
        settings.useBack = 1;
        settings.stretch = 3;
        BackgroundsObject().ListBackgroundImages();

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* look = GlobalLookAndFeel();
        if (look == nullptr || BackgroundsObject().BackgroundList.size() != 2)
        {
            std::printf ("no look or no pictures listed\n");
            return 1;
        }

        int next = 0;
        for (float scale : { 1.0f, 2.0f })
        {
            std::vector<double> stall, apply, shown, first, firstCpu;
            int width = 0, height = 0, layersTaken = 0;
            for (int i = 0; i < changes; ++i)
            {
                paintOnce (*editor, scale); // the editor draws at this scale before the change
                cpuTimes.clear();
                const auto c = changePicture (next);
                next = 1 - next;
                if (c.shownMs < 0)
                {
                    std::printf ("the picture was not shown within 20 s\n");
                    return 1;
                }
                width = look->getBackgroundImage().getWidth();
                height = look->getBackgroundImage().getHeight();
                stall.push_back (c.stallMs);
                apply.push_back (c.applyMs);
                shown.push_back (c.shownMs);
                const bool layersReady = look->hasBackgroundLayers();
                first.push_back (paintOnce (*editor, scale));
                layersTaken += layersReady && ! look->hasBackgroundLayers() ? 1 : 0;
                firstCpu.push_back (cpuTimes.back());
            }
            std::printf ("\nscale %.1f: %d picture changes, picture held by the look %d x %d, editor %d x %d px\n",
                         scale, changes, width, height, (int) (700 * scale), (int) (800 * scale));
            reportPair ("  message-thread stall of a picture change", stall);
            std::printf ("%-56s median %7.2f ms\n", "  of it the selection with its apply", median (apply));
            std::printf ("%-56s median %7.2f ms, worst %7.2f ms\n", "  new picture shown after", median (shown),
                         maximum (shown));
            char what[80];
            std::snprintf (what, sizeof (what), "  first editor paint after it, scale %.1f", scale);
            reportPair (what, first, firstCpu);
            std::printf ("%-56s %d of %d\n", "  of them with the layers drawn on the loader's thread", layersTaken,
                         changes);

            std::vector<double> steady, changed;
            cpuTimes.clear();
            for (int i = 0; i < 9; ++i)
                steady.push_back (paintOnce (*editor, scale));
            const auto steadyCpu = cpuTimes;
            cpuTimes.clear();
            for (int i = 0; i < 9; ++i)
            {
                // A background setting changes: the mask is drawn again over the placed picture.
                settings.opacityBackTop = settings.opacityBackTop == 5.0f ? 4.0f : 5.0f;
                changed.push_back (paintOnce (*editor, scale));
            }
            std::snprintf (what, sizeof (what), "  full editor paint, scale %.1f", scale);
            reportPair (what, steady, steadyCpu);
            std::snprintf (what, sizeof (what), "  paint after a background setting changed, scale %.1f", scale);
            reportPair (what, changed, cpuTimes);
        }

        std::vector<double> fade;
        for (int i = 1; i <= 30; ++i)
        {
            ServerAppObject().IdleFadeLevel = i;
            const double t0 = nowMs();
            ApplyLookAndFeelScheme (settings.GetColorScheme());
            fade.push_back (nowMs() - t0);
        }
        ServerAppObject().IdleFadeLevel = 0;
        std::printf ("\n");
        reportPair ("look apply during the idle fade (picture unchanged)", fade);
        editor.reset();
    }
    home.deleteRecursively();
    return 0;
}
