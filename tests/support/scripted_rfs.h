#pragma once

// A remote-file-system engine whose link is the test itself: every frame sent is recorded and
// handed to a responder, which may answer at once through OnSysEx (on the sending thread). The
// waits' poll steps are counted instead of slept, so budgets are checked exactly and at once.

#include "link/rfs/rfs_transport.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace mirra
{
namespace testsupport
{

class ScriptedRfs : public CRFS
{
public:
    using Frame = std::vector<uint8_t>;
    using Responder = std::function<void (ScriptedRfs&, const RfsParsedFrame&, const Frame&)>;

    ScriptedRfs()
    {
        SetPollStep (
            [this] (CRFS&)
            {
                ++polls;
                if (onPoll)
                    onPoll (polls);
            });
    }

    int Send (const uint8_t* frame, size_t length) override
    {
        Frame f (frame, frame + length);
        {
            const std::lock_guard<std::mutex> guard (lock);
            sent.push_back (f);
        }
        if (responder)
        {
            const auto p = RfsParseFrame (f.data(), f.size());
            responder (*this, p, f);
        }
        return 0;
    }

    void deliver (const Frame& f) { OnSysEx (f.data(), f.size()); }

    std::vector<Frame> takeSent()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (sent, {});
    }

    // Requests sent (frames of kind 0x03), parsed; the frames stay recorded.
    std::vector<Frame> sentOfKind (uint8_t kind)
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<Frame> out;
        for (auto& f : sent)
            if (f.size() > 3 && f[3] == kind)
                out.push_back (f);
        return out;
    }

    Responder responder;
    std::function<void (long)> onPoll;
    long polls = 0;
    int timeouts = 0;

protected:
    void OnStatusTimeout() override { ++timeouts; }

private:
    std::mutex lock;
    std::vector<Frame> sent;
};

} // namespace testsupport
} // namespace mirra
