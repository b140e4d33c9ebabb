#include "sample/jobs/sample_task.h"
