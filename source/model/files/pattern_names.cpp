#include "model/files/pattern_names.h"

#include "model/files/xml_reader.h"

#include "link/device/link_flags.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"

namespace mirra
{

namespace
{
// The current project (parameter 132) names the project folder.
int CurrentProjectForPaths()
{
    return PrmPadSmpl().GetValue (PrmProject, -1);
}

juce::CriticalSection& listLock()
{
    return PatternNamesObjects().lock;
}
juce::StringArray& nameList()
{
    return PatternNamesObjects().list;
}

const char* const kPatternXmlName = "pattern.xml";

// Writes an entry: replaces it inside the list, appends one entry at the end otherwise (the list
// never has holes). Call with the lock held.
void PutEntry (int index, const juce::String& name)
{
    if (index >= 0 && index < nameList().size())
        nameList().set (index, name);
    else
        nameList().add (name);
}

bool UsedLocked (int index)
{
    return index >= 0 && index < nameList().size() && nameList()[index].isNotEmpty();
}

bool InRange (int index)
{
    return index >= 0 && index < kPatternCount;
}

juce::File PatternXmlFile()
{
    return LocalPathFile (ProjectFolderPath (CurrentProjectForPaths()) + "\\" + kPatternXmlName);
}
} // namespace

bool IsPlainPatternFileName (const juce::String& name)
{
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name.contains (".."))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return name != ".";
}

juce::StringArray PatternNameListSnapshot()
{
    const juce::ScopedLock sl (listLock());
    return nameList();
}

int PatternNameListLength()
{
    const juce::ScopedLock sl (listLock());
    return nameList().size();
}

void ResetPatternList()
{
    const juce::ScopedLock sl (listLock());
    nameList().clear();
    for (int i = 0; i < kPatternCount; ++i)
        nameList().add ({});
}

bool IsPatternIndexUsed (int index)
{
    if (IsDeviceMode())
        return InRange (index) && PatternSlotStates[index].load() > 0;
    const juce::ScopedLock sl (listLock());
    return UsedLocked (index);
}

int SetPatternName (const juce::String& fileName, int index)
{
    if (IsDeviceMode())
        return 0;
    if (PatternNameListLength() == 0)
        ResetPatternList();
    const juce::ScopedLock sl (listLock());
    if (index < 0 || index >= nameList().size())
        return -1;
    nameList().set (index, fileName);
    return 0;
}

int ClearPatternName (int index)
{
    const juce::ScopedLock sl (listLock());
    if (UsedLocked (index))
        nameList().set (index, {});
    return 0;
}

int MovePatternName (int source, int destination)
{
    const juce::ScopedLock sl (listLock());
    if (! UsedLocked (source) || ! InRange (destination))
        return -1;
    if (source == destination)
        return 0;
    const auto name = nameList()[source];
    PutEntry (destination, name);
    nameList().set (source, {});
    return 0;
}

int ExchangePatternNames (int a, int b)
{
    {
        const juce::ScopedLock sl (listLock());
        if (! UsedLocked (a) || ! InRange (b))
            return -1;
        if (UsedLocked (b))
        {
            const auto nameA = nameList()[a];
            nameList().set (a, nameList()[b]);
            nameList().set (b, nameA);
            return 0;
        }
    }
    return MovePatternName (a, b);
}

int DeletePatternFile (int index)
{
    if (IsDeviceMode())
        return 0;
    juce::String name;
    {
        const juce::ScopedLock sl (listLock());
        if (nameList().isEmpty() || index < 0 || index >= nameList().size())
            return 0;
        name = nameList()[index];
    }
    const auto folder = LocalPathFile (ProjectFolderPath (CurrentProjectForPaths())).getChildFile ("PTN");
    if (! folder.isDirectory() || ! IsPlainPatternFileName (name))
        return 0;
    const auto file = folder.getChildFile (name);
    if (file.existsAsFile())
        file.deleteFile();
    return 0;
}

bool WritePatternXml (int project)
{
    if (IsDeviceMode())
        return false;

    const auto target = PatternXmlFile();
    if (! target.getParentDirectory().createDirectory())
        return false;

    const auto patternFolder = LocalPathFile (PatternsFolderPath (project));
    juce::XmlElement root ("scheme");
    {
        const juce::ScopedLock sl (listLock());
        for (int i = 0; i < nameList().size(); ++i)
        {
            auto* element = root.createNewChildElement ("pattern");
            const auto name = nameList()[i];
            if (name.isNotEmpty() && IsPlainPatternFileName (name) && patternFolder.getChildFile (name).existsAsFile())
                element->addTextElement (name);
            else
                nameList().set (i, {});
            element->setAttribute ("number", i);
        }
    }

    // Written beside the old file and then moved over it, so a failed write keeps the old mapping.
    const auto temp = target.getSiblingFile (juce::String (kPatternXmlName) + ".new");
    if (! root.writeTo (temp))
    {
        temp.deleteFile();
        return false;
    }
    if (! temp.moveFileTo (target))
    {
        temp.deleteFile();
        return false;
    }
    return true;
}

int ReadPatternXml()
{
    const auto projectFolder = ProjectFolderPath (CurrentProjectForPaths());
    if (IsRemotePathString (projectFolder))
        return 0;

    ResetPatternList();

    const auto file = PatternXmlFile();
    if (! file.existsAsFile())
        return 0;
    const auto root = ReadXmlFile (file.getFullPathName().toStdString());
    if (root == nullptr || ! root->hasTagName ("scheme"))
        return 0;

    const auto patternFolder = LocalPathFile (PatternsFolderPath (CurrentProjectForPaths()));
    int skipped = 0;
    int j = 0;
    const juce::ScopedLock sl (listLock());
    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        juce::String entry;
        if (child->hasTagName ("pattern"))
        {
            const auto name = child->getAllSubText();
            if (name.isNotEmpty() && ! IsPlainPatternFileName (name))
                ++skipped;
            else if (name.isNotEmpty() && patternFolder.getChildFile (name).existsAsFile())
                entry = name;
        }
        PutEntry (j, entry);
        ++j;
    }
    return skipped;
}

juce::String GetLocalPatternName (int i)
{
    if (IsDeviceMode())
        return {};
    const juce::ScopedLock sl (listLock());
    if (i < 0 || i >= nameList().size())
        return {};
    return nameList()[i];
}

namespace
{
void ReloadPatternNames()
{
    ReadPatternXml();
}
} // namespace

namespace
{
// The project model's way to the pattern list.
class PatternNamesSeam : public PatternNamesClient
{
public:
    void readPatternXml() override { ReloadPatternNames(); }
    bool isPatternIndexUsed (int index) override { return IsPatternIndexUsed (index); }
};
PatternNamesSeam patternNamesSeam; // stateless
} // namespace

void InstallPatternNameSeams()
{
    InstallModelSeam (&patternNamesSeam);
}

} // namespace mirra
