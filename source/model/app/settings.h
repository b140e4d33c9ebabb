#pragma once

#include <cstdint>
#include <string>

namespace juce
{
class XmlElement;
}

namespace mirra
{
constexpr const char* kSettingsFileName = "settings.xml";
// The height at scale 1.0 that the scale rule fits to the display's usable height: the standalone
// window (the editor's 800 pixels and the title bar, 828 in all) with 2 pixels to spare. The
// automatic choice and a stored choice stand only when this height, scaled, fits.
constexpr double kReferenceHeight = 830.0;

// The user's preferences and their file, settings.xml in the user folder. Read once at start
// (LoadSettingsXml), written on request (SaveSettingsXml). Changes that alter the look re-apply it
// (Look().applyScheme) and broadcast notification 2. Message thread only; the language lives in
// ServerApp because the texts read it from any thread.
class AppSettings
{
public:
    // ---- fields; their values before LoadSettingsXml runs ----
    int colorScheme = 0;         // 0 Dark, 1 Light, 2 Redzone, 3 Fuji-San, 4 Orange
    float opacity = 0.0f;        // mask opacity, 0..10
    float opacityBackTop = 0.0f; // upper gradient opacity, 0..10
    float opacityBackBottom = 0.0f;
    int stretch = 0;     // picture placement: 0 Top, 1 Mid, 2 Bottom, 3 Stretch
    uint8_t useBack = 0; // draw the background picture
    int slideShow = 0;   // 0 off, 1..4: 5, 10, 30, 60 seconds
    int scaleChoice = 0; // 0 automatic, 1..5
    float scaleFactorLinear = 1.0f;
    int warning = 0; // show the start-up warnings
    int user1 = 0;   // MIDI map mode 0..1
    int user2 = 0;   // MIDI map channel 0..9
    int user3 = 46;  // MIDI map note offset 0..46
    std::string lastProjectFolder;

    // Applies the defaults, then the user folder's settings.xml. True when a file with the root
    // "scheme" was read.
    bool LoadSettingsXml();
    bool LoadSettingsXmlFrom (const std::string& userFolder);
    // Steps a parsed document's values into the fields (the defaults already applied); false when
    // its root is not "scheme".
    bool ApplySettingsDocument (const juce::XmlElement& root);
    // Writes settings.xml through a temporary file that replaces the old one only when complete.
    // False when the user folder is empty or the file could not be written (the old file stays).
    bool SaveSettingsXml();
    bool SaveSettingsXmlIn (const std::string& userFolder);
    // The document SaveSettingsXml writes (the framework's default XML text format).
    std::string SettingsXmlText() const;

    // Scheme 5 ("Custom") turns the background picture on and stores scheme 0.
    void SetColorScheme (int scheme);
    void SetOpacity (float value);
    void SetOpacityBackTop (float value);
    void SetOpacityBackBottom (float value);
    // Choices above 5 change nothing. applyNow: the settings panel's call, which in the standalone
    // application only stores the choice for the next start.
    void SetScaleFactor (int choice, bool applyNow);
    // The largest choice up to 1.0 whose scaled interface fits the main display's usable height.
    int ChooseAutomaticScale() const;
    // Stores an interval 0..4 (other values change nothing); off moves the slide show to the selection.
    void SetSlideShow (int interval);
    // The MIDI map settings, clamped to their ranges; each change broadcasts 229.
    void SetMidiMode (int mode, int channel, int noteOffset);

    int GetColorScheme() const { return colorScheme; }
    float GetOpacity() const { return opacity; }
    float GetOpacityBackTop() const { return opacityBackTop; }
    float GetOpacityBackBottom() const { return opacityBackBottom; }
    int GetStretch() const { return stretch; }
    bool GetUseBack() const { return useBack != 0; }
    int GetSlideShow() const { return slideShow; }
    int GetScaleChoice() const { return scaleChoice; }
    float GetScaleFactorLinear() const { return scaleFactorLinear; }
    bool GetWarnings() const { return warning != 0; }

private:
    void applyDefaults (const std::string& userFolder);
    void setOpacityField (float& field, float value);
};

// The area factor of a scale choice (1..5: 0.5, 0.75, 1.0, 1.5, 2.0; any other value 1.0).
double ScaleAreaFactor (int choice);

// The program's one settings object.
AppSettings& AppSettingsObject();
} // namespace mirra
