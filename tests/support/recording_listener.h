#pragma once

#include "model/app/notification_bus.h"

#include <limits>
#include <vector>

namespace mirra
{

namespace testsupport
{
// A listener that records every notification it receives, in order.
struct Received
{
    int id;
    int intValue;
    double floatValue;
    juce::String text;
    int64_t value64;
    bool onMessageThread;
};

class RecordingListener : public juce::MessageListener
{
public:
    void handleMessage (const juce::Message& message) override
    {
        if (auto* m = dynamic_cast<const CustomMessage*> (&message))
            received.push_back ({ m->id, m->intValue, m->floatValue, m->text, m->value64,
                                  juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }

    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (auto& r : received)
            out.push_back (r.id);
        return out;
    }

    // The code of the last result (NOTIFY_RESULT) received; noResult before the first. A test waits
    // for the result itself, not for its pop-up, which shows for half a second only.
    static constexpr int noResult = std::numeric_limits<int>::min();
    int lastResult() const
    {
        for (auto r = received.rbegin(); r != received.rend(); ++r)
            if (r->id == NOTIFY_RESULT)
                return r->intValue;
        return noResult;
    }

    std::vector<Received> received;
};
} // namespace testsupport

} // namespace mirra
