/*
 * Loads and saves the user's preferences in settings.xml, and sets the slide show, which reaches
 * into the backgrounds. Loading first applies the defaults through the ordinary setters, so each
 * default re-applies the look and broadcasts just as a user change would. It then steps each
 * recognised child of a root named "scheme" through the same setters, matching tags without regard
 * to case and skipping absent children. Saving builds the whole document from the fields, the
 * language and the background's name, writes it to a temporary file and renames that file over the
 * old one.
 */
#include "model/app/settings.h"

#include "link/files/file_facade.h"
#include "model/app/backgrounds.h"
#include "model/app/look_seam.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/files/folders.h"
#include "model/files/xml_reader.h"
#include "platform/local_file.h"

#include <juce_core/juce_core.h>

#include <algorithm>

// The settings' parts that reach the other application objects (declared in settings.h): the
// slide show's return to the chosen picture, and settings.xml, which also holds the language and
// the background. They sit apart from the setters because the backgrounds and the application
// object read the settings themselves.

namespace mirra
{
namespace
{
// Lives in the same folder as settings.xml, so the final rename only replaces the old file.
constexpr const char* kSettingsTempName = "settings.xml.new";

void broadcastLookChanged()
{
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
}

// The first child whose tag equals name without regard to letter case.
const juce::XmlElement* childNamed (const juce::XmlElement& root, const char* name)
{
    // When a tag appears more than once, the first wins and the rest are ignored.
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
}

bool writeAll (FileHandle h, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        // Writes in pieces of at most 65536 bytes, so each count fits FileWrite's int. For
        // example, 150000 bytes go as 65536, 65536 and 18928. A short write fails the whole save.
        const int piece = (int) std::min<size_t> (bytes.size() - done, 0x10000);
        if (FileWrite (h, bytes.data() + done, piece) != piece)
            return false;
        done += (size_t) piece;
    }
    return true;
}
} // namespace

void AppSettings::SetSlideShow (int interval)
{
    if (interval < 0 || interval > 4)
        return;
    slideShow = interval;
    // Turning the slide show off returns it to the chosen picture.
    if (interval == 0)
    {
        auto& backgrounds = BackgroundsObject();
        backgrounds.SlidePosition = backgrounds.selected;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

void AppSettings::applyDefaults (const std::string& userFolder)
{
    lastProjectFolder = userFolder;
    // 3 is Stretch.
    stretch = 3;
    SetOpacity (5.0f);
    // Broadcasts only when the scheme was not already 0; the next line applies scheme 0 either
    // way.
    if (colorScheme != 0)
    {
        colorScheme = 0;
        Look().applyScheme (0);
        broadcastLookChanged();
    }
    Look().applyScheme (colorScheme);
    // LoadSettingsXmlFrom runs this before the document, so the list exists when a stored
    // background name is matched.
    BackgroundsObject().ListBackgroundImages();
    SetOpacityBackTop (5.0f);
    SetOpacityBackBottom (5.0f);
    warning = 1;
    // applyNow false, so the scale is applied in the standalone application as well.
    SetScaleFactor (ChooseAutomaticScale(), false);
    // Broadcasts 229 only for values that differ from the current fields.
    SetMidiMode (0, 0, 46);
}

bool AppSettings::LoadSettingsXml()
{
    return LoadSettingsXmlFrom (UserFolder());
}

bool AppSettings::LoadSettingsXmlFrom (const std::string& userFolder)
{
    applyDefaults (userFolder);
    // The defaults stay applied when there is no folder or no readable file, and the result is
    // false.
    if (userFolder.empty())
        return false;

    const std::string path = userFolder + "/" + kSettingsFileName;
    FileStatRecord st;
    if (FileStat (path, st) != 1 || st.mode == kFileModeFolder)
        return false;
    const auto root = ReadXmlFile (path);
    // An unparsable file or a root other than "scheme" leaves only the defaults.
    return root != nullptr && ApplySettingsDocument (*root);
}

bool AppSettings::ApplySettingsDocument (const juce::XmlElement& root)
{
    if (! root.getTagName().equalsIgnoreCase ("scheme"))
        return false;

    // The language is written but never read back: every start is in English.
    auto& app = ServerAppObject();
    // Broadcasts 2 only when the language was not already English.
    if (app.language.load() != 0)
    {
        app.language = 0;
        broadcastLookChanged();
    }

    // Without a look, only the language reset takes effect; the rest of the document is skipped
    // and the result is still true.
    if (! Look().lookExists())
        return true;

    // A missing attribute reads as 0 (Dark), and 5 turns the background picture on.
    if (auto* e = childNamed (root, "color"))
        SetColorScheme (e->getIntAttribute ("user", 0));

    if (auto* e = childNamed (root, "background"))
    {
        auto& backgrounds = BackgroundsObject();
        const std::string name = e->getStringAttribute ("user").toStdString();
        // A name that is not in the list leaves the current selection.
        for (int i = 0; i < (int) backgrounds.BackgroundList.size(); ++i)
            if (backgrounds.BackgroundNameByIndex (i) == name)
            {
                backgrounds.SetBackgroundIndex (i);
                break;
            }
    }

    // Intervals outside 0..4 are ignored by SetSlideShow.
    if (auto* e = childNamed (root, "slide_show"))
        SetSlideShow (e->getIntAttribute ("user", 0));

    // SetOpacity clamps to 0..10, and a NaN reads as 0.
    if (auto* e = childNamed (root, "opacity"))
        SetOpacity ((float) e->getDoubleAttribute ("user", 0.0));
    if (auto* e = childNamed (root, "opacity_back_top"))
        SetOpacityBackTop ((float) e->getDoubleAttribute ("user", 0.0));
    if (auto* e = childNamed (root, "opacity_back_bottom"))
        SetOpacityBackBottom ((float) e->getDoubleAttribute ("user", 0.0));

    // Stored directly, with no look re-application or broadcast.
    if (auto* e = childNamed (root, "stretch"))
        stretch = std::clamp (e->getIntAttribute ("user", 0), 0, 3);

    if (auto* e = childNamed (root, "use_back"))
    {
        const uint8_t value = e->getBoolAttribute ("user", false) ? 1 : 0;
        if (value != useBack)
        {
            useBack = value;
            broadcastLookChanged();
        }
    }

    if (auto* e = childNamed (root, "scale_factor"))
    {
        // 0 (automatic) keeps the automatic choice made by the defaults. Example: choice 5 has
        // linear factor about 1.414, giving 1174 pixels; on a 1000-pixel usable height that gives
        // way to the automatic choice, 3.
        const int choice = e->getIntAttribute ("user", 0);
        if (choice != 0)
            SetScaleFactor (choice, false);
        // A stored scale that no longer fits the display gives way to the automatic choice.
        if (scaleFactorLinear * kReferenceHeight >= Look().usableDisplayHeight())
            SetScaleFactor (ChooseAutomaticScale(), false);
    }

    auto* warningElement = childNamed (root, "warning");
    // A missing element turns the warnings on; an element without the attribute turns them off.
    warning = warningElement != nullptr ? warningElement->getIntAttribute ("user", 0) : 1;

    if (auto* e = childNamed (root, "midi_mode"))
        SetMidiMode (e->getIntAttribute ("user1", 0), e->getIntAttribute ("user2", 0), e->getIntAttribute ("user3", 0));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string AppSettings::SettingsXmlText() const
{
    // The root must be "scheme" for ApplySettingsDocument to accept the file.
    juce::XmlElement root ("scheme");
    const auto add = [&root] (const char* tag, const juce::String& value)
    { root.createNewChildElement (tag)->setAttribute ("user", value); };
    add ("language", juce::String (ServerAppObject().language.load()));
    add ("color", juce::String (colorScheme));
    add ("opacity", juce::String (opacity));
    add ("opacity_back_top", juce::String (opacityBackTop));
    add ("opacity_back_bottom", juce::String (opacityBackBottom));
    add ("stretch", juce::String (stretch));
    const auto& backgrounds = BackgroundsObject();
    // The background is saved by name, and reading matches that name against the list.
    add ("background", juce::String::fromUTF8 (backgrounds.BackgroundNameByIndex (backgrounds.selected).c_str()));
    add ("use_back", juce::String ((int) useBack));
    add ("slide_show", juce::String (slideShow));
    // The choice is saved, not the factor; 0 means automatic.
    add ("scale_factor", juce::String (scaleChoice));
    add ("warning", juce::String (warning));
    auto* midi = root.createNewChildElement ("midi_mode");
    midi->setAttribute ("user1", user1);
    midi->setAttribute ("user2", user2);
    midi->setAttribute ("user3", user3);
    return root.toString().toStdString();
}

bool AppSettings::SaveSettingsXml()
{
    return SaveSettingsXmlIn (UserFolder());
}

bool AppSettings::SaveSettingsXmlIn (const std::string& userFolder)
{
    if (userFolder.empty())
        return false;
    // Creates the folder tree, so the first save works in a new user folder.
    FileMakeDirTree (userFolder);

    // The new file is written whole beside the old one and replaces it only when complete, so a
    // full disk or a crash never costs the settings already saved.
    const std::string finalPath = userFolder + "/" + kSettingsFileName;
    const std::string writePath = userFolder + "/" + kSettingsTempName;
    const std::string text = SettingsXmlText();

    const FileHandle h = FileOpen (writePath, kFileOpenWriteCreateTruncate);
    // Nothing is written, and the old file stays.
    if (h < 0)
        return false;
    // Flushed before closing, so the rename happens only after the data has been flushed.
    bool ok = writeAll (h, text) && FileFlush (h) == 0;
    FileClose (h);
    if (ok)
        ok = LocalRenameReplace (writePath.c_str(), finalPath.c_str()) == 0;
    // On any failure the partial temporary file is removed and the old settings.xml is left
    // unchanged.
    if (! ok)
        FileRemove (writePath);
    return ok;
}
} // namespace mirra
