#pragma once

#include "model/app/look_seam.h"

#include <vector>

namespace mirra
{
namespace testsupport
{
// A look that records what the settings ask of it, over a display of a chosen height.
class TestLook : public LookSeam
{
public:
    bool exists = true;
    int height = 1080;
    bool standalone = false;
    double scale = 1.0;
    std::vector<int> appliedSchemes;
    std::vector<double> scalesSet;
    int repaints = 0;

    bool lookExists() override { return exists; }
    void applyScheme (int scheme) override { appliedSchemes.push_back (scheme); }
    int usableDisplayHeight() override { return height; }
    double desktopScale() override { return scale; }
    void setDesktopScale (double s) override
    {
        scale = s;
        scalesSet.push_back (s);
    }
    bool isStandaloneApp() override { return standalone; }
    void repaintEditor() override { ++repaints; }
};

// Installs a look for its lifetime.
class ScopedLook
{
public:
    explicit ScopedLook (LookSeam& look) { SetLookSeam (&look); }
    ~ScopedLook() { SetLookSeam (nullptr); }
    ScopedLook (const ScopedLook&) = delete;
    ScopedLook& operator= (const ScopedLook&) = delete;
};
} // namespace testsupport
} // namespace mirra
