#pragma once

namespace mirra
{

// The framework's own message thread of a plug-in: the framework's plug-in wrapper on Linux runs
// the plug-in's messages on a thread of its own ("JUCE Plugin Message Thread") while the host runs
// no message loop for it. Stops that thread after the message it runs, waits for it to end, and
// makes the calling thread the message thread; posted messages then stay unrun. Call it only while
// a plug-in instance of the wrapper is alive (the wrapper shares the thread between its objects;
// with none, asking for it would start one). Returns false when the framework runs no such thread
// (elsewhere than Linux; a host that runs the plug-in's loop itself). Thread: any but the message
// thread.
bool StopPluginMessageThread (int reportAfterMs);

} // namespace mirra
