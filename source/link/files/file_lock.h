#pragma once

// The process-wide re-entrant file lock that serialises all file work, shared by the file facade and
// its two halves. Lock order: the open-file table lock, then FileLock.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace mirra
{

// The process-wide re-entrant file lock.
class FileLockType
{
public:
    void enter();
    void leave();
    bool heldByCaller() const;
    int nesting() const { return count; } // meaningful for the owner only
    // The number of threads waiting for the lock now (a test that holds it learns that the work
    // it stopped has reached its next file operation).
    int waiters() const { return waiting.load(); }

    // For tests that place another thread's work between two file operations of a thread: a
    // function each thread calls as it asks for its first level, before it takes the lock (so it
    // may stop the caller there while other threads' file work goes on). It must not take
    // FileLock itself. None (nullptr) by default.
    using EntryObserver = void (*)();
    void observeEntries (EntryObserver observer) { entryObserver.store (observer); }

private:
    std::atomic<EntryObserver> entryObserver { nullptr };
    std::mutex platformLock;
    std::atomic<int> waiting { 0 };
    std::atomic<uint64_t> owner { ~uint64_t { 0 } }; // ~0 (-1): nobody
    int count = 0;
};

FileLockType& FileLock();

// Holds one FileLock level for its scope, on every way out.
class FileLockLevel
{
public:
    FileLockLevel() { FileLock().enter(); }
    ~FileLockLevel() { FileLock().leave(); }
    FileLockLevel (const FileLockLevel&) = delete;
    FileLockLevel& operator= (const FileLockLevel&) = delete;
};

} // namespace mirra
