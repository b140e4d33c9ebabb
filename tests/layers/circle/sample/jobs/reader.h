#pragma once

// Reads the queue; nothing reads it back: no circle.
#include "sample/jobs/queue.h"
