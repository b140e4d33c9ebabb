#include "model/files/readable_settings.h"

#include "link/device/link_flags.h"
#include "link/files/file_facade.h"
#include "model/app/notification_bus.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

namespace mirra
{
namespace
{
constexpr int kProjectColumns = 43;
constexpr int kFirstPadField = 2; // fields 0 and 1 of a pad row: "A-01" and the name
constexpr int kLastPadField = 26;
constexpr int kNameBytes = 24;
constexpr int kTextRows = 163;
// A row of the text form is about 300 bytes; longer lines are cut here.
constexpr size_t kMaxLineBytes = 4096;

int projectColumnId (int k)
{
    return ParamIdByListIndex (k, 0);
}

// The parameter of a pad row's field (2..26), or -1.
int padFieldId (int field)
{
    return field >= kFirstPadField && field <= kLastPadField ? ParamIdByListIndex (field, 1) : -1;
}

// The fields of a row: each ends at a tab; text after the last tab is no field.
std::vector<std::string> tabFields (const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find ('\t'); tab != std::string::npos; tab = line.find ('\t', start))
    {
        fields.push_back (line.substr (start, tab - start));
        start = tab + 1;
    }
    return fields;
}

// The C library's atoi (blanks, a sign, digits, anything after ignored, 0 without digits), but
// held to 32 bits where atoi's overflow is undefined.
int32_t fieldValue (const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t> (value * 10 + (text[i] - '0'), (int64_t) INT32_MAX + 1);
    value = negative ? -value : value;
    return (int32_t) std::clamp<int64_t> (value, INT32_MIN, INT32_MAX);
}

std::string padLabel (int pad)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%s-%02d", BankLetter (pad / 16), pad % 16 + 1);
    return text;
}

// The name as the text form shows it: "EMPTY" without a sample, blanks for the characters that
// would end a field or a row, at least 24 characters.
std::string padNameField (int pad)
{
    std::string name = PrmSampleNameOrEmpty (pad).toStdString();
    for (auto& c : name)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    if (name.size() < (size_t) kNameBytes)
        name.append ((size_t) kNameBytes - name.size(), ' ');
    return name;
}

juce::String elementName (juce::String label, bool padElement)
{
    label = label.replaceCharacter (' ', '_');
    if (padElement)
        label = label.replaceCharacter ('(', '_').replaceCharacter (')', '_');
    return label;
}

bool writeFile (const std::string& path, const std::string& text)
{
    const auto slash = path.find_last_of ('/');
    FileMakeDirTree (path.substr (0, slash));
    const FileHandle h = FileOpen (path, kFileOpenWriteCreateTruncate);
    if (h < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();)
    {
        const int piece = (int) std::min<size_t> (text.size() - done, 0x10000);
        ok = FileWrite (h, text.data() + done, piece) == piece;
        done += (size_t) piece;
    }
    if (ok && ! IsRemotePath (path))
        ok = FileFlush (h) == 0;
    FileClose (h);
    return ok;
}
} // namespace

std::string ReadableSettingsPath (int project, const char* extension)
{
    return UserFolder() + (IsDeviceMode() ? "/REMOTE" : "") + "/PROJECT_" + std::to_string (project + 1) + "_PADCONF"
        + extension;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string ProjectSettingsText()
{
    auto& accessor = PrmPadSmpl();
    std::string text;
    text.reserve (64 * 1024);
    for (int k = 0; k < kProjectColumns; ++k)
        text += ParamKeyName (projectColumnId (k)).toStdString() + "\t";
    text += "\r\n";
    for (int k = 0; k < kProjectColumns; ++k)
        text += std::to_string (accessor.GetValue (projectColumnId (k), 0)) + "\t";
    text += "\r\n";

    text += (ParamKeyName (0) + "-" + ParamKeyName (1) + "(r.o.)\t").toStdString();
    text += (ParamKeyName (128) + "[24]\t").toStdString();
    for (int field = kFirstPadField; field <= kLastPadField; ++field)
        text += ParamKeyName (padFieldId (field)).toStdString() + "\t";
    text += "\r\n";

    for (int pad = 0; pad < kPadCount; ++pad)
    {
        text += padLabel (pad) + "\t" + padNameField (pad) + "\t";
        for (int field = kFirstPadField; field <= kLastPadField; ++field)
        {
            const int id = padFieldId (field);
            const int32_t value = accessor.GetValue (id, pad);
            char number[24];
            std::snprintf (number, sizeof (number),
                           (id >= PrmSampleAbsEnd && id <= PrmSampleEnd) || id == PrmSampleLoopTop ? "%010d" : "%d",
                           value);
            text += std::string (number) + "\t";
        }
        text += "\r\n";
    }
    return text;
}

std::string ProjectSettingsXml()
{
    auto& accessor = PrmPadSmpl();
    juce::XmlElement root ("PADCONF");
    auto* project = root.createNewChildElement ("Project_Settings");
    for (int k = 0; k < kProjectColumns; ++k)
    {
        const int id = projectColumnId (k);
        juce::String name;
        if (id >= PrmBankProtectA && id <= PrmBankProtectJ)
            name = juce::String ("BANK_") + BankLetter (id - 23) + "_Protect";
        else if (id >= PrmBankVolumeA && id <= PrmBankVolumeJ)
            name = juce::String ("BANK_") + BankLetter (id - 53) + "_VOLUME";
        else
            name = elementName (accessor.GetLabel (id), false);
        project->createNewChildElement (name)->setAttribute ("value",
                                                             accessor.GetValueText (id, accessor.GetValue (id, 0), 0));
    }

    for (int bank = 0; bank < 10; ++bank)
    {
        auto* bankElement = root.createNewChildElement (juce::String ("BANK_") + BankLetter (bank));
        for (int number = 0; number < 16; ++number)
        {
            const int pad = bank * 16 + number;
            auto* padElement = bankElement->createNewChildElement ("PAD_" + juce::String (number + 1));
            const auto add = [&] (int id)
            {
                padElement->createNewChildElement (elementName (accessor.GetLabel (id), true))
                    ->setAttribute ("value", accessor.GetValueText (id, accessor.GetValue (id, pad), pad));
            };
            if (accessor.GetValue (PrmSampleStatus, pad) == 0)
            {
                add (100);
                continue;
            }
            for (int id = 100; id <= PrmSampleRoll; ++id)
                add (id);
            padElement->createNewChildElement (elementName (accessor.GetLabel (PrmSampleName), true))
                ->setAttribute ("value", PrmSampleNameOrEmpty (pad));
        }
    }
    return root.toString().toStdString();
}

bool ExportProjectSettingsXml()
{
    const int project = CurrentProjectNumber.load();
    const std::string parameterFile = ProjectSettingsFilePath (project);
    FileStatRecord st;
    const bool hadFile =
        ! IsRemotePath (parameterFile) && FileStat (parameterFile, st) == 1 && st.mode != kFileModeFolder;
    // In device mode while the device's project is still being read, the save refuses (and says
    // so) and no readable form of the part read so far is written either.
    const bool deviceContentRead = ! IsDeviceMode() || SmplPrm().Owner().owned;
    aPrmSaveV2 (SmplPrm());
    if ((! IsDeviceMode() && ! hadFile) || ! deviceContentRead)
        return false;

    const bool text = writeFile (ReadableSettingsPath (project, ".txt"), ProjectSettingsText());
    const bool xml = writeFile (ReadableSettingsPath (project, ".xml"), ProjectSettingsXml());
    return text && xml;
}

// ---------------------------------------------------------------------------------------------
// Reading

void ParseProjectSettingsLine (const std::string& line, CSmplPrm& record)
{
    const auto fields = tabFields (line);
    for (int k = 0; k < kProjectColumns && k < (int) fields.size(); ++k)
        record.SetParam (projectColumnId (k), fieldValue (fields[(size_t) k]), 0);
}

void ParsePadSettingsLine (const std::string& line, CSmplPrm& record, int pad)
{
    if (pad < 0 || pad >= kPadCount)
        return;
    const auto fields = tabFields (line);
    if (fields.size() > 1)
        CopyNameField (record.sampleNames[pad], kNameBytes, juce::String::fromUTF8 (fields[1].c_str()), kNameBytes - 1,
                       0);
    for (int field = kFirstPadField; field <= kLastPadField && field < (int) fields.size(); ++field)
    {
        const int id = padFieldId (field);
        if (id != PrmSampleAbsEnd) // the length follows the sample file
            record.SetParam (id, fieldValue (fields[(size_t) field]), pad);
    }
}

void ParseSettingsLine (const std::string& line, int lineNumber, CSmplPrm& record)
{
    if (lineNumber == 1)
        ParseProjectSettingsLine (line, record);
    else if (lineNumber >= 3)
        ParsePadSettingsLine (line, record, lineNumber - 3);
}

bool LoadProjectSettingsTxt (const std::string& path)
{
    FileStatRecord st;
    if (FileStat (path, st) != 1 || st.mode == kFileModeFolder)
        return false;
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;

    // The file's values go into a scratch record first: the project changes only once the file
    // has been read and accepted.
    auto scratch = std::make_unique<CSmplPrm> (CSmplPrm::ScratchRecord {});
    scratch->ResetProject();

    std::string expectedKeys;
    for (int k = 0; k < kProjectColumns; ++k)
        expectedKeys += ParamKeyName (projectColumnId (k)).toStdString() + "\t";

    const uint8_t suppressed = NotifySuppressFlag.exchange (1);
    bool accepted = true;
    int lineNumber = 0;
    std::string line;
    const auto endLine = [&]
    {
        if (lineNumber == 0)
            accepted = line.compare (0, expectedKeys.size(), expectedKeys) == 0;
        else
            ParseSettingsLine (line, lineNumber, *scratch);
        line.clear();
        ++lineNumber;
    };

    // Rows end in CR LF as written, or LF (the file saved again by an editor), or CR alone.
    char buffer[8192];
    bool afterCR = false;
    for (int got; accepted && lineNumber < kTextRows && (got = FileRead (h, buffer, sizeof (buffer))) > 0;)
        for (int i = 0; i < got && accepted && lineNumber < kTextRows; ++i)
        {
            const char c = buffer[i];
            if (c == '\n' && afterCR)
            {
                afterCR = false;
                continue;
            }
            afterCR = c == '\r';
            if (c == '\r' || c == '\n')
                endLine();
            else if (line.size() < kMaxLineBytes)
                line.push_back (c);
        }
    if (accepted && ! line.empty() && lineNumber < kTextRows)
        endLine(); // a last row without a line end
    FileClose (h);
    NotifySuppressFlag = suppressed;
    if (! accepted || lineNumber == 0)
        return false;

    if (IsDeviceMode())
    {
        Seams().device->sendProjectParams (*scratch);
        for (int pad = 0; pad < kPadCount; ++pad)
            Seams().device->sendPadRecord (*scratch, pad);
        return true;
    }

    // The stream slots belong to the sample task.
    Seams().sampleTask->callOnTask (
        []
        {
            for (int pad = 0; pad < kPadCount; ++pad)
            {
                if (PadInfoIsUsable (pad))
                    PadStreamFindOrAlloc (pad);
                const ScopedPadInfoLock locked;
                PadSampleInfoEntry (pad)->changed = 0;
            }
        });
    auto& record = SmplPrm();
    {
        // The text form holds no project name: the project keeps its own (read under the record
        // lock, which is released before the copy takes the scratch record's lock: the two are
        // never held together).
        char name[kProjectNameBytes];
        {
            const ScopedRecordLock recordLock (record);
            std::memcpy (name, record.projectName, sizeof (name));
        }
        const ScopedRecordLock scratchLock (*scratch);
        std::memcpy (scratch->projectName, name, sizeof (name));
    }
    record.CopySettingsFrom (*scratch);
    record.SetUnsaved (1);
    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    return true;
}
} // namespace mirra
