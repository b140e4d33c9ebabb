#include "sample/jobs/queue.h"

#include "sample/jobs/handler.h"
