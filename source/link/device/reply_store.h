#pragma once

// Where a waiting command sender and the answering event handler meet: six reply flags, each with
// a countdown of 1-ms steps, the values the handlers store for the senders, and the reply lock
// (ReplyLockEnter/Leave of the task kernel, re-entrant).
//
// Flags: 0 general; 1 overview and command-157 answers; 2 transfer results; 3 process results;
// 4 status record; 5 export step done. A sender clears its flag, sends, and waits for a handler
// to set it; a wait that runs out sets the flag itself and fails.
//
// A wait on the general flag ends only on an answer to its own command: the sender arms the flag
// with the events that answer it (GeneralAnswer) when it clears it, and while it is armed a
// handler's event that is not among them (a pad record the device pushes on its own, the answer to
// another command) neither sets the flag nor leaves a value for the sender to read. A command that
// any acknowledgement answers takes every event that sets the general flag except those the device
// sends on its own (link up and down 14 and 15, the project number 26, pad records 30, pattern
// changes 44, a changed project name 54).
//
// One command at a time per flag: a sender holds that flag's command lock (ReplyCommandLock)
// from the clear through the wait to reading the stored value, so two senders on different
// threads never take each other's answers. A command answered on two flags in turn (184: event 56
// on the general flag, then the end of the render on flag 5) holds the general flag's lock only
// until its general answer came; the render's wait holds flag 5's alone, which no other command
// uses, so every other command is sent and answered during a render.
//
// Threads: handlers run on "QmxIpcIn"; senders on the message thread, the sample task, the
// connection thread and the jobs. No sender may wait on "QmxIpcIn" (its answer could only come
// through that same thread): debug builds assert it.

#include "link/device/device_protocol.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>

namespace mirra
{

// An event that sets the general flag, as its handler reports it: its code.
struct GeneralEvent
{
    int code;
};

// The events that answer one command sent on the general flag.
struct GeneralAnswer
{
    // Any acknowledgement: every event that sets the general flag but those the device sends on its
    // own (14, 15, 26, 30, 44, 54).
    bool acks = false;
    // Further events that answer, whatever they carry.
    std::bitset<128> codes;

    // Answered by an acknowledgement.
    static GeneralAnswer Ack();
    // Answered by these events only.
    static GeneralAnswer Events (std::initializer_list<int> events);
    GeneralAnswer& orEvents (std::initializer_list<int> events);

    bool matches (const GeneralEvent& event) const;
};

struct ReplyStore
{
    ReplyStore() = default;
    ReplyStore (const ReplyStore&) = delete;
    ReplyStore& operator= (const ReplyStore&) = delete;

    // Remaining 1-ms steps of each flag's wait; the general one starts at 1000.
    std::atomic<int32_t> replyCountdown[kReplyFlagCount] { 1000, 0, 0, 0, 0, 0 };
    // The six flags; the general one starts set.
    std::atomic<uint8_t> replyFlag[kReplyFlagCount] { 1, 0, 0, 0, 0, 0 };
    // A wait on the flag is running (a progress report extends the wait that runs).
    std::atomic<bool> waitRunning[kReplyFlagCount] { false, false, false, false, false, false };
    // Held by a sender from its clear to its last read of a stored value.
    std::recursive_mutex commandLock[kReplyFlagCount];
    // The answer the running general-flag sender waits for; under the reply lock. While it is not
    // armed every event that sets the general flag sets it.
    GeneralAnswer generalAnswer;
    bool generalArmed = false;

    std::atomic<uint8_t> abortState { 0 };
    std::atomic<int32_t> lastResult { 0 };
    std::atomic<uint8_t> transferOk { 0 };
    std::atomic<int32_t> exportStepResult { 0 };
    std::atomic<int32_t> exportImmediateResult { 0 };

    // The overview answer: the store owns the buffer; the sender copies what it asked for after a
    // successful wait. overviewArmed is set by the sender before it sends and cleared when its
    // wait ends; an answer that comes while it is clear is not copied.
    std::mutex overviewLock;
    bool overviewArmed = false;
    int16_t overviewBuf[kOverviewMaxPairs * 2] {};
    int32_t overviewCount = 0;
    int32_t overviewCopied = 0; // pairs copied into overviewBuf by the last answer

    std::atomic<int32_t> statusProject { 0 };
    std::atomic<int32_t> statusBank { 0 };
    std::atomic<int32_t> statusPad { 0 };
    std::atomic<int32_t> statusMode { 0 };
    std::atomic<uint32_t> playPosition { 0 };
    std::atomic<int32_t> deviceSelection { 0 };
    std::atomic<int32_t> patternStateSlot { 0 };
    std::atomic<int32_t> patternStateValue { 0 };
    std::atomic<int32_t> usageValue { 0 };
    std::array<std::atomic<uint8_t>, kLinkPadCount> usageMap {};

    // The program's end (ReplyEndWaits until ReplyAllowWaits), and a wait that ran out since.
    std::atomic<bool> waitsEnding { false };
    std::atomic<bool> silentAtEnd { false };
    // The steps that every wait has waited so far (ReplyEndBound counts them; tests read them).
    std::atomic<uint64_t> stepsWaited { 0 };
};

// The program's one store (a part of the reply parser object, program/program_objects.cpp).
ReplyStore& Replies();

// Scoped reply lock.
class ReplyLockGuard
{
public:
    ReplyLockGuard();
    ~ReplyLockGuard();
    ReplyLockGuard (const ReplyLockGuard&) = delete;
    ReplyLockGuard& operator= (const ReplyLockGuard&) = delete;
};

// Scoped command lock of one flag.
class ReplyCommandLock
{
public:
    explicit ReplyCommandLock (int flag);
    ~ReplyCommandLock();
    ReplyCommandLock (const ReplyCommandLock&) = delete;
    ReplyCommandLock& operator= (const ReplyCommandLock&) = delete;

private:
    int flag;
};

// ---- clears (under the reply lock) ----
void ReplyClear (int flag);
void ReplyClearGeneral();
void ReplyClearFlag1();
void ReplyClearFlag2();
void ReplyClearFlag3();
void ReplyClearFlag4();
void ReplyClearFlag5();
// Clears the general flag and arms it for one command's answer (under the reply lock); the
// sender holds the general command lock and disarms it when its wait has ended.
void ReplyClearGeneralFor (const GeneralAnswer& answer);
void ReplyDisarmGeneral();
// A handler's event on the general flag: sets it unless an armed answer does not take the event.
void ReplyAnswerGeneral (const GeneralEvent& event);
// A handler sets a flag.
void ReplySet (int flag);
bool ReplyIsSet (int flag);

// ---- waits ----
// The general wait: each count costs two 1-ms delays (about 2N + 1 ms), the second one spent
// holding the reply lock. False when the budget ran out; the flag is then left set.
bool ReplyWaitGeneral (int budget);
// Flag waits of about N ms: flag 1 (1000), 2 (4000), 3 (1000), 4 (1000), 5 (1000000). The flag-5
// wait ends with false at once, leaving the flag clear, when device mode ends.
bool ReplyWaitFlag (int flag, int budget);
bool ReplyWaitFlag1();
bool ReplyWaitFlag2();
bool ReplyWaitFlag3();
bool ReplyWaitFlag4();
bool ReplyWaitFlag5();
constexpr int kReplyBudgetFlag1 = 1000;
constexpr int kReplyBudgetFlag2 = 4000;
constexpr int kReplyBudgetFlag3 = 1000;
constexpr int kReplyBudgetFlag4 = 1000;
constexpr int kReplyBudgetFlag5 = 1000000;

// ---- the program's end ----
// From ReplyEndWaits (the program's end, the services' stop) until ReplyAllowWaits (their next
// start) every wait for the device's answer, those under way included, lasts at most
// kReplyEndSteps more steps: a device that answers does so within milliseconds, so what the end
// sends it (the leave of device mode) is still answered. Once one such wait ran out the device
// counts as silent and every wait ends at once, unanswered (nothing is kept from being sent). So a
// device that answers nothing costs the end one wait of kReplyEndSteps steps (0.1 to 0.2 s), and
// no thread that the end stops or waits for (the connection threads, the sample task, a command
// queued behind another's lock) waits longer than that for the device.
constexpr int kReplyEndSteps = 100;
void ReplyEndWaits();
void ReplyAllowWaits();
// One wait's bound at the program's end: over() is asked once each step of the wait; true when the
// wait is to end, unanswered (else the step is counted in stepsWaited).
class ReplyEndBound
{
public:
    bool over();

private:
    int steps = 0;
};

// One countdown step: true when the count read was below 1 (expired); otherwise a 1-ms delay.
bool ReplyTick (int flag);
// Flags 1, 4, 5 to their own budget when value is negative; any flag to a given value.
void ReplySetCountdown (int flag, int value = -1);

// A progress report: the running flag-2 wait, else the running flag-3 wait, gets 30000 more counts.
constexpr int kProgressReloadCounts = 30000;
void ReplyProgressReload();

// ---- readers of stored values ----
int DevStatusProject();
int DevStatusBank();
int DevStatusPad();
int DevStatusModeByte();
int DevUsageMapGet (int pad);

// True on "QmxIpcIn", where no sender may wait.
bool OnDeviceEventThread();

} // namespace mirra
