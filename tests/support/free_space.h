#pragma once

// Free-space queries for tests: the facade answers an exact number of KB instead of the volume's
// own, so that a medium can be full, nearly full or roomy on any machine.

#include "link/files/file_facade.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace mirra::testsupport
{

// Answers the same number of KB for every path; the number may change while the test runs.
class FixedFreeSpace : public FreeSpaceQuery
{
public:
    explicit FixedFreeSpace (int64_t kilobytes = int64_t (1) << 30) : kb (kilobytes) {}
    int64_t freeSpaceKB (const char*) override { return kb.load(); }

    std::atomic<int64_t> kb;
};

// A FixedFreeSpace installed while it lives (the volume's own query comes back at its end).
class ScopedFreeSpace : public FixedFreeSpace
{
public:
    explicit ScopedFreeSpace (int64_t kilobytes) : FixedFreeSpace (kilobytes) { InstallFreeSpaceQuery (this); }
    ~ScopedFreeSpace() override { InstallFreeSpaceQuery (nullptr); }
    ScopedFreeSpace (const ScopedFreeSpace&) = delete;
    ScopedFreeSpace& operator= (const ScopedFreeSpace&) = delete;
};

// Answers what the test's rule gives for the path (a rule that counts queries or follows a flag).
class RuledFreeSpace : public FreeSpaceQuery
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

// Installs a roomy medium into the current program's objects.
inline void InstallPlentyOfFreeSpace()
{
    InstallFreeSpaceQuery (&PlentyOfFreeSpace());
}

} // namespace mirra::testsupport
