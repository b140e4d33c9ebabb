#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

namespace mirra
{

class CSmplPrm;

// What the project model calls in parts of the system that are built elsewhere: the device command
// client, the project parameter file, the pad sample data, the sample task, the pattern names, the
// sample editor and the cached pad readers. Each is a small interface with a named offline class, which is what runs until
// the owning part installs its own (InstallModelSeam, at start-up before any thread runs). The
// offline instances live in ModelSeamsState on ProgramObjects, so every fresh set of the program's
// objects starts offline. An installed object must outlive its installation.

// The device command client.
class DeviceCommandClient
{
public:
    virtual ~DeviceCommandClient() = default;
    // A pad parameter change (record id, pad index, value).
    virtual void setParam (int id, int pad, int value) = 0;
    // A project parameter change.
    virtual void setParamRaw (int id, int value) = 0;
    // Renames a pad's sample (text cut to 23 bytes).
    virtual void setText (int pad, const juce::String& text) = 0;
    // Selects the current project (accessor's id 132) on the device; the reply's content is unused.
    virtual bool selectProject() = 0;
    // Sets a pad flag on the device (mode 2: chop editing).
    virtual void setPadFlag (int pad, int mode) = 0;
    // Command 253: the device refreshes project n; true when answered.
    virtual bool refreshProject (int project) = 0;
    // Command 158: the device refreshes one pad; true when answered.
    virtual bool refreshPad (int pad) = 0;
    // After a reload's refreshes were all answered: once the answers received so far (the pads'
    // records, queued for the sample task) are applied, the content the reload disowned under
    // `epoch` becomes project's on the device (CSmplPrm::AdoptFilledContent), unless it was
    // replaced meanwhile or another session began. True when that was posted.
    virtual bool adoptAfterAnswers (int project, uint64_t epoch) = 0;
    // Names project n on the device; true when answered.
    virtual bool setProjectName (int project, const juce::String& text) = 0;
    // Sends a record's project parameters, or one of its pad records (the readable settings' load);
    // true when the device answered.
    virtual bool sendProjectParams (const CSmplPrm& record) = 0;
    virtual bool sendPadRecord (const CSmplPrm& record, int pad) = 0;
};

// Offline: a pad change maps the temporary pad and then, outside device mode, goes to the record's
// SetParam; in device mode only the protection check is made ("Protected!"), since nothing can be
// sent. A project change (id 1 with value 16 ignored) goes to SetParam (id, value, 0) outside
// device mode. A rename goes to the sample task. Every other command is not sent and answers false.
class OfflineDeviceCommandClient : public DeviceCommandClient
{
public:
    void setParam (int id, int pad, int value) override;
    void setParamRaw (int id, int value) override;
    void setText (int pad, const juce::String& text) override;
    bool selectProject() override;
    void setPadFlag (int pad, int mode) override;
    bool refreshProject (int) override { return false; }
    bool refreshPad (int) override { return false; }
    bool adoptAfterAnswers (int, uint64_t) override { return false; }
    bool setProjectName (int, const juce::String&) override { return false; }
    bool sendProjectParams (const CSmplPrm&) override { return false; }
    bool sendPadRecord (const CSmplPrm&, int) override { return false; }
};

// The part of a parameter change that needs no device, shared by the offline client and the device
// command client: a pad change maps the temporary pad (pad becomes the real pad), then outside
// device mode goes to the record's SetParam; in device mode a protected parameter shows
// "Protected!". A project change (id 1 with value 16 ignored) goes to SetParam (id, value, 0)
// outside device mode. True when the change is still to be sent to the device.
bool PrepareParamChange (int id, int& pad, int value);
bool PrepareProjectParamChange (int id, int value);

// The project parameter file.
class ProjectFileClient
{
public:
    virtual ~ProjectFileClient() = default;
    // Writes the project parameter file of the current project; true when written.
    virtual bool saveProject (CSmplPrm& record) = 0;
    // The save clock's save: written only when the record's save is still due when the save takes
    // the record (CSmplPrm::ClaimDueSave); true when written. The project file's own form decides
    // and copies the record under one hold of the record lock.
    virtual bool saveProjectIfDue (CSmplPrm& record);
    // The 32-byte name of project n (0..15, -1 = current) as text.
    virtual juce::String projectName (int project) = 0;
    // Empties the cache of other projects' names (a new record is built); raises nothing itself.
    virtual void clearProjectNames() = 0;
};

// Offline: nothing is saved; the current project's name outside device mode, blanks otherwise.
class OfflineProjectFiles : public ProjectFileClient
{
public:
    bool saveProject (CSmplPrm& record) override;
    juce::String projectName (int project) override;
    void clearProjectNames() override;
};

// The pad sample data.
class PadInfoClient
{
public:
    virtual ~PadInfoClient() = default;
    // Clears the pad's PadSampleInfo entry and probes its sample file again; true when usable.
    virtual bool reprobe (int pad) = 0;
    // Stores a pad's playback region in its PadSampleInfo entry (marks it changed when it differs).
    virtual void setRegion (int pad, int start, int end, int loopTop) = 0;
};

// Offline: a reprobe only clears the entry (no file is read); the region is stored.
class OfflinePadInfo : public PadInfoClient
{
public:
    bool reprobe (int pad) override;
    void setRegion (int pad, int start, int end, int loopTop) override;
};

// The sample task's posts.
class SampleTaskClient
{
public:
    virtual ~SampleTaskClient() = default;
    // Posts a parameter change {131, 128, pad} carrying the new sample name.
    virtual void postSampleRename (int pad, const juce::String& name) = 0;
    // Asks the sample task to resynchronise with the current project ({130, 1}).
    virtual void requestResync() = 0;
    // Work on what the sample task owns (the pad stream slots and the pad file cache), from any
    // thread: run on the task after its current job, ahead of the commands queued (at once when
    // called on the task itself; on the caller while no task runs). callOnTask returns once the
    // work ran; postToTask does not wait.
    virtual void callOnTask (std::function<void()> work) = 0;
    virtual void postToTask (std::function<void()> work) = 0;
    // True when the calling thread may touch what the sample task owns: the task's own thread,
    // or any thread while no task owns it (the thread rule that the pad tables check).
    virtual bool ownsTaskData() = 0;
};

// What the offline sample-task client recorded.
struct RecordedSampleTaskPost
{
    int kind;          // 130 command, 131 parameter change
    int code;          // command code or parameter id
    int pad;           // pad index of a parameter change, else 0
    juce::String text; // the carried name of a rename
};

// Offline: each post is recorded (TakeRecordedSampleTaskPosts); nothing runs. Work for the task
// runs on the caller (without a task nothing else owns the pad data).
class OfflineSampleTask : public SampleTaskClient
{
public:
    void postSampleRename (int pad, const juce::String& name) override;
    void requestResync() override;
    void callOnTask (std::function<void()> work) override { work(); }
    void postToTask (std::function<void()> work) override { work(); }
    bool ownsTaskData() override { return true; }

    std::vector<RecordedSampleTaskPost> take();

private:
    std::mutex lock;
    std::vector<RecordedSampleTaskPost> posts;
};

// The pattern names.
class PatternNamesClient
{
public:
    virtual ~PatternNamesClient() = default;
    virtual void readPatternXml() = 0;
    virtual bool isPatternIndexUsed (int index) = 0;
};

// Offline: no list; no index is in use.
class OfflinePatternNames : public PatternNamesClient
{
public:
    void readPatternXml() override {}
    bool isPatternIndexUsed (int) override { return false; }
};

// The sample editor, while one is open.
class SampleEditorClient
{
public:
    virtual ~SampleEditorClient() = default;
    // Refreshes the editor's two derived-pitch knobs (ids 165, 166).
    virtual void refreshDerivedPitchKnobs() = 0;
};

// Offline: no editor is open.
class NoSampleEditor : public SampleEditorClient
{
public:
    void refreshDerivedPitchKnobs() override {}
};

// The cached pad readers of the waveform and the sample editor.
class PadReadersClient
{
public:
    virtual ~PadReadersClient() = default;
    // Closes the readers' files and empties their windows (before a job changes sample files).
    virtual void closeCachedReaders() = 0;
};

// Offline: no reader is cached.
class NoPadReaders : public PadReadersClient
{
public:
    void closeCachedReaders() override {}
};

// The installed parts; never null.
struct ModelSeams
{
    DeviceCommandClient* device = nullptr;
    ProjectFileClient* projectFiles = nullptr;
    PadInfoClient* padInfo = nullptr;
    SampleTaskClient* sampleTask = nullptr;
    PatternNamesClient* patternNames = nullptr;
    SampleEditorClient* sampleEditor = nullptr;
    PadReadersClient* padReaders = nullptr;
};

// The seams' program-wide state, owned by ProgramObjects: the offline parts and the installed set.
struct ModelSeamsState
{
    ModelSeamsState();

    OfflineDeviceCommandClient offlineDevice;
    OfflineProjectFiles offlineProjectFiles;
    OfflinePadInfo offlinePadInfo;
    OfflineSampleTask offlineSampleTask;
    OfflinePatternNames offlinePatternNames;
    NoSampleEditor noSampleEditor;
    NoPadReaders noPadReaders;

    ModelSeams installed;

    JUCE_DECLARE_NON_COPYABLE (ModelSeamsState)
};
ModelSeamsState& ModelSeamsObjects();

// The installed parts. Thread: any (installation happens before the threads run).
const ModelSeams& Seams();
// Installs one part; nullptr puts the offline class back. Thread: message thread, at start-up
// (the editor installs and removes its knob refresh when it opens and closes).
void InstallModelSeam (DeviceCommandClient* part);
void InstallModelSeam (ProjectFileClient* part);
void InstallModelSeam (PadInfoClient* part);
void InstallModelSeam (SampleTaskClient* part);
void InstallModelSeam (PatternNamesClient* part);
void InstallModelSeam (SampleEditorClient* part);
void InstallModelSeam (PadReadersClient* part);

// Takes what the offline sample-task client recorded, in posting order.
std::vector<RecordedSampleTaskPost> TakeRecordedSampleTaskPosts();

} // namespace mirra
