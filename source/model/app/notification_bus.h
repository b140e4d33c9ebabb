#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <cstdint>

namespace mirra
{

// The notification bus: every change of state that the interface has to show travels as a
// CustomMessage on the framework's message loop. Any thread may raise a notification; every
// registered listener receives its own copy later, on the message thread, in posting order.

enum NotificationId : int
{
    NOTIFY_RESULT = 1,
    NOTIFY_LOOK_CHANGED = 2,
    NOTIFY_PARAM_CHANGED = 3,
    NOTIFY_WAVE_DATA_READY = 4,
    NOTIFY_WAVE_RELOAD = 5,
    NOTIFY_WAVE_HIDE = 6,
    NOTIFY_WAVE_SHOW = 7,
    NOTIFY_WAVE_REBUILD = 8,
    NOTIFY_ALERT_TEXT = 9,
    NOTIFY_CHANNEL_PARAM = 10,
    NOTIFY_PAD_DRAG = 11,
    NOTIFY_PATTERN_DRAG = 12,
    NOTIFY_SHOW_POPUP = 37,    // also called EDITOR_SHOW_OVERLAY
    NOTIFY_CLOSE_POPUP = 38,   // also called EDITOR_CLOSE_OVERLAY (posted to the editor)
    NOTIFY_POPUP_EXPIRED = 40, // also called EDITOR_CLOSE_OVERLAY (broadcast by a timed pop-up)
    NOTIFY_CLOSE_POPUPS = 41,
    NOTIFY_PROGRESS_CAPTION = 49,
    NOTIFY_PLAY_STATE = 63,
    NOTIFY_PREVIEW_PLAY = 200,
    NOTIFY_PREVIEW_STOP = 201,
    NOTIFY_PROJECT_CHANGED = 202,
    NOTIFY_WAVE_RESUME = 203,
    NOTIFY_WAVE_HOLD = 204,
    NOTIFY_PORTS_CHANGED = 208,
    NOTIFY_CONNECTION_MODE = 209,
    NOTIFY_CONNECTION_STATE = 210,
    NOTIFY_BANK_VIEW_REFRESH = 211,
    NOTIFY_UNSAVED_CHANGED = 212, // also called NOTIFY_PAD_TABLE_CHANGED
    NOTIFY_CLOSE_DIALOG = 213,
    NOTIFY_SHOW_PROGRESS = 215,
    NOTIFY_CONNECTION_LOST = 216,
    NOTIFY_DEVICE_SELECTION = 217,
    NOTIFY_DEVICE_STATE = 218, // also called NOTIFY_DEVICE_TIMEOUT: the working mode, 0 after a time-out
    NOTIFY_PROJECT_SETTINGS = 219,
    NOTIFY_SUCCESS_POPUP = 220,
    NOTIFY_FIRMWARE_OUTDATED = 221,
    NOTIFY_PROJECT_IMPORT_DONE = 223, // also called NOTIFY_SCREEN_SAVER_ON: the screen saver may run again
    NOTIFY_SAVE_SETTINGS = 224,
    NOTIFY_AUDIO_STREAM = 226,
    NOTIFY_NAMES_CHANGED = 227,
    NOTIFY_EXPORT_LISTS_CHANGED = 228,
    NOTIFY_MIDI_MODE_CHANGED = 229,
};

// True for the ids of the closed NotificationId set.
bool IsNotificationId (int id) noexcept;

// One notification, addressed to one listener. The recipient is held weakly: a listener destroyed
// before delivery receives nothing.
class CustomMessage : public juce::Message
{
public:
    CustomMessage (int id, int intValue, double floatValue, const juce::String& text, int64_t value64,
                   juce::WeakReference<juce::MessageListener> recipient);
    ~CustomMessage() override;

    int id;
    int intValue;
    double floatValue;
    juce::String text;
    int64_t value64;

    // Queues the message on the framework's message loop.
    void postToRecipient();

private:
    void messageCallback() override;

    juce::WeakReference<juce::MessageListener> target;
    bool delivered = false;
};

// While set (value 1), only 216, 218 and 223 are broadcast.
extern std::atomic<uint8_t>& NotifySuppressFlag;

// Thread: any (the registry lock); a listener is added and removed on the message thread by
// convention, since its messages arrive there.
void AddListener (juce::MessageListener* listener);
void RemoveListener (juce::MessageListener* listener);
int ListenerCount();
void ClearListeners();

// Broadcast: one message per registered entry, posted, never called directly. Thread: any; the
// listeners receive the messages on the message thread, in posting order.
void NotifyListeners (int id, int intValue, float floatValue);
// As NotifyListeners; for 216 (connection lost) the suppression flag is cleared first, so it and
// everything after it reach the listeners.
void NotifyListenersClearSuppress (int id, int intValue);
// How long a timed pop-up shows a message that must be read, such as one that names a file and
// what to do about it (the pop-ups' own time is 500 ms).
constexpr int kReadingAlertMs = 3000;
// Broadcast of id 9 carrying the alert text ("Protected!", ...) and, as its int value, how long
// the pop-up shows it in ms (0: the pop-ups' own 500 ms). Suppressed like any other id.
void PostAlertText (const juce::String& text, int showMs = 0);
// One message to one listener; not subject to suppression; nothing when the listener is null.
void PostToListener (juce::MessageListener* listener, int id, int64_t value);

// A pop-up component carried by message 37 belongs to the message until it is delivered. The
// interface registers how such a payload is deleted when the message is dropped undelivered.
using PopupPayloadDeleter = void (*) (int64_t value64);
// Thread: message thread (the interface's start-up).
void SetPopupPayloadDeleter (PopupPayloadDeleter deleter);

// The bus's program-wide state, owned by ProgramObjects. The registry is changed on the message
// thread and read by every thread that broadcasts, so it is guarded by listenerLock.
struct NotificationBusState
{
    std::mutex listenerLock;
    std::vector<juce::WeakReference<juce::MessageListener>> ListenerList;
    std::atomic<PopupPayloadDeleter> popupPayloadDeleter { nullptr };
    std::atomic<uint8_t> NotifySuppressFlag { 0 };
};
NotificationBusState& NotificationBusObjects();

// The registries of pad and pattern view items (RegisterPadViewItem, RegisterPatternViewItem,
// ClearViewLists) hold interface components, so they live with the interface: ui/view_item_registry.h.

} // namespace mirra
