#pragma once

#include <juce_core/juce_core.h>

namespace mirra
{
// The settings the look and the main editor read ("color", "opacity", the background settings and
// the slide show), the list of background pictures and the three look values (slide-show seconds
// and index, idle-fade level). The application core holds them; until it installs its own source
// with SetLookSettingsSource, OfflineLookSettings keeps them in memory.
struct LookSettingsValues
{
    int color = 0;               // 0 Dark, 1 Light, 2 Redzone, 3 Fuji-San, 4 Orange, 5 Custom
    float opacity = 5.0f;        // 0..10
    float opacityBackTop = 5.0f; // 0..10
    float opacityBackBottom = 5.0f;
    int stretch = 3;     // 0 Top, 1 Mid, 2 Bottom, 3 Stretch
    int background = -1; // index into the background list, -1 none
    bool useBack = false;
    int slideShow = 0; // 0 off, 1..4: 5, 10, 30, 60 seconds
};

class LookSettingsSource
{
public:
    virtual ~LookSettingsSource() = default;

    virtual LookSettingsValues values() = 0;
    // Full paths of the pictures in the user's backgrounds folder.
    virtual juce::StringArray backgroundList() = 0;
    // Full path of the picture in use: while the slide show is on, entry slideShowIndex of the list
    // (empty when out of range); otherwise entry "background", or "---" when out of range.
    virtual juce::String currentBackgroundPath();
    // Writes settings.xml into the user folder; false when it could not be written (the old file
    // then stays).
    virtual bool saveSettingsXml() = 0;

    virtual int slideShowSeconds() = 0;
    virtual void setSlideShowSeconds (int seconds) = 0;
    virtual int slideShowIndex() = 0;
    virtual void setSlideShowIndex (int index) = 0;
};

// The in-memory source: values settable by whoever holds it (tests, the offline program), the
// backgrounds folder listed from disk on every call, settings.xml written in the settings format.
class OfflineLookSettings : public LookSettingsSource
{
public:
    LookSettingsValues values() override;
    juce::StringArray backgroundList() override;
    bool saveSettingsXml() override;
    int slideShowSeconds() override { return seconds; }
    void setSlideShowSeconds (int s) override { seconds = s; }
    int slideShowIndex() override { return index; }
    void setSlideShowIndex (int i) override { index = i; }

    // The user folder: HOME + "MIRRA User".
    static juce::File userFolder();
    static juce::File backgroundsFolder();

    LookSettingsValues settings;
    int seconds = 0;
    int index = -1;
};

LookSettingsSource& LookSettings();
// nullptr goes back to the offline source.
void SetLookSettingsSource (LookSettingsSource* source);
OfflineLookSettings& OfflineLookSettingsInstance();

// The installed source and the in-memory one (the program's, in InterfaceObjects).
struct LookSettingsSeat
{
    LookSettingsSource* installed = nullptr;
    OfflineLookSettings offline;
};
LookSettingsSeat& LookSettingsObject();
} // namespace mirra
