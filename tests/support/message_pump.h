#pragma once

#include <functional>

namespace mirra
{

namespace testsupport
{
// Delivers pending framework messages on this (the message) thread for the given time.
void pumpMessages (int milliseconds);

// Delivers messages until the condition holds or the time runs out; returns the condition.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);
} // namespace testsupport

} // namespace mirra
