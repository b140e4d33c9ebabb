// pattern.xml and every other XML document the program reads. Oracles: a document that is read
// writes back (with the framework's writer) to text that reads and writes to the same text; reading the
// project's pattern.xml always leaves a list of at least 160 entries.
#include "fuzz/fuzz_support.h"
#include "model/files/pattern_names.h"
#include "model/files/xml_reader.h"

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzHome();
    if (auto root = ReadXmlDocument (data, size))
    {
        const auto text = root->toString();
        auto again = ReadXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8());
        FuzzCheck (again != nullptr, "written document reads again");
        // Adjacent texts (split by a dropped comment or instruction) are one text once written,
        // so the written form is compared: it must not change on a second round.
        FuzzCheck (again->toString() == text, "same document after a round trip");
    }

    const std::string path = LocalPathFile (ProjectFolderPath (0) + "\\pattern.xml").getFullPathName().toStdString();
    WriteFile (path, data, size);
    const int skipped = ReadPatternXml();
    FuzzCheck (skipped >= 0 && PatternNameListLength() >= 160, "a list of 160 entries at least");
    return 0;
}
