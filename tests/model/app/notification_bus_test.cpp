/*
 * Tests the notification bus, where listeners are registered by pointer and each broadcast is
 * queued as one copy per registry entry, delivered only when the message thread is pumped. The
 * tests cover duplicate registration and removal, never calling a listener synchronously, the
 * suppression flag, order per sending thread, listeners destroyed while still registered, who owns
 * a pop-up payload, and the exact set of accepted ids. Each test gets a fresh registry from its
 * ScopedProgram, and TearDown pumps leftovers so nothing queued reaches the next test.
 */
#include "model/app/notification_bus.h"
#include "program/program_objects.h"
#include "support/message_pump.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mirra;

using testsupport::pumpMessages;
using testsupport::pumpUntil;
using testsupport::RecordingListener;

namespace
{
struct BusTest : ::testing::Test
{
    ScopedProgram program; // an empty registry and a clear suppression flag for each test
    // Delivers messages still queued at the end of a test while its listeners still exist.
    void TearDown() override { pumpMessages (5); }
};
} // namespace

TEST_F (BusTest, EveryRegistrationGetsOneCopyAndRemoveTakesOnlyTheFirst)
{
    // Registering a twice gives it two registry entries, so one broadcast reaches it twice: 2
    // copies for a, 1 for b.
    RecordingListener a, b;
    AddListener (&a);
    AddListener (&b);
    AddListener (&a);

    NotifyListeners (NOTIFY_PARAM_CHANGED, 105, 0.0f);
    pumpMessages (20);
    ASSERT_EQ (a.received.size(), 2u);
    ASSERT_EQ (b.received.size(), 1u);
    // The float passed as 0.0f arrives unchanged, and the text and 64-bit fields a plain broadcast
    // leaves unset are empty and 0.
    EXPECT_EQ (a.received[0].intValue, 105);
    EXPECT_EQ (a.received[0].floatValue, 0.0);
    EXPECT_TRUE (a.received[0].text.isEmpty());
    EXPECT_EQ (a.received[0].value64, 0);
    EXPECT_TRUE (a.received[0].onMessageThread);

    // One removal takes out one of a's two entries, so the count falls from 3 to 2 and a still
    // gets one copy of the next broadcast (2 + 1 = 3).
    RemoveListener (&a);
    EXPECT_EQ (ListenerCount(), 2);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    pumpMessages (20);
    EXPECT_EQ (a.received.size(), 3u);
    EXPECT_EQ (b.received.size(), 2u);

    // This removal takes a's last entry, so only b counts the next broadcast.
    RemoveListener (&a);
    RemoveListener (&a); // no entry left: nothing happens
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    pumpMessages (20);
    EXPECT_EQ (a.received.size(), 3u);
    EXPECT_EQ (b.received.size(), 3u);
}

TEST_F (BusTest, NeverCallsAListenerSynchronously)
{
    RecordingListener a;
    AddListener (&a);
    NotifyListeners (NOTIFY_RESULT, -128, 0.0f);
    PostAlertText ("Protected!");
    PostToListener (&a, NOTIFY_CLOSE_POPUP, 0);
    // Before the pump nothing has arrived, though all three calls have returned, so even the
    // direct post to a is queued.
    EXPECT_TRUE (a.received.empty());
    pumpMessages (20);
    // Messages arrive in posting order, so the three ids line up with the broadcast, the alert
    // text and the direct post.
    ASSERT_EQ (a.ids(), (std::vector<int> { 1, 9, 38 }));
    EXPECT_EQ (a.received[0].intValue, -128);
    EXPECT_EQ (a.received[1].text, "Protected!");
}

TEST_F (BusTest, SuppressionLetsOnlyLinkAndDeviceStateThrough)
{
    RecordingListener a;
    AddListener (&a);
    // With the flag at 1, only 216, 218 and 223 of the eight broadcast ids get through; the alert
    // text is dropped, but the direct post (38) is still delivered.
    NotifySuppressFlag = 1;
    for (int id : { 1, 2, 3, 203, 216, 218, 223, 228 })
        NotifyListeners (id, 0, 0.0f);
    PostAlertText ("Protected!");
    PostToListener (&a, NOTIFY_CLOSE_POPUP, 0);
    pumpMessages (20);
    EXPECT_EQ (a.ids(), (std::vector<int> { 216, 218, 223, 38 }));

    // Only the value 1 counts as set.
    NotifySuppressFlag = 2;
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    pumpMessages (20);
    EXPECT_EQ (a.ids().back(), 2);
}

TEST_F (BusTest, PostsFromOneWorkerArriveInOrder)
{
    RecordingListener a;
    AddListener (&a);
    // All 200 posts come from a single thread and are queued before the join; the pump must then
    // deliver them in the order sent, each on the message thread.
    std::thread worker (
        []
        {
            for (int i = 0; i < 200; ++i)
                NotifyListeners (NOTIFY_PARAM_CHANGED, i, 0.0f);
        });
    worker.join();
    ASSERT_TRUE (pumpUntil ([&] { return a.received.size() == 200; }));
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ (a.received[(size_t) i].intValue, i);
        EXPECT_TRUE (a.received[(size_t) i].onMessageThread);
    }
}

TEST_F (BusTest, ListenerDestroyedWithoutRemovalReceivesNothing)
{
    RecordingListener survivor;
    {
        auto doomed = std::make_unique<RecordingListener>();
        AddListener (doomed.get());
        AddListener (&survivor);
        // This broadcast is queued with a copy for the doomed listener, which is destroyed before
        // the pump; only the survivor records anything (2, then 3).
        NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f); // queued for the doomed one too
    }
    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
    pumpMessages (20);
    EXPECT_EQ (survivor.ids(), (std::vector<int> { 2, 3 }));
    EXPECT_EQ (ListenerCount(), 2); // the stale entry stays until the registry is cleared
}

namespace
{
// Counts payload deletions, and the atomic counter is reset by each test that installs the deleter
// before it posts.
std::atomic<int> deletedPayloads { 0 };
int64_t lastDeleted = 0;
void countingDeleter (int64_t value)
{
    lastDeleted = value;
    ++deletedPayloads;
}
} // namespace

// Nothing registered: the broadcast and the alert reach no one, and the pop-up with a null
// recipient is never queued.
TEST_F (BusTest, NoListenerAndNullRecipientSendNothing)
{
    SetPopupPayloadDeleter (&countingDeleter);
    deletedPayloads = 0;
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    PostAlertText ("x");
    // A pop-up for nobody: no message is made, so none is dropped undelivered and the payload
    // stays the caller's (the deleter is not called).
    PostToListener (nullptr, NOTIFY_SHOW_POPUP, 0x1234);

    // A listener registered now gets only what is sent after it: nothing sent above is waiting
    // for whoever listens at delivery.
    RecordingListener late;
    AddListener (&late);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 7, 0.0f);
    // Waits for the first delivery, then pumps more so any broadcast wrongly held back would also
    // arrive before the check that only one id came.
    ASSERT_TRUE (pumpUntil ([&] { return ! late.received.empty(); }));
    pumpMessages (10);
    EXPECT_EQ (late.ids(), (std::vector<int> { NOTIFY_PARAM_CHANGED }));
    EXPECT_EQ (deletedPayloads.load(), 0);
}

TEST_F (BusTest, UndeliveredPopupPayloadIsDeletedDeliveredOneIsNot)
{
    SetPopupPayloadDeleter (&countingDeleter);
    deletedPayloads = 0;

    RecordingListener editor;
    // A pop-up delivered to a live listener hands its payload over: the deleter is not called.
    PostToListener (&editor, NOTIFY_SHOW_POPUP, 0x1234);
    pumpMessages (20);
    ASSERT_EQ (editor.ids(), (std::vector<int> { 37 }));
    EXPECT_EQ (editor.received[0].value64, 0x1234);
    EXPECT_EQ (deletedPayloads.load(), 0);

    {
        auto gone = std::make_unique<RecordingListener>();
        // The recipient is destroyed before the pump, so the message is dropped and its payload
        // goes to the deleter exactly once, with the value posted.
        PostToListener (gone.get(), NOTIFY_SHOW_POPUP, 0x5678);
    }
    pumpMessages (20);
    EXPECT_EQ (deletedPayloads.load(), 1);
    EXPECT_EQ (lastDeleted, 0x5678);
}

TEST (NotificationIdTable, HoldsExactlyTheClosedSet)
{
    std::vector<int> ids;
    // Scans -5..299 and demands the exact list, so adding or removing any id in that range fails
    // the test.
    for (int id = -5; id < 300; ++id)
        if (IsNotificationId (id))
            ids.push_back (id);
    const std::vector<int> expected { 1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  37,  38,
                                      40,  41,  49,  63,  200, 201, 202, 203, 204, 208, 209, 210, 211, 212,
                                      213, 215, 216, 217, 218, 219, 220, 221, 223, 224, 226, 227, 228, 229 };
    EXPECT_EQ (ids, expected);
}

// Several threads broadcast while the message thread registers and unregisters listeners. Run
// under ThreadSanitizer, this shows the registry is safe for both change and broadcast.
TEST_F (BusTest, BroadcastsFromThreadsWhileListenersComeAndGo)
{
    RecordingListener steady;
    AddListener (&steady);
    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    constexpr int perThread = 300;
    // Four senders each post 300 values coded as t * 1000 + i, so the receiver can recover sender
    // t and step i while i stays below 1000.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back (
            [&stop, t]
            {
                for (int i = 0; i < perThread && ! stop; ++i)
                    NotifyListeners (NOTIFY_PARAM_CHANGED, t * 1000 + i, 0.0f);
            });

    // Meanwhile the message thread adds 200 listeners, pumps, and removes only the even-numbered
    // ones; the odd ones are destroyed while still registered.
    for (int round = 0; round < 200; ++round)
    {
        auto transient = std::make_unique<RecordingListener>();
        AddListener (transient.get());
        pumpMessages (0);
        if (round % 2 == 0)
            RemoveListener (transient.get());
    }
    for (auto& s : senders)
        s.join();

    // The steady listener must get all 4 × 300 = 1200 messages.
    ASSERT_TRUE (pumpUntil ([&] { return steady.received.size() == 4 * perThread; }, 20000));
    // Per-thread order is kept for the steady listener.
    std::vector<int> lastPerThread (4, -1);
    for (auto& r : steady.received)
    {
        // Within each sender the step numbers must strictly rise, though messages from different
        // senders may interleave.
        const int t = r.intValue / 1000, i = r.intValue % 1000;
        EXPECT_GT (i, lastPerThread[(size_t) t]);
        lastPerThread[(size_t) t] = i;
    }
}
