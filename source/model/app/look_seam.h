#pragma once

#include <atomic>

namespace mirra
{
// What the settings and the background pictures need of the interface: the program's look, the
// main display and the desktop scale. The interface installs its own at start-up; until then the
// offline look stands in: no look object, a 1080-pixel display, a scale kept in memory.
class LookSeam
{
public:
    virtual ~LookSeam() = default;

    // True once the program's look object exists (the settings file applies its values only then).
    virtual bool lookExists() = 0;
    // Re-applies the look for colour scheme 0..4 with the current background, opacity and fade.
    virtual void applyScheme (int scheme) = 0;
    // Height of the usable area of the main display in pixels at desktop scale 1.0 (the desktop
    // scale the settings choose does not change it).
    virtual int usableDisplayHeight() = 0;
    // The framework's global desktop scale.
    virtual double desktopScale() = 0;
    virtual void setDesktopScale (double scale) = 0;
    // True when the program runs as the standalone application (a new scale then waits for a restart).
    virtual bool isStandaloneApp() = 0;
    // Repaints the main editor when one is open.
    virtual void repaintEditor() = 0;
};

class OfflineLook : public LookSeam
{
public:
    bool lookExists() override { return false; }
    void applyScheme (int) override {}
    int usableDisplayHeight() override { return 1080; }
    double desktopScale() override { return scale; }
    void setDesktopScale (double s) override { scale = s; }
    bool isStandaloneApp() override { return false; }
    void repaintEditor() override {}

private:
    double scale = 1.0;
};

// The installed look; the offline look until SetLookSeam installs another.
LookSeam& Look();
// Installs a look (not owned; it must outlive its use). nullptr goes back to the offline look.
void SetLookSeam (LookSeam* look);
// The installed look (nullptr: the offline look), owned by ProgramObjects.
std::atomic<LookSeam*>& InstalledLookSlot();
} // namespace mirra
