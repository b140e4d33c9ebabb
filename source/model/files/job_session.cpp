#include "model/files/job_session.h"

#include "link/device/link_flags.h"
#include "link/files/file_types.h"
#include "model/files/folders.h"
#include "model/record/accessor_values.h"
#include "model/record/project_record.h"

namespace mirra
{

namespace
{
uint32_t portNow()
{
    return GetLinkFlags().portGeneration.load();
}

// Under the record lock: the record holds the session's content. A local session's is its project
// read from the local folders (a record never read follows the project and mode of the moment). A
// device session's is the device's while the program is in that session: its project read from the
// device, or still being filled by the device after a connect (content that belongs to no file,
// which no save writes).
bool ownedBy (const JobSession& session, const CSmplPrm::ContentOwner& owner)
{
    if (session.remote)
    {
        if (! session.isCurrent())
            return false;
        return ! owner.owned || owner.project == CSmplPrm::kFollowsCurrent
            || (owner.remote && owner.project == session.project);
    }
    if (! owner.owned)
        return false;
    if (owner.project == CSmplPrm::kFollowsCurrent)
        return session.project == CurrentProjectNumber.load() && ! IsDeviceMode();
    return owner.project == session.project && ! owner.remote;
}
} // namespace

JobSession JobSession::Now()
{
    JobSession session;
    session.remote = IsDeviceMode();
    session.port = session.remote ? portNow() : 0;
    session.project = CurrentProjectNumber.load();
    session.taken = true;
    return session;
}

std::string JobSession::root() const
{
    return remote ? std::string (kRemotePrefix) : LocalRoot();
}

std::string JobSession::projectFolder() const
{
    return ProjectFolderPathOnSide (project, remote);
}

std::string JobSession::samplesFolder() const
{
    return projectFolder() + "/SMPL\\";
}

std::string JobSession::patternsFolder() const
{
    return projectFolder() + "/PTN\\";
}

std::string JobSession::padFile (int pad, int type) const
{
    return samplesFolder() + PadSampleFileName (pad, type);
}

std::string JobSession::settingsFile() const
{
    return projectFolder() + "/" + kProjectSettingsFileName;
}

bool JobSession::isCurrent() const
{
    if (IsDeviceMode() != remote || CurrentProjectNumber.load() != project)
        return false;
    return ! remote || port == portNow();
}

bool JobSession::recordHolds() const
{
    const CSmplPrm& record = SmplPrm();
    const ScopedRecordLock locked (record);
    return ownedBy (*this, record.Owner());
}

bool JobSession::recordHolds (uint64_t contentEpoch) const
{
    const CSmplPrm& record = SmplPrm();
    const ScopedRecordLock locked (record);
    const CSmplPrm::ContentOwner owner = record.Owner();
    return contentEpoch != kNoContent && owner.epoch == contentEpoch && ownedBy (*this, owner);
}

JobSession JobSession::renewed() const
{
    const CSmplPrm& record = SmplPrm();
    const ScopedRecordLock locked (record);
    JobSession session = *this;
    const CSmplPrm::ContentOwner owner = record.Owner();
    session.epoch = ownedBy (*this, owner) ? owner.epoch : kNoContent;
    return session;
}

bool JobSession::changeRecordIfHeld (uint64_t contentEpoch, const std::function<void()>& change) const
{
    const ScopedRecordLock locked (SmplPrm());
    if (! recordHolds (contentEpoch))
        return false;
    change();
    return true;
}

} // namespace mirra
