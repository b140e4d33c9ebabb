// The framework's plug-in message thread is declared in its plug-in client module, beside the X
// window system it opens; its wrappers include the X headers for it, as this file does.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "processor/plugin_message_thread.h"

#include "link/kernel/task_kernel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

namespace mirra
{

bool StopPluginMessageThread (int reportAfterMs)
{
#if JUCE_LINUX || JUCE_BSD
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    // The wrapper's own shared instance (one per module: the same shared pointer type).
    juce::SharedResourcePointer<juce::MessageThread> frameworkThread;
    if (! frameworkThread->isRunning())
        return false;
    StopThreadWithoutKill (*frameworkThread, reportAfterMs);
    mm->setCurrentThreadAsMessageThread();
    return true;
#else
    juce::ignoreUnused (reportAfterMs);
    return false;
#endif
}

} // namespace mirra
