/*
 * Implements the clear, set and wait steps of the reply flags over the single ReplyStore. A sender
 * clears or arms its flag, sends, then waits, while a handler sets the flag through ReplySet or
 * ReplyAnswerGeneral. Waits count down in 1-ms steps and mark themselves running so that a
 * progress report can reload their count. ReplyEndBound cuts them short once the program's end has
 * begun.
 */
#include "link/device/reply_store.h"

#include "link/device/link_flags.h"
#include "link/ipc/ipc_tasks.h"
#include "link/kernel/task_kernel.h"

#include <algorithm>
#include <iterator>

namespace mirra
{

namespace
{
bool validFlag (int flag)
{
    return flag >= 0 && flag < kReplyFlagCount;
}

// Marks a wait as running for its lifetime.
struct RunningWait
{
    // The running mark lasts for the wait's whole lifetime, early returns included, so
    // ReplyProgressReload only reloads a countdown that a running wait will read.
    explicit RunningWait (int f) : flag (f) { Replies().waitRunning[flag] = true; }
    ~RunningWait() { Replies().waitRunning[flag] = false; }
    int flag;
};
} // namespace

ReplyLockGuard::ReplyLockGuard()
{
    ReplyLockEnter();
}
ReplyLockGuard::~ReplyLockGuard()
{
    ReplyLockLeave();
}

ReplyCommandLock::ReplyCommandLock (int f) : flag (f)
{
    jassert (! OnDeviceEventThread()); // no command is sent and awaited on "QmxIpcIn"
    Replies().commandLock[flag].lock();
}
ReplyCommandLock::~ReplyCommandLock()
{
    Replies().commandLock[flag].unlock();
}

bool OnDeviceEventThread()
{
    return juce::Thread::getCurrentThread() == &GetIpcIn();
}

//==============================================================================
namespace
{
// The events that set the general flag but answer no command: the device sends them on its own,
// whenever its state changes. (Its other unasked events, progress, result codes, refresh requests,
// project and status records, set no general flag.)
bool sentUnasked (int code)
{
    static constexpr int kUnasked[] = { IPC_EVT_LINK_UP,    IPC_EVT_LINK_DOWN,        IPC_EVT_PROJECT_NUMBER,
                                        IPC_EVT_PAD_RECORD, IPC_EVT_PATTERNS_CHANGED, IPC_EVT_PROJECT_NAME_CHANGED };
    return std::find (std::begin (kUnasked), std::end (kUnasked), code) != std::end (kUnasked);
}

bool acknowledges (const GeneralEvent& e)
{
    return ! sentUnasked (e.code);
}
} // namespace

GeneralAnswer GeneralAnswer::Ack()
{
    GeneralAnswer a;
    a.acks = true;
    return a;
}

GeneralAnswer GeneralAnswer::Events (std::initializer_list<int> events)
{
    GeneralAnswer a;
    return a.orEvents (events);
}

GeneralAnswer& GeneralAnswer::orEvents (std::initializer_list<int> events)
{
    // Codes outside the bitset's 128 bits are skipped, because bitset::set would throw on them.
    for (int code : events)
        if (code >= 0 && code < (int) codes.size())
            codes.set ((size_t) code);
    return *this;
}

bool GeneralAnswer::matches (const GeneralEvent& e) const
{
    // An acknowledgement answer takes any event the device did not send on its own: with acks set,
    // event 29 matches, but event 30 (a pushed pad record) matches only if it is listed in codes.
    if (acks && acknowledges (e))
        return true;
    return e.code >= 0 && e.code < (int) codes.size() && codes.test ((size_t) e.code);
}

//==============================================================================
void ReplyClear (int flag)
{
    if (! validFlag (flag))
        return;
    const ReplyLockGuard guard;
    Replies().replyFlag[flag] = 0;
}
void ReplyClearGeneral()
{
    ReplyClear (kFlagGeneral);
}
void ReplyClearFlag1()
{
    ReplyClear (1);
}
void ReplyClearFlag2()
{
    ReplyClear (2);
}
void ReplyClearFlag3()
{
    ReplyClear (3);
}
void ReplyClearFlag4()
{
    ReplyClear (4);
}
void ReplyClearFlag5()
{
    ReplyClear (5);
}

void ReplyClearGeneralFor (const GeneralAnswer& answer)
{
    auto& s = Replies();
    const ReplyLockGuard guard;
    // The answer, the arming and the clear are set in one hold of the reply lock, so a handler's
    // ReplyAnswerGeneral never sees the new answer paired with the old flag.
    s.generalAnswer = answer;
    s.generalArmed = true;
    s.replyFlag[kFlagGeneral] = 0;
}

void ReplyDisarmGeneral()
{
    const ReplyLockGuard guard;
    Replies().generalArmed = false;
}

void ReplyAnswerGeneral (const GeneralEvent& event)
{
    auto& s = Replies();
    const ReplyLockGuard guard;
    // When the flag is unarmed, every general event sets it; when it is armed, only the awaited
    // events do, so another command's answer cannot end this wait.
    if (! s.generalArmed || s.generalAnswer.matches (event))
        s.replyFlag[kFlagGeneral] = 1;
}

void ReplySet (int flag)
{
    if (validFlag (flag))
        Replies().replyFlag[flag] = 1;
}

bool ReplyIsSet (int flag)
{
    return validFlag (flag) && Replies().replyFlag[flag].load() != 0;
}

//==============================================================================
void ReplyEndWaits()
{
    Replies().waitsEnding = true;
}

void ReplyAllowWaits()
{
    auto& s = Replies();
    s.waitsEnding = false;
    s.silentAtEnd = false;
}

bool ReplyEndBound::over()
{
    auto& s = Replies();
    // Outside the program's end this only counts the step. During the end, a wait gets
    // kReplyEndSteps more steps; the first wait to use them up marks the device silent, and after
    // that every wait ends on its first ask.
    if (s.waitsEnding.load())
    {
        if (s.silentAtEnd.load())
            return true;
        if (++steps > kReplyEndSteps)
        {
            s.silentAtEnd = true;
            return true;
        }
    }
    ++s.stepsWaited;
    return false;
}

//==============================================================================
bool ReplyWaitGeneral (int budget)
{
    jassert (! OnDeviceEventThread());
    auto& s = Replies();
    const RunningWait running (kFlagGeneral);
    ReplyEndBound end;
    ReplyLockEnter();
    s.replyCountdown[kFlagGeneral] = budget;
    for (;;)
    {
        if (s.replyFlag[kFlagGeneral].load() != 0)
        {
            ReplyLockLeave();
            return true;
        }
        if (end.over())
        {
            s.replyFlag[kFlagGeneral] = 1;
            ReplyLockLeave();
            return false;
        }
        ReplyLockLeave();
        TaskDelay (1);
        ReplyLockEnter();
        // fetch_sub returns the value before the decrement: with a budget of 2, counts 2 and 1
        // pass and 0 fails, so the wait lasts two counts of two delays each.
        const int32_t count = s.replyCountdown[kFlagGeneral].fetch_sub (1);
        if (count < 1)
        {
            s.replyFlag[kFlagGeneral] = 1;
            ReplyLockLeave();
            return false;
        }
        // This second delay runs while the reply lock is held, so a handler that needs the lock
        // waits until it is over.
        TaskDelay (1);
    }
}

bool ReplyWaitFlag (int flag, int budget)
{
    jassert (! OnDeviceEventThread());
    if (! validFlag (flag) || flag == kFlagGeneral)
        return ReplyWaitGeneral (budget);
    auto& s = Replies();
    const RunningWait running (flag);
    ReplyEndBound end;
    int32_t count = budget;
    while (s.replyFlag[flag].load() == 0)
    {
        if (flag == kFlagExport && ! IsDeviceMode())
            return false;
        // The next count is stored before the check so that ReplyProgressReload can overwrite it,
        // and the load after the delay picks up such a reload; with budget 3 and no reload, the
        // wait ends after three delays.
        s.replyCountdown[flag] = count - 1;
        if (count < 1 || end.over())
        {
            s.replyFlag[flag] = 1;
            // An ended wait leaves no count behind for a progress report to reload.
            s.replyCountdown[flag] = 0;
            return false;
        }
        TaskDelay (1);
        count = s.replyCountdown[flag].load(); // a reload by another thread takes effect
    }
    // Flags that a progress report can reload are zeroed after success, so a later report finds no
    // leftover count.
    if (flag == kFlagTransfer || flag == kFlagProcess || flag == kFlagExport)
        s.replyCountdown[flag] = 0;
    return true;
}

bool ReplyWaitFlag1()
{
    return ReplyWaitFlag (1, kReplyBudgetFlag1);
}
bool ReplyWaitFlag2()
{
    return ReplyWaitFlag (2, kReplyBudgetFlag2);
}
bool ReplyWaitFlag3()
{
    return ReplyWaitFlag (3, kReplyBudgetFlag3);
}
bool ReplyWaitFlag4()
{
    return ReplyWaitFlag (4, kReplyBudgetFlag4);
}
bool ReplyWaitFlag5()
{
    return ReplyWaitFlag (5, kReplyBudgetFlag5);
}

bool ReplyTick (int flag)
{
    if (! validFlag (flag))
        return true;
    // A count read below 1 means the budget is spent; the decrement happens anyway, so the stored
    // count keeps falling below zero.
    const int32_t count = Replies().replyCountdown[flag].fetch_sub (1);
    if (count < 1)
        return true;
    TaskDelay (1);
    return false;
}

void ReplySetCountdown (int flag, int value)
{
    if (! validFlag (flag))
        return;
    // A negative value asks for the flag's default budget; flags 0, 2 and 3 have none here, so
    // their countdown stays unchanged.
    if (value < 0)
    {
        switch (flag)
        {
            case 1: value = kReplyBudgetFlag1; break;
            case 4: value = kReplyBudgetFlag4; break;
            case 5: value = kReplyBudgetFlag5; break;
            default: return;
        }
    }
    Replies().replyCountdown[flag] = value;
}

void ReplyProgressReload()
{
    auto& s = Replies();
    // Only one wait is extended: a running transfer wait comes before a running process wait.
    if (s.waitRunning[kFlagTransfer].load())
        s.replyCountdown[kFlagTransfer] = kProgressReloadCounts;
    else if (s.waitRunning[kFlagProcess].load())
        s.replyCountdown[kFlagProcess] = kProgressReloadCounts;
}

//==============================================================================
int DevStatusProject()
{
    return Replies().statusProject.load();
}
int DevStatusBank()
{
    return Replies().statusBank.load();
}
int DevStatusPad()
{
    return Replies().statusPad.load();
}
int DevStatusModeByte()
{
    return Replies().statusMode.load();
}
int DevUsageMapGet (int pad)
{
    if (pad < 0 || pad >= kLinkPadCount)
        return 0;
    return Replies().usageMap[(size_t) pad].load();
}

} // namespace mirra
