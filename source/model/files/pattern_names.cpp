/*
 * Keeps the pattern-name list: one file name per pattern index, shared under one lock in
 * PatternNamesObjects, with the project it belongs to and a count of reads. ReadPatternXml fills
 * the list from the current project's pattern.xml. The list keeps only plain names whose files
 * exist in the project's PTN folder. The write paths copy the list under the lock and check files
 * without it. They empty gone entries in the list only if no read came between, then write
 * pattern.xml through a ".new" file. In device mode, use comes from PatternSlotStates and most
 * list operations return at once. A seam gives the project model the reload and the use test.
 */
#include "model/files/pattern_names.h"

#include "model/files/xml_reader.h"

#include "link/device/link_flags.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"

#include <utility>
#include <vector>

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
    // An index past the end is not honoured: with 3 entries, PutEntry (7, name) lands at index 3.
    if (index >= 0 && index < nameList().size())
        nameList().set (index, name);
    else
        nameList().add (name);
}

// Used means inside the list with a non-empty name; call with the lock held.
bool UsedLocked (int index)
{
    return index >= 0 && index < nameList().size() && nameList()[index].isNotEmpty();
}

bool InRange (int index)
{
    return index >= 0 && index < kPatternCount;
}

// A local project's folder, whatever the mode of the moment.
juce::File LocalProjectFolder (int project)
{
    return LocalPathFile (ProjectFolderPathOnSide (project, false));
}

juce::File PatternXmlFileOf (int project)
{
    return LocalProjectFolder (project).getChildFile (kPatternXmlName);
}

juce::File PatternFolderOf (int project)
{
    return LocalProjectFolder (project).getChildFile ("PTN");
}

// Under the lock: the list holds the local project's names. A list never read follows the project
// of the moment outside device mode, and from then on holds that project's.
bool ListHoldsLocked (int project)
{
    auto& state = PatternNamesObjects();
    // The adoption is kept: once the list follows project 2, a call for project 3 answers false
    // until ReadPatternXml stores another project.
    if (state.project == PatternNamesState::kListFollowsCurrent && project == CurrentProjectNumber.load()
        && ! IsDeviceMode())
        state.project = project;
    return state.project == project;
}

void AtLeastAllIndexes (juce::StringArray& names)
{
    // Only pads up to kPatternCount with empty names; a longer list keeps its extra entries.
    while (names.size() < kPatternCount)
        names.add ({});
}

// The names a project's pattern.xml gives, in the list's form (see ReadPatternXml); the count of
// names skipped as not plain.
int ReadNamesOf (int project, juce::StringArray& names)
{
    // Starts from kPatternCount empty entries, so a missing file, a parse failure or a root other
    // than "scheme" all give an all-empty list.
    names.clear();
    AtLeastAllIndexes (names);
    const auto file = PatternXmlFileOf (project);
    if (! file.existsAsFile())
        return 0;
    const auto root = ReadXmlFile (file.getFullPathName().toStdString());
    if (root == nullptr || ! root->hasTagName ("scheme"))
        return 0;
    const auto patternFolder = PatternFolderOf (project);
    int skipped = 0;
    int j = 0;
    // Each element child takes the next index in document order; the "number" attribute is not
    // read. A child that is not "pattern" still takes an index, left empty. More than
    // kPatternCount children lengthen the list.
    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        juce::String entry;
        if (child->hasTagName ("pattern"))
        {
            const auto name = child->getAllSubText();
            // A name that is not plain is counted as skipped; a plain name whose file is absent
            // from PTN is left empty without counting.
            if (name.isNotEmpty() && ! IsPlainPatternFileName (name))
                ++skipped;
            else if (name.isNotEmpty() && patternFolder.getChildFile (name).existsAsFile())
                entry = name;
        }
        if (j < names.size())
            names.set (j, entry);
        else
            names.add (entry);
        ++j;
    }
    return skipped;
}

// Empties the entries whose files are not in the project's pattern folder; the entries emptied, by
// index, with the names they had.
std::vector<std::pair<int, juce::String>> DropMissing (int project, juce::StringArray& names)
{
    std::vector<std::pair<int, juce::String>> dropped;
    const auto patternFolder = PatternFolderOf (project);
    for (int i = 0; i < names.size(); ++i)
    {
        const auto name = names[i];
        if (name.isEmpty())
            continue;
        // Names that are not plain go too, so the written file never carries one.
        if (! IsPlainPatternFileName (name) || ! patternFolder.getChildFile (name).existsAsFile())
        {
            dropped.emplace_back (i, name);
            names.set (i, {});
        }
    }
    return dropped;
}

// Writes the names as the project's pattern.xml: beside the old file, then moved over it, so a
// failed write keeps the old mapping.
bool WriteNamesOf (int project, const juce::StringArray& names)
{
    const auto target = PatternXmlFileOf (project);
    if (! target.getParentDirectory().createDirectory())
        return false;
    juce::XmlElement root ("scheme");
    for (int i = 0; i < names.size(); ++i)
    {
        auto* element = root.createNewChildElement ("pattern");
        // Empty entries are still written as empty elements, so each name keeps its position when
        // the reader assigns indexes by order.
        if (names[i].isNotEmpty())
            element->addTextElement (names[i]);
        element->setAttribute ("number", i);
    }
    const auto temp = target.getSiblingFile (juce::String (kPatternXmlName) + ".new");
    if (! root.writeTo (temp))
    {
        temp.deleteFile();
        return false;
    }
    // The target is replaced only by a complete ".new" file; on failure the leftover temp is
    // removed.
    if (! temp.moveFileTo (target))
    {
        temp.deleteFile();
        return false;
    }
    return true;
}
} // namespace

bool IsPlainPatternFileName (const juce::String& name)
{
    // Accepts a single non-empty name with no slash or backslash, no "..", no control character
    // (below 0x20, or 0x7f), and not ".".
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
    // In device mode the list is ignored: a slot state above 0 marks the index used.
    if (IsDeviceMode())
        return InRange (index) && PatternSlotStates[index].load() > 0;
    const juce::ScopedLock sl (listLock());
    return UsedLocked (index);
}

int SetPatternName (const juce::String& fileName, int index)
{
    if (IsDeviceMode())
        return 0;
    // An empty list is first filled with kPatternCount empty entries so a valid index can be set.
    // The length check and the reset each take the lock on their own.
    if (PatternNameListLength() == 0)
        ResetPatternList();
    const juce::ScopedLock sl (listLock());
    // An index past the list's end answers -1; nothing is appended here.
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
    // The source must hold a name. The destination need only be below kPatternCount; past the
    // list's end, PutEntry appends it.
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
        // Both used: the names swap in place. Otherwise the lock is released and MovePatternName
        // takes it again and rechecks the source.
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
        // Only the file goes; the list entry keeps its name. An empty name fails
        // IsPlainPatternFileName, so nothing is deleted, and the answer is 0 in every case.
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
    juce::StringArray names;
    // The snapshot and the read count are taken together, so the later relock can tell whether
    // ReadPatternXml ran while the files were checked without the lock.
    uint64_t reads;
    {
        const juce::ScopedLock sl (listLock());
        // False in device mode or when the list holds another project: nothing is written.
        if (! ListHoldsLocked (project))
            return false;
        names = nameList();
        reads = PatternNamesObjects().reads;
    }
    const auto dropped = DropMissing (project, names);
    {
        // The entries whose files are gone are emptied in the list too, unless it was read again or
        // changed there meanwhile.
        const juce::ScopedLock sl (listLock());
        if (ListHoldsLocked (project) && PatternNamesObjects().reads == reads)
            for (const auto& [index, name] : dropped)
                if (index < nameList().size() && nameList()[index] == name)
                    nameList().set (index, {});
    }
    return WriteNamesOf (project, names);
}

int ReadPatternXml()
{
    const int project = CurrentProjectForPaths();
    // A remote project folder leaves the list and its project untouched and answers 0.
    if (IsRemotePathString (ProjectFolderPath (project)))
        return 0;
    juce::StringArray names;
    // The file is read without the lock; only the swap into the list is under it.
    const int skipped = ReadNamesOf (project, names);
    const juce::ScopedLock sl (listLock());
    nameList() = names;
    PatternNamesObjects().project = project;
    // Raising the count makes writers that copied the old list leave the new list's entries alone.
    ++PatternNamesObjects().reads;
    return skipped;
}

juce::StringArray PatternNamesOfProject (int project)
{
    {
        const juce::ScopedLock sl (listLock());
        // The list answers only when it holds the project and is not empty; otherwise the names
        // come from the file and are not stored.
        if (ListHoldsLocked (project) && ! nameList().isEmpty())
        {
            juce::StringArray names = nameList();
            AtLeastAllIndexes (names);
            return names;
        }
    }
    juce::StringArray names;
    ReadNamesOf (project, names);
    return names;
}

bool ChangePatternNamesOfProject (int project, const std::function<void (juce::StringArray&)>& change)
{
    juce::StringArray names;
    bool fromList = false;
    uint64_t reads = 0;
    {
        const juce::ScopedLock sl (listLock());
        if (ListHoldsLocked (project))
        {
            AtLeastAllIndexes (nameList());
            // The change runs with the lock held, on the list itself, so the list and the written
            // file get the same edit.
            change (nameList());
            names = nameList();
            fromList = true;
            reads = PatternNamesObjects().reads;
        }
    }
    if (! fromList)
    {
        ReadNamesOf (project, names);
        change (names);
    }
    const auto dropped = DropMissing (project, names);
    {
        const juce::ScopedLock sl (listLock());
        if (ListHoldsLocked (project))
        {
            // Names from the file, or a list read again meanwhile, are replaced by the changed
            // names. Otherwise only entries still holding a dropped name are emptied.
            if (! fromList || PatternNamesObjects().reads != reads)
                nameList() = names; // the project's file was read into the list meanwhile
            else
                for (const auto& [index, name] : dropped)
                    if (index < nameList().size() && nameList()[index] == name)
                        nameList().set (index, {});
        }
    }
    // The write is tried whether or not the list took the names.
    return WriteNamesOf (project, names);
}

void DeletePatternFileOfProject (int project, const juce::String& name)
{
    // Same name rule as DeletePatternFile, in the given project's folder; the list is not touched.
    if (name.isEmpty() || ! IsPlainPatternFileName (name))
        return;
    const auto file = PatternFolderOf (project).getChildFile (name);
    if (file.existsAsFile())
        file.deleteFile();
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
    // The count of skipped names is dropped here.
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
// One static object, handed to the model by address, so it must outlive every call through the
// seam.
PatternNamesSeam patternNamesSeam; // stateless
} // namespace

void InstallPatternNameSeams()
{
    InstallModelSeam (&patternNamesSeam);
}

} // namespace mirra
