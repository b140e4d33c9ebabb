/*
 * Picks the background picture in use and provides the in-memory settings source, which lists
 * pictures from the user's backgrounds folder and writes settings.xml. LookSettings hands out the
 * installed source when one is set, else the offline one kept in the same seat.
 */
#include "ui/look/look_settings.h"

namespace mirra
{
juce::String LookSettingsSource::currentBackgroundPath()
{
    const auto v = values();
    const auto list = backgroundList();
    if (v.slideShow > 0)
    {
        const int i = slideShowIndex();
        return juce::isPositiveAndBelow (i, list.size()) ? list[i] : juce::String();
    }
    // With three pictures and background -1 (none) or 3, the range check fails and "---" is
    // returned, so the list is never indexed out of range.
    return juce::isPositiveAndBelow (v.background, list.size()) ? list[v.background] : juce::String ("---");
}

LookSettingsValues OfflineLookSettings::values()
{
    return settings;
}

juce::File OfflineLookSettings::userFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("MIRRA User");
}

juce::File OfflineLookSettings::backgroundsFolder()
{
    return userFolder().getChildFile ("backgrounds");
}

juce::StringArray OfflineLookSettings::backgroundList()
{
    // The framework decodes PNG, JPEG and GIF but not BMP, so BMP files are not offered.
    juce::StringArray out;
    // Only the folder's own files are listed (no subfolders, no symlinks followed); the extension
    // is upper-cased, so ".jpg" and ".Jpeg" both match.
    for (const auto& f :
         backgroundsFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto ext = f.getFileExtension().toUpperCase();
        if (ext == ".JPG" || ext == ".JPEG" || ext == ".PNG")
            out.add (f.getFullPathName());
    }
    // A case-sensitive sort: "background" is an index into this order, so it must stay the same
    // between calls.
    out.sort (false);
    return out;
}

bool OfflineLookSettings::saveSettingsXml()
{
    juce::XmlElement root ("scheme");
    // Each setting becomes its own child element, with its value written as text in the "user"
    // attribute.
    auto add = [&root] (const char* name, const juce::var& value)
    { root.createNewChildElement (name)->setAttribute ("user", value.toString()); };
    add ("color", settings.color);
    add ("opacity", settings.opacity);
    add ("opacity_back_top", settings.opacityBackTop);
    add ("opacity_back_bottom", settings.opacityBackBottom);
    add ("stretch", settings.stretch);
    add ("background", settings.background);
    add ("use_back", settings.useBack ? 1 : 0);
    add ("slide_show", settings.slideShow);
    const auto folder = userFolder();
    // The user folder is created first, so the first save works even when the folder does not
    // exist yet.
    folder.createDirectory();
    return root.writeTo (folder.getChildFile ("settings.xml"));
}

OfflineLookSettings& OfflineLookSettingsInstance()
{
    return LookSettingsObject().offline;
}

LookSettingsSource& LookSettings()
{
    auto& seat = LookSettingsObject();
    return seat.installed != nullptr ? *seat.installed : seat.offline;
}

void SetLookSettingsSource (LookSettingsSource* source)
{
    LookSettingsObject().installed = source;
}
} // namespace mirra
