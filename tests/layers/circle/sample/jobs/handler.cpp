#include "sample/jobs/handler.h"

#include "sample/jobs/queue.h"
