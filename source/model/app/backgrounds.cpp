#include "model/app/backgrounds.h"

#include "link/files/file_facade.h"
#include "model/app/look_seam.h"
#include "model/app/notification_bus.h"
#include "model/app/settings.h"
#include "model/files/folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace mirra
{
namespace
{
// The part of a path after its last separator. The local file back end reads '\' as a separator
// too, so a '\' in a name must not pass for part of the name.
std::string fileNameOf (const std::string& path)
{
    const auto separator = path.find_last_of ("/\\");
    return separator == std::string::npos ? path : path.substr (separator + 1);
}

// The framework decodes JPEG and PNG but no BMP: a BMP in the list would go on showing the
// previous picture, so BMP files are not listed.
bool isPictureName (const std::string& name)
{
    for (const char* pattern : { "*.JPG", "*.JPEG", "*.PNG" })
        if (NameMatchesIgnoringCase (name, pattern))
            return true;
    return false;
}

// 1 a file, 0 nothing, -1 a folder.
int kindOf (const std::string& path)
{
    FileStatRecord st;
    if (FileStat (path, st) != 1)
        return 0;
    return st.mode == kFileModeFolder ? -1 : 1;
}

// Two spellings of one file (the same path, or links to one file) must not be copied onto each
// other: the copy removes its destination first.
bool isSameFile (const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent (a, b, error) && ! error;
}

void reapplyLook()
{
    Look().applyScheme (AppSettingsObject().colorScheme);
}

void broadcastLookChanged()
{
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
}
} // namespace

int SlideIntervalSeconds (int interval)
{
    switch (interval)
    {
        case 1: return 5;
        case 2: return 10;
        case 3: return 30;
        case 4: return 60;
        default: return 0;
    }
}

// The one Backgrounds object is owned by ProgramObjects (BackgroundsObject).

std::string Backgrounds::Folder()
{
    return UserFolder() + "/backgrounds";
}

void Backgrounds::ListBackgroundImages()
{
    BackgroundList.clear();
    selected = -1;
    SlidePosition = -1;
    SlideTicks = 0;
    reapplyLook();
    broadcastLookChanged();

    const std::string folder = Folder();
    DirStream* listing = DirOpen (folder.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::string> names;
    while (const char* entry = DirRead (listing))
    {
        const std::string name = entry;
        if (isPictureName (name) && kindOf (folder + "/" + name) == 1)
            names.push_back (name);
    }
    DirClose (listing);

    // Listings come back in no stable order on every file system; the list follows the names, as
    // the settings panel shows them.
    std::sort (names.begin(), names.end(),
               [] (const std::string& a, const std::string& b)
               {
                   const int order = juce::String (a).compareIgnoreCase (juce::String (b));
                   return order != 0 ? order < 0 : a < b;
               });
    for (const auto& name : names)
        BackgroundList.push_back (folder + "/" + name);
}

std::string Backgrounds::BackgroundNameByIndex (int index) const
{
    if (index < 0 || index >= (int) BackgroundList.size())
        return "---";
    return fileNameOf (BackgroundList[(size_t) index]);
}

std::string Backgrounds::CurrentBackgroundName() const
{
    if (selected < 0 || selected >= (int) BackgroundList.size())
        return {};
    return fileNameOf (BackgroundList[(size_t) selected]);
}

std::string Backgrounds::CurrentBackgroundPath() const
{
    const int index = AppSettingsObject().slideShow > 0 ? SlidePosition : selected;
    if (index < 0 || index >= (int) BackgroundList.size())
        return {};
    return BackgroundList[(size_t) index];
}

void Backgrounds::SetBackgroundIndex (int index)
{
    selected = index;
    SlidePosition = index;
    SlideTicks = 0;
    reapplyLook();
    broadcastLookChanged();
}

void Backgrounds::StepSlideShow()
{
    const int before = SlidePosition;
    if (BackgroundList.empty())
        SlidePosition = -1;
    else
        SlidePosition = SlidePosition + 1 < (int) BackgroundList.size() ? SlidePosition + 1 : 0;
    if (SlidePosition != before)
    {
        reapplyLook();
        broadcastLookChanged();
    }
}

void Backgrounds::TickSlideShow()
{
    const int seconds = SlideIntervalSeconds (AppSettingsObject().slideShow);
    if (seconds == 0)
        return;
    if (++SlideTicks >= seconds)
    {
        StepSlideShow();
        SlideTicks = 0;
    }
}

bool Backgrounds::ImportBackgroundImage (const std::string& path)
{
    const std::string name = fileNameOf (path);
    const std::string destination = Folder() + "/" + name;
    if (path.empty() || name.empty() || kindOf (path) == -1)
        return false;

    if (! isSameFile (path, destination))
    {
        if (kindOf (path) != 1)
            return false;
        if (kindOf (destination) != 0 && FileRemove (destination) != 0)
            return false;
        if (FileCopy (path.c_str(), destination.c_str()) != 1)
            return false;
    }

    ListBackgroundImages();
    for (size_t i = 0; i < BackgroundList.size(); ++i)
        if (fileNameOf (BackgroundList[i]) == name)
        {
            SetBackgroundIndex ((int) i);
            return true;
        }
    return false;
}

void Backgrounds::DeleteCurrentBackground()
{
    const std::string path = CurrentBackgroundPath();
    if (! path.empty() && kindOf (path) == 1)
        FileRemove (path);
    selected = -1;
    SlidePosition = -1;
    ListBackgroundImages();
    if (! BackgroundList.empty() && AppSettingsObject().slideShow > 0)
    {
        selected = 0;
        SlidePosition = 0;
    }
    broadcastLookChanged();
}
} // namespace mirra
