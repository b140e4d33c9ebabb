/*
 * Maps parameter ids of the interface to rows of one table that give where a value lives (the
 * project record, the resolved pad's record entry or table word, an accessor field, or code of its
 * own), how a set is routed and notified, its range, default, key, label and value text. GetValue,
 * SetValue, GetRange, GetLabel, GetDefault and GetValueText each find the id's row through rowOf
 * and act on the row's enums; Special rows fall through to a switch per id. Record and table
 * writes go out through the seams' device client, which applies them locally or sends them as
 * device commands. Free helpers for stepping, clamping, pitch derived from time stretch and the
 * level curve sit alongside.
 */
#include "model/record/param_accessor.h"
#include "model/record/param_ids.h"

#include "link/device/link_flags.h"
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/app/progress_state.h"
#include "model/record/project_record.h"
#include "model/app/server_app.h"
#include "model/app/texts.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <locale>
#include <mutex>
#include <sstream>

namespace mirra
{

namespace
{
// The shared accessor values object; the pending name and its mutex live there.
AccessorValues& values()
{
    return AccessorValuesObject();
}

// ---------------------------------------------------------------------------------------------
// The id table

// Where GetValue reads and SetValue writes.
enum class Store : uint8_t
{
    None,    // reads 0
    Project, // record project-level id: CSmplPrm::GetParam (id, 0); set through DevCmdSetParamRaw
    Pad,     // record pad id of the resolved pad; set through DevCmdSetParam
    Table,   // pad-table word: record id = id - kTableIdOffset, of the resolved pad
    Field,   // the accessor's own field
    Special  // code of its own (below)
};

// What SetValue does (unless Special).
enum class OnSet : uint8_t
{
    Route,              // by the store: Project, Pad or Table
    StoreNotify,        // store the value, raise 3
    StoreBoolNotify,    // store value != 0, raise 3
    StoreSilent,        // store the value, raise nothing
    StoreIfChanged,     // store; raise 3 only when the value changed
    StoreIfChangedMidi, // when the value differs: store, raise 3, then 229; else nothing
    NotifyOnly,         // store nothing, raise 3
    Nothing,            // store nothing, raise nothing
    Special
};

// How a value is shown.
enum class Text : uint8_t
{
    Blank,          // " " and v
    Plain,          // v
    PlusOne,        // v + 1
    BankNumber,     // "BANK" and v + 1
    Fixed1,         // v / 100 with one decimal
    Fixed2,         // v / 100 with two decimals
    Percent1,       // v / 100 with one decimal and "%"
    List,           // entry v of the row's list; the row's else text (or empty) outside it
    Padded10,       // v left-padded with "0" to 10 characters
    Inverted127,    // 127 - v
    DirectFx,       // 32 "Off", else "MFX " and v + 1
    MuteGroup,      // "Off", "A".."J"
    Semitones,      // "+" for v >= 0, v, " semi"
    Cents,          // "+" for v >= 0, v, " cents"
    CentsPlusFrom1, // "+" for v >= 1, v, " cents"
    Balance,        // "MONO(L)", "L" n, "C", "R" n, "MONO(R)"
    BusAssign,      // 0 "DRY", else "BUS " and v
    Key,            // wheel number, "A"/"B" and the key name
    RatePlus8,      // v + 8
    PadName,        // 128: name of the pad argument
    SampleName,     // 129: "b-p:" and the name of pad v
    Selection,      // 130: "b-p" of the current selection
    ProjectName,    // 132
    ZoomH,          // 133
    ZoomV,          // 134
    Caption,        // 136: the progress caption
    TsRatio,        // 149
    BpmRange,       // 150
    DerivedPitch    // 165
};

// One-entry lists: value 0 shows the entry, any other value the row's otherwise text, so Effect
// Limit 1 shows "On ".
const char* const kOffOn[] = { "Off" };
const char* const kOFFON[] = { "OFF" };
const char* const kNoYes[] = { "No" };
const char* const kTempoSelect[] = { "Bank" };
const char* const kBusRouting[] = { "Serial", "3-1", "2-2", "2-1-1", "Parallel" };
const char* const kStatus[] = { "EMPTY", "EXIST", "PLAYING", "RECORDING" };
const char* const kChannel[] = { "---", "MONO", "STEREO" };
const char* const kPlayMode[] = { "Forward", "Reverse", "Fwd Ping-Pong" };
const char* const kRoll[] = { "Off", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
const char* const kInitOption[] = { "All", "All Samples", "Samples Bank", "All Patterns", "Pattern Bank" };
const char* const kEmphasis[] = { "PreEmphasis" };
const char* const kVari[] = { "Off", "Backing", "Ensemble", "TBD2" };
const char* const kChromatic[] = { "Mono", "Legato", "Poly" };
// Nine entries for values 0..8, matching the Groove row's range.
const char* const kGroove[] = { "Off",      "8beat <",   "8beat <<", "8beat >",  "8beat >>",
                                "16beat <", "16beat <<", "16beat >", "16beat >>" };
const char* const kHumanize[] = { "Off", "Low", "Med", "High" };
// Indexed by key value - 1, so key values 1..24 each have a name.
const char* const kKeyNames[] = { "-Ab min", "-B maj",  "-Eb min", "-F# maj", "-Bb min", "-Db maj",
                                  "-F  min", "-Ab maj", "-C  min", "-Eb maj", "-G  min", "-Bb maj",
                                  "-D  min", "-F  maj", "-A  min", "-C  maj", "-E  min", "-G  maj",
                                  "-B  min", "-D  maj", "-F# min", "-A  maj", "-Db min", "-E  maj" };

// A row's value texts; count bounds the index, and otherwise covers values outside 0..count-1.
struct TextList
{
    const char* const* entries = nullptr;
    int count = 0;
    const char* otherwise = nullptr; // text for values outside the list; nullptr: empty text
};

// Takes the count from the array's type, so a row's count always matches its list.
template <size_t N>
constexpr TextList list (const char* const (&entries)[N], const char* otherwise = nullptr)
{
    return { entries, (int) N, otherwise };
}

// The largest 32-bit value, the top of the frame-position ranges.
constexpr int32_t kMaxFrames = 2147483647;
// False in a row's fixed-default column: GetDefault then returns the current value instead of
// fixedDefault.
constexpr bool kCurrent = false; // default: the current value
using Field = AccessorWord CHMIPrmPadSmpl::*;

// One row per id, or per run of ids that differ only in a bank letter or number: in key and label,
// "%L" stands for the bank letter of (id - first) and "%N" for (id - first + numberBase).
struct ParamRow
{
    // Inclusive run of ids the row covers; rowOf points each id of the run at this row.
    int first, last;
    const char* key;
    const char* label; // nullptr: the label is MessageText (labelMessage)
    int labelMessage;
    // Added to the id's offset for "%N": the FX Prm row starts at base 4, so its second id shows
    // "FX Prm5".
    int numberBase;
    int32_t min, max;
    // When false, GetDefault returns the current value instead of fixedDefault.
    bool hasFixedDefault;
    int32_t fixedDefault;
    Text text;
    TextList texts;
    Store store;
    OnSet onSet;
    // Member pointer used by Store::Field reads and the Store* set kinds; nullptr where the row
    // stores nothing of its own.
    Field field;
};

// clang-format off
const ParamRow kRows[] = {
    // first                last                  key                        label               msg base min   max         fixed?    def    text                  list                               store           onSet                      field
    { PrmBank,              PrmBank,              "Bank",                    "Status",           -1, 0, 0,    9,          kCurrent, 0,     Text::BankNumber,     {},                                Store::Project, OnSet::Route,              nullptr },
    { PrmPad,               PrmPad,               "Pad",                     "Current Pad",      -1, 0, 0,    15,         kCurrent, 0,     Text::PlusOne,        {},                                Store::Project, OnSet::Route,              nullptr },
    { 2,                    9,                    "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmProjectTempo,      PrmProjectTempo,      "Project.ProjectTempo",    "Project Tempo:",   -1, 0, 4000, 20000,      true,     9000,  Text::Fixed1,         {},                                Store::Project, OnSet::Route,              nullptr },
    { PrmProjectTempoUse,   PrmProjectTempoUse,   "Project.ProjectTempoUse", "Tempo Select",     -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kTempoSelect, "Project"),    Store::Project, OnSet::Route,              nullptr },
    { PrmBusRouting,        PrmBusRouting,        "Project.Efct.BusRouting", "Effect Routing",   -1, 0, 0,    4,          kCurrent, 0,     Text::List,           list (kBusRouting),                Store::Project, OnSet::Route,              nullptr },
    { PrmBusAssign,         PrmBusAssign,         "Project.Efct.BusAssign",  "Bus FX Assign",    -1, 0, 0,    15,         kCurrent, 0,     Text::PlusOne,        {},                                Store::Project, OnSet::Route,              nullptr },
    { PrmFxPrm4,            PrmFxPrm6,            "Project.Efct.SubParam%N", "FX Prm%N",         -1, 4, 0,    127,        true,     64,    Text::Plain,          {},                                Store::Project, OnSet::Route,              nullptr },
    { PrmEfctLimit,         PrmEfctLimit,         "Project.Efct.Limit",      "Effect Limit",     -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOffOn, "On "),              Store::Project, OnSet::Route,              nullptr },
    { PrmDirectFx1,         PrmDirectFx5,         "Project.Efct.DirectFx%N", "Direct Fx%N",      -1, 1, 0,    32,         true,     32,    Text::DirectFx,       {},                                Store::Project, OnSet::Route,              nullptr },
    { PrmBankProtectA,      PrmBankProtectJ,      "Project.Bank%L.Protect",  "P",                -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOffOn, "On "),              Store::Project, OnSet::Route,              nullptr },
    { PrmBankTempoA,        PrmBankTempoJ,        "Project.Bank%L.Tempo",    "Bank %L Tempo:",   -1, 0, 4000, 20000,      true,     9000,  Text::Fixed1,         {},                                Store::Project, OnSet::Route,              nullptr },
    { 43,                   52,                   "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmBankVolumeA,       PrmBankVolumeJ,       "Project.Bank%L.Volume",   "Volume",           -1, 0, 0,    127,        kCurrent, 0,     Text::Inverted127,    {},                                Store::Project, OnSet::Route,              nullptr },
    { 63,                   99,                   "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleStatus,      PrmSampleStatus,      "Sample.Status",           "Status",           -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kStatus, "EMPTY"),           Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleChannel,     PrmSampleChannel,     "Sample.Channel",          "Channel",          -1, 0, 0,    2,          kCurrent, 0,     Text::List,           list (kChannel, "---"),            Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleAbsEnd,      PrmSampleAbsEnd,      "Sample.AbsEnd",           "Length(smpl)",     -1, 0, 0,    kMaxFrames, kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleStart,       PrmSampleStart,       "Sample.Start",            "Start",            -1, 0, 0,    kMaxFrames, kCurrent, 0,     Text::Padded10,       {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleEnd,         PrmSampleEnd,         "Sample.End",              "End",              -1, 0, 0,    kMaxFrames, kCurrent, 0,     Text::Padded10,       {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleLevel,       PrmSampleLevel,       "Sample.Level",            "Level",            -1, 0, 0,    127,        true,     127,   Text::Plain,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleGate,        PrmSampleGate,        "Sample.Gate",             "Gate",             -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOFFON, "ON"),               Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleLoop,        PrmSampleLoop,        "Sample.Loop",             "Loop",             -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOFFON, "ON"),               Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleEfct,        PrmSampleEfct,        "Sample.Efct",             "Effect",           -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOFFON, "ON"),               Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleMuteGrp,     PrmSampleMuteGrp,     "Sample.MuteGrp",          "Mute Group",       -1, 0, 0,    10,         kCurrent, 0,     Text::MuteGroup,      {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleTempoSync,   PrmSampleTempoSync,   "Sample.TempoSync",        "BPM Sync",         -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOFFON, "ON"),               Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleTempo,       PrmSampleTempo,       "Sample.Tempo",            "BPM",              -1, 0, 4000, 20000,      true,     9600,  Text::Fixed2,         {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSamplePolyphonic,  PrmSamplePolyphonic,  "Sample.Polyphonic",       "Polyphonic",       -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleLoopTop,     PrmSampleLoopTop,     "Sample.LoopTop",          "Loop Start",       -1, 0, 0,    kMaxFrames, kCurrent, 0,     Text::Padded10,       {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleLoopTopUse,  PrmSampleLoopTopUse,  "Sample.LoopTopUse",       "Loop Top",         -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kOFFON, "ON"),               Store::Pad,     OnSet::Route,              nullptr },
    { PrmSamplePitchCoarse, PrmSamplePitchCoarse, "Sample.PitchCoarse",      "Pitch Coarse",     -1, 0, -12,  12,         true,     0,     Text::Semitones,      {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSamplePitchFine,   PrmSamplePitchFine,   "Sample.PitchFine",        "Pitch Fine",       -1, 0, -100, 100,        true,     0,     Text::Cents,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleReverseMode, PrmSampleReverseMode, "Sample.ReverseMode",      "Play Mode",        -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kPlayMode, "Rev Ping-Pong"), Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleTimeStretch, PrmSampleTimeStretch, "Sample.TimeStretch",      "Time Stretch",     -1, 0, 5000, 15000,      true,     10000, Text::Percent1,       {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleUseVinyl,    PrmSampleUseVinyl,    "Sample.UseVinyl",         "Vinyl",            -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kNoYes, "Yes"),              Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleBalance,     PrmSampleBalance,     "Sample.Balance",          "Balance",          -1, 0, 13,   115,        true,     64,    Text::Balance,        {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSamplePadLink,     PrmSamplePadLink,     "Sample.PadLink",          "PAD Link",         -1, 0, 0,    10,         kCurrent, 0,     Text::MuteGroup,      {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleBusAsgn,     PrmSampleBusAsgn,     "Sample.BusAsgn",          "BUS FX Assign",    -1, 0, 0,    2,          kCurrent, 0,     Text::BusAssign,      {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleRoll,        PrmSampleRoll,        "Sample.Roll",             "Roll",             -1, 0, 0,    6,          kCurrent, 0,     Text::List,           list (kRoll),                      Store::Pad,     OnSet::Route,              nullptr },
    { 124,                  124,                  "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleAttack,      PrmSampleAttack,      "Sample.AHRAttack",        "Attack",           -1, 0, 0,    127,        kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleHold,        PrmSampleHold,        "Sample.AHRHold",          "Hold",             -1, 0, 1,    100,        kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleRelease,     PrmSampleRelease,     "Sample.AHRRelease",       "Release",          -1, 0, 0,    127,        kCurrent, 0,     Text::Blank,          {},                                Store::Pad,     OnSet::Route,              nullptr },
    { PrmSampleName,        PrmSampleName,        "Sample.Name",             "Pad Name",         -1, 0, 0,    15,         kCurrent, 0,     Text::PadName,        {},                                Store::Special, OnSet::Nothing,            nullptr },
    { PrmSampleRename,      PrmSampleRename,      "",                        "Sample Name",      -1, 0, 0,    159,        kCurrent, 0,     Text::SampleName,     {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmCurrentSample,     PrmCurrentSample,     "",                        "Current Sample",   -1, 0, 0,    159,        kCurrent, 0,     Text::Selection,      {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmPadStatus,         PrmPadStatus,         "",                        "Sample Status",    -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kStatus, "EMPTY"),           Store::Special, OnSet::Nothing,            nullptr },
    { PrmProject,           PrmProject,           "",                        "Project",          -1, 0, 0,    15,         kCurrent, 0,     Text::ProjectName,    {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmZoomHorz,          PrmZoomHorz,          "",                        "ZOOM HORZ",        -1, 0, 1,    65536,      kCurrent, 0,     Text::ZoomH,          {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmZoomVert,          PrmZoomVert,          "",                        "ZOOM VERT",        -1, 0, 1,    128,        kCurrent, 0,     Text::ZoomV,          {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmInfoSide,          PrmInfoSide,          "",                        "Info Side",        -1, 0, 0,    1,          kCurrent, 0,     Text::Plain,          {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::infoSide },
    { PrmExportingSample,   PrmExportingSample,   "",                        "Exporting Sample", -1, 0, 0,    1,          kCurrent, 0,     Text::Caption,        {},                                Store::Special, OnSet::Nothing,            nullptr },
    { 137,                  139,                  "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::None,    OnSet::NotifyOnly,         nullptr },
    { PrmFlag140,           PrmFlag140,           "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreBoolNotify,    &CHMIPrmPadSmpl::flag140 },
    { PrmPreview,           PrmPreview,           "",                        "Preview",          -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreBoolNotify,    &CHMIPrmPadSmpl::previewFlag },
    { PrmPreview142,        PrmPreview142,        "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreBoolNotify,    &CHMIPrmPadSmpl::previewFlag },
    { PrmValue143,          PrmValue143,          "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::value143 },
    { PrmStepStart,         PrmStepLoopTop,       "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::None,    OnSet::NotifyOnly,         nullptr },
    { PrmStatusInBank,      PrmStatusInBank,      "",                        "Status",           -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kStatus, "EMPTY"),           Store::Special, OnSet::Nothing,            nullptr },
    { PrmStatusOfPad,       PrmStatusOfPad,       "",                        "Sample Status",    -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kStatus, "EMPTY"),           Store::Special, OnSet::Nothing,            nullptr },
    { PrmTsRatio,           PrmTsRatio,           "",                        "Time Stretch",     -1, 0, 500,  1500,       kCurrent, 0,     Text::TsRatio,        {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::tsRatio },
    { PrmBpmDetectRange,    PrmBpmDetectRange,    "",                        "BPM DETECT RANGE", -1, 0, 0,    5,          kCurrent, 0,     Text::BpmRange,       {},                                Store::Field,   OnSet::StoreIfChanged,     &CHMIPrmPadSmpl::bpmDetectRange },
    { PrmBpmMin,            PrmBpmMin,            "",                        "BPM MIN:",         -1, 0, 50,   100,        kCurrent, 0,     Text::Plain,          {},                                Store::Field,   OnSet::Special,            &CHMIPrmPadSmpl::bpmMin },
    { PrmBpmMax,            PrmBpmMax,            "",                        "BPM MAX",          -1, 0, 100,  200,        kCurrent, 0,     Text::Plain,          {},                                Store::Field,   OnSet::Special,            &CHMIPrmPadSmpl::bpmMax },
    { PrmValue153,          PrmValue153,          "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::value153 },
    { PrmPatternUsed,       PrmPatternUsed,       "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Special, OnSet::NotifyOnly,         nullptr },
    { PrmPatternBank,       PrmPatternBank,       "",                        "Parameter",        -1, 0, 0,    9,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::patternBank },
    { PrmPatternNumber,     PrmPatternNumber,     "",                        "Parameter",        -1, 0, 0,    15,         kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::patternNumber },
    { PrmValue157,          PrmValue157,          "",                        nullptr,            44, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::value157 },
    { PrmValue158,          PrmValue158,          "",                        nullptr,            45, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kNoYes, "Yes"),              Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::value158 },
    { PrmParam159,          PrmParam159,          "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::None,    OnSet::NotifyOnly,         nullptr },
    { PrmInitBank,          PrmInitBank,          "",                        "INIT BANK:",       -1, 0, 0,    9,          kCurrent, 0,     Text::PlusOne,        {},                                Store::Field,   OnSet::StoreSilent,        &CHMIPrmPadSmpl::initBank },
    { PrmInitOption,        PrmInitOption,        "",                        "INIT OPTION:",     -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kInitOption),                Store::Field,   OnSet::StoreSilent,        &CHMIPrmPadSmpl::initOption },
    { PrmEmphasisType,      PrmEmphasisType,      "",                        "TYPE",             -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kEmphasis, "DeEmphasis"),    Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::emphasisType },
    { PrmEmphasisOverwrite, PrmEmphasisOverwrite, "",                        "OVERWRITE",        -1, 0, 0,    1,          kCurrent, 0,     Text::List,           list (kNoYes, "Yes"),              Store::Field,   OnSet::StoreNotify,        &CHMIPrmPadSmpl::overwrite },
    { PrmValue164,          PrmValue164,          "",                        "Parameter",        -1, 0, 0,    9,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreSilent,        &CHMIPrmPadSmpl::value164 },
    { PrmDerivedSemitones,  PrmDerivedSemitones,  "",                        "Pitch Coarse(V)",  -1, 0, -12,  7,          kCurrent, 0,     Text::DerivedPitch,   {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmDerivedCents,      PrmDerivedCents,      "",                        "Pitch Fine (V)",   -1, 0, -49,  50,         kCurrent, 0,     Text::CentsPlusFrom1, {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmFixedVelocity,     PrmFixedVelocity,     "",                        "Fixed Velocity",   -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmAutoDetectBpm,     PrmAutoDetectBpm,     "",                        "AUTO DETECT BPM",  -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::Special,            &CHMIPrmPadSmpl::autoDetectBpm },
    { PrmVari,              PrmVari,              "",                        "Vari",             -1, 0, 0,    2,          kCurrent, 0,     Text::List,           list (kVari),                      Store::Special, OnSet::Special,            nullptr },
    { PrmChromaticMode,     PrmChromaticMode,     "",                        "Chromatic Mode",   -1, 0, 0,    2,          kCurrent, 0,     Text::List,           list (kChromatic),                 Store::Special, OnSet::Special,            nullptr },
    { PrmOneShot,           PrmOneShot,           "",                        "One Shot",         -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmMidiMapMode,       PrmMidiMapMode,       "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreIfChangedMidi, &CHMIPrmPadSmpl::midiMapMode },
    { PrmMidiMapBase,       PrmMidiMapBase,       "",                        "Parameter",        -1, 0, 0,    9,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreIfChangedMidi, &CHMIPrmPadSmpl::midiMapBase },
    { PrmMidiMapNote,       PrmMidiMapNote,       "",                        "Parameter",        -1, 0, 0,    47,         kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::StoreIfChangedMidi, &CHMIPrmPadSmpl::midiMapNote },
    { PrmMarker,            PrmMarker,            "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Special, OnSet::Special,            nullptr },
    { PrmChopEdit,          PrmChopEdit,          "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Field,   OnSet::Special,            &CHMIPrmPadSmpl::chopEdit },
    // The key has value texts for 0..24, so its range covers them.
    { PrmKey,               PrmKey,               "",                        "Key",              -1, 0, 0,    24,         kCurrent, 0,     Text::Key,            {},                                Store::Table,   OnSet::Route,              nullptr },
    { PrmGroove,            PrmGroove,            "",                        "Groove",           -1, 0, 0,    8,          kCurrent, 0,     Text::List,           list (kGroove),                    Store::Table,   OnSet::Route,              nullptr },
    { PrmRate,              PrmRate,              "",                        "Rate",             -1, 0, -7,   7,          kCurrent, 0,     Text::RatePlus8,      {},                                Store::Table,   OnSet::Route,              nullptr },
    { PrmHumanize,          PrmHumanize,          "",                        "Humanize",         -1, 0, 0,    3,          kCurrent, 0,     Text::List,           list (kHumanize),                  Store::Table,   OnSet::Route,              nullptr },
    { PrmMarkerSet0,        PrmMarkerSetLast,     "",                        "Parameter",        -1, 0, 0,    1,          kCurrent, 0,     Text::Blank,          {},                                Store::Table,   OnSet::Route,              nullptr },
};
// clang-format on

// Ids outside the table: below 128 (negative included) they read and set like a pad id of the
// record (which holds nothing for them); above 193 they read 0 and a set only notifies.
const ParamRow kOutsideLow { -1, -1,          "", "Parameter", -1,           0,      0, 1, kCurrent,
                             0,  Text::Blank, {}, Store::Pad,  OnSet::Route, nullptr };
// Store::None reads 0; NotifyOnly stores nothing and raises only the change notification for the
// id.
const ParamRow kOutsideHigh { -1,          -1, "",          "Parameter",       -1,     0, 0, 1, kCurrent, 0,
                              Text::Blank, {}, Store::None, OnSet::NotifyOnly, nullptr };

// The highest id in the table; the index below has one slot for each id from 0 to 193.
constexpr int kLastId = 193;

const ParamRow& rowOf (int id)
{
    // Built once on the first call from kRows; a function-local static, so its construction is
    // thread-safe by the language.
    static const auto index = []
    {
        // Slots stay nullptr until a row claims them; where runs overlap, a later row overwrites
        // an earlier one.
        std::array<const ParamRow*, kLastId + 1> byId {};
        for (const auto& row : kRows)
            for (int i = row.first; i <= row.last; ++i)
                byId[(size_t) i] = &row;
        return byId;
    }();
    // Below PrmBank the id is read and set like a pad id of the record.
    if (id < PrmBank)
        return kOutsideLow;
    if (id > kLastId)
        return kOutsideHigh;
    // Ids inside 0..kLastId take their row from the index.
    return *index[(size_t) id];
}

// Substitutes only in rows covering more than one id; a single-id row keeps its text as is.
juce::String expandPattern (const char* pattern, const ParamRow& row, int id)
{
    juce::String text (pattern);
    if (row.last > row.first)
    {
        // The id's offset in the run: PrmBankTempoA + 2 gives offset 2, so "Bank %L Tempo:"
        // becomes "Bank C Tempo:".
        const int offset = id - row.first;
        text = text.replace ("%L", juce::String::charToString ((juce::juce_wchar) ('A' + offset)))
                   .replace ("%N", juce::String (offset + row.numberBase));
    }
    return text;
}

// Picks entry v for v in 0..count-1: kStatus with 2 gives "PLAYING", with 7 gives the otherwise
// text "EMPTY"; a list without otherwise gives empty text.
juce::String listText (const TextList& texts, int32_t v)
{
    if (v >= 0 && v < texts.count)
        return texts.entries[v];
    return texts.otherwise != nullptr ? juce::String (texts.otherwise) : juce::String();
}

// plusFrom sets where "+" starts: Cents pass 0, so 0 shows "+0 cents"; CentsPlusFrom1 passes 1, so
// 0 shows "0 cents".
juce::String signedWithUnit (int32_t v, int32_t plusFrom, const char* unit)
{
    return (v >= plusFrom ? "+" : "") + juce::String (v) + unit;
}

juce::String padLeft (const juce::String& text, int width)
{
    // Pads with spaces on the left until the text is width characters long.
    return text.paddedLeft (' ', width);
}

// A number in the shortest of plain and exponent form with 6 significant digits, as "%g" prints it.
juce::String formatGeneral (double value)
{
    // The classic locale keeps "." as the decimal point whatever the user's locale; precision 6
    // with neither fixed nor scientific set gives the general form: 1 prints "1", log2 of 3 prints
    // "1.58496".
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out.precision (6);
    out << value;
    return out.str();
}

// Ids sent through setParamRaw without a pad: bank, pad, the run from project tempo to the bank
// tempos, and the bank volumes. A Project row outside these would go to setParam with the resolved
// pad.
bool isProjectId (int id) noexcept
{
    return id == PrmBank || id == PrmPad || (id >= PrmProjectTempo && id <= PrmBankTempoJ)
        || (id >= PrmBankVolumeA && id <= PrmBankVolumeJ);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Free helpers

juce::String FormatFixed (double value, int decimals)
{
    // Fixed notation with the given decimals in the classic locale: a tempo of 9000 / 100 with one
    // decimal prints "90.0".
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out.setf (std::ios::fixed, std::ios::floatfield);
    out.precision (decimals);
    out << value;
    return out.str();
}

void SetPendingNameText (const juce::String& text)
{
    // The pending name is shared between threads; this mutex guards both its write and its read.
    std::lock_guard<std::mutex> guard (values().pendingNameLock);
    values().pendingName = text;
}

juce::String PendingNameText()
{
    // The rename set sends whatever text is pending at the time it runs.
    std::lock_guard<std::mutex> guard (values().pendingNameLock);
    return values().pendingName;
}

juce::String ParamKeyName (int id)
{
    // The row's key with "%L" and "%N" expanded; rows with an empty key give empty text.
    const ParamRow& row = rowOf (id);
    return expandPattern (row.key, row, id);
}

int ParamIdByListIndex (int position, int list)
{
    // List 0 is the project list: positions 0..32 map to ids 10..42 and 33..42 to 53..62, so
    // position 35 gives 55.
    if (list == 0)
    {
        if (position >= 0 && position <= 32)
            return 10 + position;
        if (position >= 33 && position <= 42)
            return 53 + position - 33;
        return -1;
    }
    if (list == 1)
    {
        // List 1 is the pad list, counted from 1: position 1 gives PrmSampleRename, position 0
        // gives -1.
        static const int padIds[] = {
            PrmSampleRename,    PrmSampleStatus,      PrmSampleChannel,     PrmSampleAbsEnd,   PrmSampleStart,
            PrmSampleEnd,       PrmSampleLevel,       PrmSampleGate,        PrmSampleLoop,     PrmSampleEfct,
            PrmSampleMuteGrp,   PrmSampleTempoSync,   PrmSampleTempo,       PrmSampleLoopTop,  PrmSamplePitchCoarse,
            PrmSamplePitchFine, PrmSampleReverseMode, PrmSampleTimeStretch, PrmSampleUseVinyl, PrmSampleBalance,
            PrmSamplePadLink,   PrmSampleBusAsgn,     PrmSampleRoll,        PrmSampleAttack,   PrmSampleHold,
            PrmSampleRelease
        };
        if (position >= 1 && position <= (int) std::size (padIds))
            return padIds[position - 1];
    }
    return -1;
}

int32_t PrmClampToRange (int id, int64_t value)
{
    // The bounds come from the id's row, through the accessor's GetRange.
    int32_t min = 0, max = 0;
    PrmPadSmpl().GetRange (id, min, max);
    // For the ids from AbsEnd to End, a value within 32 bits is judged as unsigned: from
    // 0xC0000000 up it counts as below zero and gives min (-5 gives min), from max + 1 up it
    // counts as wrapped past the top and gives max (a wrapped INT32_MAX + 1 reads -2147483648,
    // which gives max).
    if (id >= PrmSampleAbsEnd && id <= PrmSampleEnd && value >= INT32_MIN && value <= INT32_MAX)
    {
        // A 32-bit sum that wrapped past the top reads as large; one that went below zero as negative.
        const uint32_t u = (uint32_t) (int32_t) value;
        if (u >= 0xC0000000u)
            return min;
        if (u > (uint32_t) max)
            return max;
        return (int32_t) value;
    }
    // Other ids clamp in 64 bits, so a sum beyond 32 bits still lands on min or max.
    if (value < min)
        return min;
    if (value > max)
        return max;
    return (int32_t) value;
}

// Steps a value of the current pad (index -1) by delta through the accessor's own get and set, so
// each id's set kind decides what is stored; always returns true.
bool PrmStepValue (int id, int32_t delta)
{
    auto& a = PrmPadSmpl();
    if (id == PrmSampleStart || id == PrmSampleEnd)
    {
        // Start and End move by delta times the horizontal zoom, the sum taken in 64 bits and
        // clamped to the id's range.
        a.SetValue (id, PrmClampToRange (id, (int64_t) a.GetValue (id, -1) + (int64_t) delta * ZoomHorizontal.load()),
                    -1);
        a.SetValue (id, (int32_t) ((int64_t) a.GetValue (id, -1) + delta), -1);
    }
    else if (id == PrmZoomHorz || id == PrmZoomVert)
    {
        int64_t v = a.GetValue (id, -1);
        // Zoom doubles or halves per step whatever delta's size, then clamps: 64 up gives 128,
        // which the vertical range 1..128 keeps; 1 down gives 0, clamped to 1.
        if (delta < 0)
            v /= 2;
        else if (delta > 0)
            v *= 2;
        a.SetValue (id, PrmClampToRange (id, v), -1);
    }
    else if (id >= PrmStepStart && id <= PrmStepLoopTop)
    {
        // A step id moves the matching frame value of the current pad, clamped.
        const int target = id == PrmStepStart ? PrmSampleStart : (id == PrmStepEnd ? PrmSampleEnd : PrmSampleLoopTop);
        a.SetValue (target, PrmClampToRange (target, (int64_t) a.GetValue (target, -1) + delta), -1);
        // The step id itself is Store::None and NotifyOnly: this set stores nothing and only
        // raises the change notification for the step id.
        a.SetValue (id, (int32_t) ((int64_t) a.GetValue (id, -1) + delta), -1);
    }
    else
    {
        // Any other id adds delta without clamping; its row's set kind decides what happens.
        a.SetValue (id, (int32_t) ((int64_t) a.GetValue (id, -1) + delta), -1);
    }
    return true;
}

int32_t PrmStepInFrames (int id, int32_t delta, int pad)
{
    // A pad outside 0..159 has no entry to measure against and gives 0.
    if (pad > 159 || pad < 0)
        return 0;
    // Only Start, End and Loop Start are converted; other ids return delta as given.
    if (id != PrmSampleStart && id != PrmSampleEnd && id != PrmSampleLoopTop)
        return delta;
    const ScopedRecordLock locked (SmplPrm()); // the entry's lock too: one view of pad and record
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    // An entry with no channel count (unprobed or reset) gives 0 rather than dividing by zero.
    if (info == nullptr || info->channels <= 0)
        return 0;
    const int64_t c = SmplPrm().GetParam (id, pad);
    // The difference of the two ClampParamValue results, not delta, so a step stopped at an edge
    // reports only the part that took effect.
    const int64_t moved = (int64_t) ClampParamValue (id, c + delta, pad) - ClampParamValue (id, c, pad);
    // Divided by 2 x channels: a moved value of 400 on a stereo pad gives 400 / 4 = 100.
    return (int32_t) (moved / (2 * info->channels));
}

namespace
{
// x = 12 log2 (r / 10000) in single precision, its whole part t (towards zero) and the rest d.
struct RatioParts
{
    float x, t, d;
};

RatioParts ratioParts (int32_t ratio)
{
    // 10000 stands for no change: 20000 gives x = 12, t = 12, d = 0; 15000 gives x about 7.02.
    const float x = 12.0f * std::log2 ((float) ratio / 10000.0f);
    const float t = std::trunc (x);
    return { x, t, x - t };
}
} // namespace

int32_t PrmRatioToSemitones (int32_t ratio)
{
    // A zero or negative ratio has no logarithm and gives 0.
    if (ratio <= 0)
        return 0;
    const auto [x, t, d] = ratioParts (ratio);
    // Within half a semitone of the truncated part x keeps that part, with 0.005 of float slack on
    // the positive side: 15000 (x about 7.02) gives 7, 7000 (x about -6.17) gives -6.
    if (std::fabs (d) <= 0.5f)
        return x >= 0.0f ? (int32_t) std::trunc (x + 0.005f) : (int32_t) t;
    // Beyond half a semitone x rounds away from zero: 14000 (x about 5.83) gives 6.
    if (x < 0.0f)
        return (int32_t) std::trunc (x - 0.5f);
    return (int32_t) std::trunc (std::trunc (x + 0.5f) + 0.005f);
}

int32_t PrmRatioToCents (int32_t ratio)
{
    if (ratio <= 0)
        return 0;
    const auto [x, t, d] = ratioParts (ratio);
    (void) t;
    // Above this distance from the truncated part, the remainder is taken from the rounded value,
    // as PrmRatioToSemitones rounds.
    const float limit = x < 0.0f ? 0.495f : 0.5f;
    float e = d;
    if (std::fabs (d) > limit)
        e = x - (x < 0.0f ? std::trunc (x - 0.5f) : std::trunc (x + 0.5f));
    // Nudged 0.005 away from zero before truncating to cents: 14000 gives -17, 15000 (d about
    // 0.0196) gives 2.
    if (e > 0.0f)
        return (int32_t) std::trunc ((e + 0.005f) * 100.0f);
    return (int32_t) std::trunc ((e - 0.005f) * 100.0f);
}

void DerivedPitchCompare (int32_t ratio)
{
    const auto& accessor = PrmPadSmpl();
    // Each derived id is notified on the parameter channel only when its cache differs from what
    // the ratio gives now.
    if (accessor.centsCache != PrmRatioToCents (ratio))
        NotifyListeners (NOTIFY_CHANNEL_PARAM, PrmDerivedCents, 0.0f);
    if (accessor.semitonesCache != PrmRatioToSemitones (ratio))
        NotifyListeners (NOTIFY_CHANNEL_PARAM, PrmDerivedSemitones, 0.0f);
}

int32_t PrmBankVolume (int bank)
{
    if (bank < 0 || bank > 9)
        return 0;
    // Read through the accessor from the record's stored value, 127 minus it, as
    // PadPlaybackTable::bankVolume does with its published copy.
    return 127 - PrmPadSmpl().GetValue (PrmBankVolumeA + bank, -1);
}

int PrmPadIndexInBank (int pad)
{
    // An absolute pad index from a position in the current bank: position 3 in bank 2 gives 35.
    return pad + SmplPrm().CurrentSelection().bank * 16;
}

namespace
{
constexpr std::array<float, 128> makeLevelCurve()
{
    std::array<float, 128> c {};
    // i squared over 127: 0 gives 0, 64 gives about 32.25, 127 gives 127.
    for (int i = 0; i < 128; ++i)
        c[(size_t) i] = (float) (i * i) / 127.0f;
    return c;
}
// A constant, built by the compiler: the audio thread's gains read it with no first-use guard.
constexpr std::array<float, 128> kLevelCurve = makeLevelCurve();

// True while the record holds a change not yet saved.
bool projectUnsaved()
{
    // Read under the record lock, as the record's other fields are.
    const ScopedRecordLock locked (SmplPrm());
    return SmplPrm().unsaved == 1;
}
} // namespace

const std::array<float, 128>& LevelCurve()
{
    return kLevelCurve;
}

float PrmTableLookup (int index)
{
    // An index outside 0..127 gives 0 instead of reading past the curve.
    if (index < 0 || index >= 128)
        return 0.0f;
    return LevelCurve()[(size_t) index];
}

bool PrmEnabledOffline (int id)
{
    // False only for PrmSampleRoll; every other id counts as enabled.
    return id != PrmSampleRoll;
}

// ---------------------------------------------------------------------------------------------
// The accessor

int32_t CHMIPrmPadSmpl::resolvePad (int index) const
{
    // A given index (0 and above) is used as is, with no temporary-pad mapping here.
    if (index >= 0)
        return index;
    const auto current = SmplPrm().CurrentSelection();
    // A negative index means the current selection; position 16 becomes 160, the temporary pad's
    // index, never bank x 16 + 16, which is the next bank's first pad.
    if (current.pad == 16)
        return kPadCount;
    return current.bank * 16 + current.pad;
}

int32_t CHMIPrmPadSmpl::GetValue (int id, int index)
{
    const ParamRow& row = rowOf (id);
    auto& record = SmplPrm();
    // Pad and Table reads with a given index read that pad through the temporary-pad mapping.
    auto padValue = [this, index] (int recordId)
    {
        if (index >= 0)
            return PrmGetParamMapped (recordId, index);
        // With index -1 the pad is the current position, read back through GetValue (PrmPad), in
        // the current bank; PrmGetParamInBank turns position 16 into 160.
        return PrmGetParamInBank (recordId, GetValue (PrmPad, -1));
    };

    switch (row.store)
    {
        case Store::None: return 0;
        // Project rows read the record's project-level value with pad 0, never through the pad
        // mapping.
        case Store::Project: return record.GetParam (id, 0);
        case Store::Pad: return padValue (id);
        // Table ids read record id id - kTableIdOffset of the same pad a Pad id would read.
        case Store::Table: return padValue (id - kTableIdOffset);
        case Store::Field: return this->*row.field;
        case Store::Special: break;
    }

    switch (id)
    {
        // The value is the pad argument or the current position 0..16, not an absolute index;
        // GetValueText turns it into a name.
        case PrmSampleName: return index >= 0 ? index : record.CurrentSelection().pad;
        case PrmSampleRename: return resolvePad (index);
        case PrmCurrentSample: return record.CurrentPadIndex();
        case PrmPadStatus:
        // Both status ids read the sample status of the resolved pad through the temporary-pad
        // mapping.
        case PrmStatusOfPad: return PrmGetParamMapped (PrmSampleStatus, resolvePad (index));
        case PrmStatusInBank:
            return PrmGetParamInBank (PrmSampleStatus, index >= 0 ? index : record.CurrentSelection().pad);
        case PrmProject: return CurrentProjectNumber.load();
        case PrmZoomHorz: return ZoomHorizontal.load();
        case PrmZoomVert: return ZoomVertical.load();
        // Always 1; the text comes from the progress caption instead.
        case PrmExportingSample: return 1;
        case PrmPatternUsed:
            // An index outside 0..159 reads 0 without asking the pattern-names seam.
            if (index < 0 || index >= kPadCount)
                return 0;
            return Seams().patternNames->isPatternIndexUsed (index) ? 1 : 0;
        case PrmDerivedSemitones:
        case PrmDerivedCents:
        {
            // Derived from the current pad's time stretch; the cache follows every read.
            const int32_t r = GetValue (PrmSampleTimeStretch, -1);
            // A zero time stretch reads 0 and leaves the cache as it was.
            if (r == 0)
                return 0;
            // Each derived id updates only its own cache, which SetValue and DerivedPitchCompare
            // compare against.
            AccessorWord& cache = id == PrmDerivedSemitones ? semitonesCache : centsCache;
            cache = id == PrmDerivedSemitones ? PrmRatioToSemitones (r) : PrmRatioToCents (r);
            return cache;
        }
        // The polyphonic word packs bit 0 fixed velocity, bits 1-2 vari, bits 3-4 chromatic mode
        // and bit 5 one-shot: word 43 reads 1 for each of them. Fixed velocity and one-shot always
        // read the current pad; vari and chromatic mode read the pad of index.
        case PrmFixedVelocity: return GetValue (PrmSamplePolyphonic, -1) & 1;
        case PrmVari: return (GetValue (PrmSamplePolyphonic, index) >> 1) & 3;
        case PrmChromaticMode: return (GetValue (PrmSamplePolyphonic, index) >> 3) & 3;
        case PrmOneShot: return (GetValue (PrmSamplePolyphonic, -1) >> 5) & 1;
        // Here index is the marker number 0..15 of the current pad, not a pad.
        case PrmMarker: return PadSlotGet (index);
        default: return 0;
    }
}

// Dispatches on the row's set kind and always returns true; whether a Route set changes the record
// locally or goes to the device is up to the device client in the seams.
bool CHMIPrmPadSmpl::SetValue (int id, int32_t value, int index)
{
    const ParamRow& row = rowOf (id);
    const auto& seams = Seams();
    bool notify = true;

    switch (row.onSet)
    {
        case OnSet::Route:
            // Table ids go to the client's per-pad set under record id id - kTableIdOffset for the
            // resolved pad.
            if (row.store == Store::Table)
            {
                seams.device->setParam (id - kTableIdOffset, resolvePad (index), value);
                break;
            }
            if (row.store == Store::Project && isProjectId (id))
            {
                // Position 16 (the temporary pad) is not a pad the device can select.
                if (id == PrmPad && value == 16)
                    return true;
                // Project ids carry no pad.
                seams.device->setParamRaw (id, value);
                return true;
            }
            seams.device->setParam (id, resolvePad (index), value);
            // A time-stretch set asks the sample editor to refresh its derived pitch knobs when
            // the new ratio's semitones or cents differ from the caches; the caches themselves
            // change on the next derived read.
            if (id == PrmSampleTimeStretch
                && (PrmRatioToSemitones (value) != semitonesCache || PrmRatioToCents (value) != centsCache))
                seams.sampleEditor->refreshDerivedPitchKnobs();
            // Project and Pad routes return here without the common notification; a Table route
            // breaks out of the switch and raises it.
            return true;
        // StoreNotify and StoreBoolNotify store into the row's member; the bool kind turns any
        // nonzero value into 1, so 5 stores 1.
        case OnSet::StoreNotify: this->*row.field = value; break;
        case OnSet::StoreBoolNotify: this->*row.field = value != 0 ? 1 : 0; break;
        case OnSet::StoreSilent:
            this->*row.field = value;
            // StoreSilent stores the value and raises nothing.
            notify = false;
            break;
        case OnSet::StoreIfChanged:
            // Compared before the store: a repeated value stores the same number and stays silent.
            notify = this->*row.field != value;
            this->*row.field = value;
            break;
        case OnSet::StoreIfChangedMidi:
            // A repeated value returns at once, raising neither notification.
            if (this->*row.field == value)
                return true;
            this->*row.field = value;
            NotifyListeners (NOTIFY_PARAM_CHANGED, id, 0.0f);
            // The change notification for the id comes first, then the MIDI mode notification with
            // no id.
            NotifyListeners (NOTIFY_MIDI_MODE_CHANGED, 0, 0.0f);
            return true;
        case OnSet::NotifyOnly: break;
        case OnSet::Nothing: return true;
        // setSpecial raises its own notification where it does, so SetValue returns without the
        // common one.
        case OnSet::Special: setSpecial (id, value, index); return true;
    }
    if (notify)
        NotifyListeners (NOTIFY_PARAM_CHANGED, id, 0.0f);
    return true;
}

// The sets with rules of their own. Each raises 3 with the id at the end unless it says otherwise.
void CHMIPrmPadSmpl::setSpecial (int id, int32_t value, int index)
{
    auto& record = SmplPrm();
    const auto& seams = Seams();
    switch (id)
    {
        // Sends the pending name set through SetPendingNameText, cut to 23 characters, to the
        // resolved pad; value is ignored.
        case PrmSampleRename:
        {
            // The current pad 16 is the temporary pad (160), never bank x 16 + 16: that sum is the
            // next bank's first pad, whose name would be replaced.
            seams.device->setText (resolvePad (index), PendingNameText().substring (0, 23));
            break;
        }
        case PrmCurrentSample:
        {
            // value is an absolute pad index: 37 gives bank 2, pad 5. Division truncates toward
            // zero, so a bank below 0 needs value -16 or less; above 159 selects bank 9, pad 15.
            const int bank = value / 16;
            const int pad = value % 16;
            if (bank < 0)
            {
                // Bank is set before pad in every branch, each through SetValue, so the project
                // route sends them raw.
                SetValue (PrmBank, 0, -1);
                SetValue (PrmPad, 0, -1);
            }
            else if (bank > 9)
            {
                SetValue (PrmBank, 9, -1);
                SetValue (PrmPad, 15, -1);
            }
            else
            {
                SetValue (PrmBank, bank, -1);
                SetValue (PrmPad, pad, -1);
            }
            break;
        }
        case PrmProject:
        {
            // The same project number again is skipped unless index is -2, which forces a reload.
            if (value == CurrentProjectNumber.load() && index != -2)
                break;
            // A change not saved yet goes into its own project's file before another project (or
            // the same one again) is read over it: the save clock would otherwise lose it, or
            // write it into the newly chosen project's file.
            if (! IsDeviceMode() && projectUnsaved())
                seams.projectFiles->saveProject (SmplPrm());
            // The new number is stored before the device or local reload starts.
            CurrentProjectNumber = value;
            if (IsDeviceMode())
            {
                // index -2 only asks the sample task to resync, without selecting the project on
                // the device or showing progress.
                if (index == -2)
                {
                    seams.sampleTask->requestResync();
                }
                else
                {
                    // The wave is hidden and progress shown before the device is asked to select
                    // the project.
                    NotifyListeners (NOTIFY_WAVE_HIDE, 0, 0.0f);
                    NotifyListeners (NOTIFY_SHOW_PROGRESS, 0, 0.0f);
                    seams.device->selectProject();
                }
            }
            else
            {
                NotifyListeners (NOTIFY_WAVE_HIDE, 0, 0.0f);
                NotifyListeners (NOTIFY_SHOW_PROGRESS, 0, 0.0f);
                // Offline, the selection goes back to pad 0, then bank 0, before the resync
                // request and the pattern XML read.
                SetValue (PrmPad, 0, -1);
                SetValue (PrmBank, 0, -1);
                seams.sampleTask->requestResync();
                seams.patternNames->readPatternXml();
            }
            break;
        }
        case PrmZoomHorz: ZoomHorizontal = value; break;
        case PrmZoomVert: ZoomVertical = value; break;
        case PrmBpmMin:
            // Min and max keep a 1:2 ratio: min 60 (when max is above 60) makes max 120; max 150
            // (when min is below 150) makes min 75. A value that would cross the other bound is
            // ignored but still notified.
            if (value < bpmMax)
            {
                bpmMin = value;
                bpmMax = 2 * value;
            }
            break;
        case PrmBpmMax:
            if (value > bpmMin)
            {
                bpmMax = value;
                bpmMin = value / 2;
            }
            break;
        case PrmDerivedSemitones:
            // Semitones become a time-stretch ratio of the current pad: 7 gives 2^(7/12) x 10000,
            // about 14983 after truncation. The cache takes the given value, and no change
            // notification is raised for this id.
            SetValue (PrmSampleTimeStretch, (int32_t) std::trunc (std::pow (2.0f, (float) value / 12.0f) * 10000.0f),
                      -1);
            semitonesCache = value;
            return;
        case PrmDerivedCents:
        {
            // Cents add to the cached semitones, the total limited to -12..7: cents 50 with cache
            // 7 gives 7.5, limited to 7, so the ratio is 14983.
            const double y = juce::jlimit (-12.0, 7.0, (double) value / 100.0 + semitonesCache);
            SetValue (PrmSampleTimeStretch, (int32_t) std::trunc (std::pow (2.0, y / 12.0) * 10000.0), -1);
            centsCache = value;
            return;
        }
        case PrmFixedVelocity:
            // Each bit setter reads the polyphonic word, replaces its bits and writes it back
            // through Route: fixed velocity 1 on word 42 gives 43. Fixed velocity works on the
            // current pad, the other bit setters on the pad of index.
            SetValue (PrmSamplePolyphonic, (GetValue (PrmSamplePolyphonic, -1) & ~1) | (value & 1), -1);
            break;
        case PrmAutoDetectBpm:
            autoDetectBpm = value;
            // Mirrored into the server app's flag as 0 or 1; no change notification for this id.
            ServerAppObject().autoDetectTempo = value != 0 ? 1 : 0;
            return;
        case PrmVari:
            SetValue (PrmSamplePolyphonic, (GetValue (PrmSamplePolyphonic, index) & ~(3 << 1)) | ((value & 3) << 1),
                      index);
            break;
        case PrmChromaticMode:
            SetValue (PrmSamplePolyphonic, (GetValue (PrmSamplePolyphonic, index) & ~(3 << 3)) | ((value & 3) << 3),
                      index);
            break;
        case PrmOneShot:
            SetValue (PrmSamplePolyphonic, (GetValue (PrmSamplePolyphonic, index) & ~(1 << 5)) | ((value & 1) << 5),
                      index);
            // One-shot on turns gate, loop and loop-top use off for the same pad; turning it off
            // leaves them as they are.
            if (value != 0)
            {
                SetValue (PrmSampleGate, 0, index);
                SetValue (PrmSampleLoop, 0, index);
                SetValue (PrmSampleLoopTopUse, 0, index);
            }
            break;
        case PrmMarker:
        {
            // Here index is the marker number; marker 0 cannot be set this way, and a refused
            // value returns without notification.
            const int n = index;
            if (n < 1 || n > 15)
                return;
            // Neighbours read through PadSlotGet, -1 when empty or when the current pad names no
            // table; marker 15 has no next.
            const int64_t previous = PadSlotGet (n - 1);
            const int64_t next = n < 15 ? PadSlotGet (n + 1) : -1;
            const int64_t length = GetValue (PrmSampleAbsEnd, -1);
            // Taken only when it is more than 1000 past the previous marker, at most AbsEnd - 1000
            // and more than 1000 before the next: with previous 5000, next 9000 and length 100000,
            // 6500 is taken and 6000 is not.
            const bool accepted = (previous == -1 || value > previous + 1000) && value <= length - 1000
                && (next == -1 || value < next - 1000);
            if (! accepted)
                return;
            PadSlotSet (n, value);
            break;
        }
        case PrmChopEdit:
            // In device mode the device also gets pad flag 2 for the current pad; chopEdit is
            // stored in both modes.
            if (IsDeviceMode())
                seams.device->setPadFlag (record.CurrentPadIndex(), 2);
            chopEdit = value;
            break;
        default: break;
    }
    // Every case that breaks lands here; the cases that return raise nothing of their own.
    NotifyListeners (NOTIFY_PARAM_CHANGED, id, 0.0f);
}

void CHMIPrmPadSmpl::GetRange (int id, int32_t& min, int32_t& max) const
{
    const ParamRow& row = rowOf (id);
    min = row.min;
    // Ids outside the table report 0..1 from the outside rows.
    max = row.max;
}

juce::String CHMIPrmPadSmpl::GetLabel (int id) const
{
    const ParamRow& row = rowOf (id);
    // A row with a null label takes its label from a message text by number.
    if (row.label == nullptr)
        return MessageText (row.labelMessage);
    return expandPattern (row.label, row, id);
}

int32_t CHMIPrmPadSmpl::GetDefault (int id, int index)
{
    const ParamRow& row = rowOf (id);
    // Fixed-default rows give fixedDefault (tempo 9000, level 127, balance 64); the others give
    // the current value of the pad of index.
    return row.hasFixedDefault ? row.fixedDefault : GetValue (id, index);
}

juce::String CHMIPrmPadSmpl::GetValueText (int id, int32_t v, int pad)
{
    const ParamRow& row = rowOf (id);
    auto& record = SmplPrm();
    // Formats v by the row's text kind; pad matters only for PadName. Several kinds widen to 64
    // bits before adding, so INT32_MAX + 1 does not overflow.
    switch (row.text)
    {
        // One leading space: 5 shows " 5".
        case Text::Blank: return " " + juce::String (v);
        case Text::Plain: return juce::String (v);
        // Positions shown counted from 1: pad 0 shows "1".
        case Text::PlusOne: return juce::String ((int64_t) v + 1);
        case Text::BankNumber: return "BANK" + juce::String ((int64_t) v + 1);
        // Fixed1: tempo 9000 shows "90.0"; Fixed2: 9600 shows "96.00"; Percent1: 10000 shows
        // "100.0%".
        case Text::Fixed1: return FormatFixed ((float) v / 100.0f, 1);
        case Text::Fixed2: return FormatFixed ((float) v / 100.0f, 2);
        case Text::Percent1: return FormatFixed ((float) v / 100.0f, 1) + "%";
        case Text::List: return listText (row.texts, v);
        case Text::Padded10:
        {
            char buffer[24];
            // Ten digits padded with zeros: 4410 shows "0000004410"; the buffer has room for a
            // negative value too.
            std::snprintf (buffer, sizeof (buffer), "%010d", (int) v);
            return buffer;
        }
        case Text::Inverted127: return juce::String (127 - (int64_t) v);
        // 32 shows "Off", 0 shows "MFX 1".
        case Text::DirectFx: return v == 32 ? juce::String ("Off") : "MFX " + juce::String ((int64_t) v + 1);
        case Text::MuteGroup: return MuteGroupText (v);
        case Text::Semitones: return signedWithUnit (v, 0, " semi");
        case Text::Cents: return signedWithUnit (v, 0, " cents");
        case Text::CentsPlusFrom1: return signedWithUnit (v, 1, " cents");
        // 13 shows "MONO(L)", 40 shows "L24", 64 shows "C", 100 shows "R36", 115 shows "MONO(R)".
        case Text::Balance:
            if (v < 14)
                return "MONO(L)";
            if (v < 64)
                return "L" + juce::String (64 - v);
            if (v == 64)
                return "C";
            if (v <= 114)
                return "R" + juce::String (v - 64);
            return "MONO(R)";
        case Text::BusAssign: return v == 0 ? juce::String ("DRY") : "BUS " + juce::String (v);
        case Text::Key:
        {
            // Below 1 shows "--"; the wheel is (v - 1) / 2 + 1, odd values take A and even ones B:
            // 5 shows "3A-Bb min".
            if (v < 1)
                return "--";
            juce::String text = juce::String ((v - 1) / 2 + 1) + ((v % 2) != 0 ? "A" : "B");
            // Above 24 only the wheel number and the letter are shown.
            if (v <= 24)
                text += kKeyNames[v - 1];
            return text;
        }
        case Text::RatePlus8: return juce::String ((int64_t) v + 8);
        case Text::PadName:
        {
            const auto current = record.CurrentSelection();
            // Pad argument 16, or the current position 16, names the temporary pad 160; any other
            // position is taken in the current bank.
            const int p = pad >= 0 ? pad : current.pad;
            return PadNameOrEmpty (p == 16 ? kPadCount : current.bank * 16 + p);
        }
        case Text::SampleName:
        {
            // v is an absolute index: 37 shows "3-6:" and pad 37's name; a negative v means the
            // current pad.
            const int p = v >= 0 ? v : record.CurrentPadIndex();
            return juce::String (p / 16 + 1) + "-" + juce::String (p % 16 + 1) + ":" + PadNameOrEmpty (p);
        }
        case Text::Selection:
        {
            const auto current = record.CurrentSelection();
            // The current bank and position counted from 1; v is ignored.
            return juce::String (current.bank + 1) + "-" + juce::String (current.pad + 1);
        }
        case Text::ProjectName:
            // Only projects 0..15 have names; any other number (-1 before a choice) shows nothing.
            if (v < 0 || v > 15)
                return {};
            // Project 0 shows " 1 " and its name with trailing spaces trimmed.
            return " " + juce::String (v + 1) + " " + Seams().projectFiles->projectName (v).trimEnd();
        // Horizontal zoom as its power of two: 8 shows "3x H", padded on the left to 8 characters.
        case Text::ZoomH: return padLeft (formatGeneral (v >= 1 ? std::log2 ((double) v) : 0.0) + "x H", 8);
        // Vertical zoom shows its factor: 4 shows "x4 V", padded on the left to 8 characters.
        case Text::ZoomV: return padLeft ("x" + juce::String (v) + " V", 8);
        case Text::Caption:
        {
            juce::String caption;
            // The caption is read from the progress state each time; v is ignored.
            progressGetCaption (caption);
            return caption;
        }
        case Text::TsRatio:
        {
            // v is in tenths of a percent: 1200 with tempo 9000 shows "120.0% - BPM 90.00 to
            // 108.00"; a tempo of 0 shows only "120.0%".
            const float d = (float) v / 10.0f;
            const int32_t t = GetValue (PrmSampleTempo, -1);
            if (t == 0)
                return FormatFixed (d, 1) + "%";
            const float to = std::trunc (d / 100.0f * (float) t) / 100.0f;
            return FormatFixed (d, 1) + "% - BPM " + FormatFixed ((float) t / 100.0f, 2) + " to " + FormatFixed (to, 2);
        }
        // The range shows v and its double: 60 gives "min:60 max:120".
        case Text::BpmRange: return "min:" + juce::String (v) + " max:" + juce::String (2 * (int64_t) v);
        case Text::DerivedPitch:
        {
            const int32_t r = GetValue (PrmSampleTimeStretch, -1);
            // A zero time stretch shows nothing.
            if (r == 0)
                return {};
            // Derived semitones plus cents: 14000 gives 6 - 0.17 = 5.83, shown "+5.83"; 0 shows
            // "0.00" without a sign.
            const float x = (float) PrmRatioToSemitones (r) + (float) PrmRatioToCents (r) / 100.0f;
            return (x > 0.0f ? "+" : "") + FormatFixed (x, 2);
        }
    }
    return {};
}

void CHMIPrmPadSmpl::ResetState()
{
    // These five values survive the reset; everything else returns to its default.
    const int32_t keep153 = value153, keep158 = value158, keepChop = chopEdit;
    const int32_t keepSemitones = semitonesCache, keepCents = centsCache;
    *this = CHMIPrmPadSmpl {};
    value153 = keep153;
    value158 = keep158;
    chopEdit = keepChop;
    semitonesCache = keepSemitones;
    centsCache = keepCents;
    // -1 is the number before a choice, which the project text shows as nothing.
    CurrentProjectNumber = -1;
}

} // namespace mirra
