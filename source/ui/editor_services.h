#pragma once

#include <juce_core/juce_core.h>

namespace mirra
{
// What the main editor needs of parts that other work builds (the device link's port list and
// working mode, the device commands of the preview, the processor's local preview). The device
// link's operations call the connection manager and the command client (offline they answer as
// offline: no ports, mode 0, nothing sent); the local preview's defaults are the offline
// behaviour until the processor installs its own object with SetEditorServices.
class EditorServices
{
public:
    virtual ~EditorServices() = default;

    // ---- device link ----
    virtual juce::StringArray devicePortList();
    virtual int deviceWorkingMode();
    // Stores the working mode the device reported (the link's selected device).
    virtual void setDeviceWorkingMode (int mode);
    // Makes the next port scan report the port list even when it did not change.
    virtual void setPortListForceNotify();
    // The project number of the device's last state reply.
    virtual int deviceProjectNumber();
    // The bank and pad of the device's last selection report.
    virtual int deviceReportedBank();
    virtual int deviceReportedPad();
    // Takes the bank and pad that the device reported as the current ones: written into the project
    // record only, since the device has them already (a parameter command would echo its own
    // selection back to it).
    virtual void adoptReportedSelection (int bank, int pad);
    // The device plays the pad (chop segment, or -1 for the sample start).
    virtual void devSelectPad (int pad, int chop);
    virtual void devSetPadFlag (int pad, int flag);

    // ---- local preview (processor) ----
    virtual void previewPadFile (const juce::String& path, int chop) {}
    virtual void releasePreview() {}
    virtual bool isLocalPreviewPlaying() { return false; }
    // -1 without a local audio source.
    virtual int playPositionSamples() { return -1; }
    // The audio-stream flag: 1 while the device's audio streams into the host.
    virtual int audioStreamState() { return 0; }
};

EditorServices& GetEditorServices();
// nullptr goes back to the offline services.
void SetEditorServices (EditorServices* services);

// The installed services and the offline ones (the program's, in InterfaceObjects).
struct EditorServicesSeat
{
    EditorServices* installed = nullptr;
    EditorServices offline;
};
EditorServicesSeat& EditorServicesObject();
} // namespace mirra
