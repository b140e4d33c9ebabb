// Another program's end of a file drag: a small window at the given place that, once the mouse
// button is pressed on it, starts an external drag of the given files through the framework's
// own X11 drag-and-drop source code. The pointer is then moved and released by xdotool.
// Exits 0 when the drag ended, 2 when no drag started within the time limit.
//
//   drop_source X Y FILE...
#include "support/x_error_handler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
int exitCode = 2;

struct Source : juce::Component, juce::Timer
{
    explicit Source (juce::StringArray filesIn) : files (std::move (filesIn)) { startTimer (30000); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
    void mouseDown (const juce::MouseEvent&) override
    {
        if (started)
            return;
        started = juce::DragAndDropContainer::performExternalDragDropOfFiles (
            files, false, this,
            []
            {
                exitCode = 0;
                std::puts ("drop_source: drag ended");
                std::fflush (stdout);
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        std::printf ("drop_source: drag %s\n", started ? "started" : "refused");
        std::fflush (stdout);
    }
    void timerCallback() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
    juce::StringArray files;
    bool started = false;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: drop_source X Y FILE...\n");
        return 1;
    }
    // Under a bare Xvfb the drag source's set-up meets protocol errors a desktop never shows.
    mirra::testsupport::installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray files;
    for (int i = 3; i < argc; ++i)
        files.add (argv[i]);
    {
        Source source (files);
        source.setName ("drop_source");
        source.setBounds (std::atoi (argv[1]), std::atoi (argv[2]), 60, 60);
        source.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        source.setVisible (true);
        std::puts ("drop_source: ready");
        std::fflush (stdout);
        juce::MessageManager::getInstance()->runDispatchLoop();
        source.removeFromDesktop();
    }
    return exitCode;
}
