// settings.xml as any bytes: parsed by the program's XML reader, then applied to the settings with
// a look present, so every element's rule runs.
#include "model/app/look_seam.h"
#include "model/app/settings.h"
#include "model/files/xml_reader.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
class FuzzLook : public mirra::OfflineLook
{
public:
    bool lookExists() override { return true; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzLook look;
    mirra::SetLookSeam (&look);
    auto& settings = mirra::AppSettingsObject();
    settings = mirra::AppSettings {};
    if (auto root = mirra::ReadXmlDocument (data, size))
        settings.ApplySettingsDocument (*root);

    // Whatever the file held, every field is inside its range.
    if (settings.colorScheme < 0 || settings.colorScheme > 4 || settings.stretch < 0 || settings.stretch > 3
        || settings.slideShow < 0 || settings.slideShow > 4 || std::isnan (settings.opacity) || settings.opacity < 0.0f
        || settings.opacity > 10.0f || settings.user1 < 0 || settings.user1 > 1 || settings.user2 < 0
        || settings.user2 > 9 || settings.user3 < 0 || settings.user3 > 46)
        std::abort();
    return 0;
}
