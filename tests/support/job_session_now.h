#pragma once

// The session a job gets when the sample task starts it now: the session of this moment with the
// record's content as it is. For tests that call a job's routine themselves.

#include "model/files/job_session.h"

namespace mirra::testsupport
{
inline JobSession SessionNow()
{
    return JobSession::Now().renewed();
}
} // namespace mirra::testsupport
