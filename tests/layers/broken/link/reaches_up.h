#include "model/record/project_record.h"
