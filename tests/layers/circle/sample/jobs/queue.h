#pragma once

// The queue posts to the handler; the handler reads the queue: a circle of two units.
void Post();
