#pragma once

// A simulated medium for tests: while a rule is installed, the C library's volume query (statvfs,
// which the program's local free-space answer calls) answers the rule's number of KB for every
// local path, so that a medium can be full, nearly full or roomy on any machine. The program has
// no seam for it: free_space.cpp defines the C library's call in the test binary and hands every
// query to the real one while no rule is installed. Device paths never reach it; their free space
// is the device's answer (FakeRemoteFiles::freeKB, or the simulated device's).

#include <atomic>
#include <cstdint>
#include <functional>

namespace mirra::testsupport
{

// The free KB of a local path's volume; a negative answer makes the query fail (as a volume that
// cannot be asked does). A rule runs inside the program's file lock: it takes none of the
// program's locks (a lock taken there and before the file lock elsewhere is a lock-order inversion).
class FreeSpaceRule
{
public:
    virtual ~FreeSpaceRule() = default;
    virtual int64_t freeSpaceKB (const char* path) = 0;
};

// Installs a rule; nullptr gives the real volumes again. A rule must outlive its installation;
// the test main takes the rule away at the end of every test. Thread: while no file work runs.
void SimulateFreeSpace (FreeSpaceRule* rule);

// Answers the same number of KB for every path; the number may change while the test runs.
class FixedFreeSpace : public FreeSpaceRule
{
public:
    explicit FixedFreeSpace (int64_t kilobytes = int64_t (1) << 30) : kb (kilobytes) {}
    int64_t freeSpaceKB (const char*) override { return kb.load(); }

    std::atomic<int64_t> kb;
};

// A FixedFreeSpace installed while it lives (the real volumes come back at its end).
class ScopedFreeSpace : public FixedFreeSpace
{
public:
    explicit ScopedFreeSpace (int64_t kilobytes) : FixedFreeSpace (kilobytes) { SimulateFreeSpace (this); }
    ~ScopedFreeSpace() override { SimulateFreeSpace (nullptr); }
    ScopedFreeSpace (const ScopedFreeSpace&) = delete;
    ScopedFreeSpace& operator= (const ScopedFreeSpace&) = delete;
};

// Answers what the test's rule gives for the path (a rule that counts queries or follows a flag).
class RuledFreeSpace : public FreeSpaceRule
{
public:
    explicit RuledFreeSpace (std::function<int64_t (const char*)> r) : rule (std::move (r)) {}
    int64_t freeSpaceKB (const char* path) override { return rule (path); }

private:
    std::function<int64_t (const char*)> rule;
};

// A roomy medium (2^30 KB) for the whole test binary.
inline FixedFreeSpace& PlentyOfFreeSpace()
{
    static FixedFreeSpace plenty;
    return plenty;
}

// Simulates a roomy medium until the test ends.
inline void InstallPlentyOfFreeSpace()
{
    SimulateFreeSpace (&PlentyOfFreeSpace());
}

} // namespace mirra::testsupport
