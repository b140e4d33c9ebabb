#pragma once

#include "support/unique_temp_folder.h"

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>

namespace mirra
{

namespace testsupport
{
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder() : folder (makeUniqueTempFolder ("mirra_test")) {}
    ~TempFolder() { folder.deleteRecursively (false); }
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& file() const { return folder; }
    std::string path() const { return folder.getFullPathName().toStdString(); }
    // path() + "/" + relative
    std::string operator/ (const std::string& relative) const { return path() + "/" + relative; }

private:
    juce::File folder;
};

// Writes bytes to a file, creating its parent folders.
inline void writeFile (const std::string& path, const std::string& bytes)
{
    juce::File f (path);
    f.getParentDirectory().createDirectory();
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), (std::streamsize) bytes.size());
}

inline std::string readFile (const std::string& path)
{
    juce::MemoryBlock block;
    juce::File (path).loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

inline bool exists (const std::string& path)
{
    return juce::File (path).exists();
}
} // namespace testsupport

} // namespace mirra
