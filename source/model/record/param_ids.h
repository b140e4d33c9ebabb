#pragma once

// Parameter ids, defined once. The record (CSmplPrm::GetParam, SetParam) and the accessor
// (CHMIPrmPadSmpl::GetValue, SetValue) share ids 0..128; ids 129..193 are the accessor's own.
// The record's own ids for the pad-table words (137..156) are a second, separate set below:
// the accessor reaches them as its ids 177..193, record id = accessor id - kTableIdOffset.
//
// Unscoped enums: the names are plain ints, so `case PrmSampleStart:` and
// `GetValue (PrmProject, -1)` cost what the bare numbers did. Each name reads like the key of the
// readable settings file where the id has one ("Sample.Start" -> PrmSampleStart).

namespace mirra
{

enum ParamId : int
{
    // ---- selection (record fields) ----
    PrmBank = 0, // current bank 0..9
    PrmPad = 1,  // current pad 0..15, 16 = the temporary pad

    // ---- project settings (project words) ----
    PrmProjectTempo = 10,    // BPM x 100
    PrmProjectTempoUse = 11, // 0 bank tempo, 1 project tempo
    PrmBusRouting = 12,
    PrmBusAssign = 13,
    PrmFxPrm4 = 14,
    PrmFxPrm5 = 15,
    PrmFxPrm6 = 16,
    PrmEfctLimit = 17,
    PrmDirectFx1 = 18, // 18..22: Direct Fx1..Fx5
    PrmDirectFx5 = 22,
    PrmBankProtectA = 23, // 23..32: protection of banks A..J
    PrmBankProtectJ = 32,
    PrmBankTempoA = 33, // 33..42: tempo of banks A..J
    PrmBankTempoJ = 42,
    PrmBankVolumeA = 53, // 53..62: stored (inverted) volume of banks A..J
    PrmBankVolumeJ = 62,

    // ---- pad and sample settings (pad record words) ----
    PrmSampleStatus = 100,  // 1 when the pad holds a sample
    PrmSampleChannel = 101, // channels of the pad's sample
    PrmSampleAbsEnd = 102,  // length in frames
    PrmSampleStart = 103,   // play start, frames
    PrmSampleEnd = 104,     // play end, frames
    PrmSampleLevel = 105,
    PrmSampleGate = 106,
    PrmSampleLoop = 107,
    PrmSampleEfct = 108,
    PrmSampleMuteGrp = 109,
    PrmSampleTempoSync = 110,
    PrmSampleTempo = 111,      // BPM x 100
    PrmSamplePolyphonic = 112, // bit field of 167..171
    PrmSampleLoopTop = 113,    // loop start, frames
    PrmSampleLoopTopUse = 114,
    PrmSamplePitchCoarse = 115,
    PrmSamplePitchFine = 116,
    PrmSampleReverseMode = 117,
    PrmSampleTimeStretch = 118, // per cent x 100
    PrmSampleUseVinyl = 119,
    PrmSampleBalance = 120,
    PrmSamplePadLink = 121,
    PrmSampleBusAsgn = 122,
    PrmSampleRoll = 123,
    PrmSampleAttack = 125,
    PrmSampleHold = 126,
    PrmSampleRelease = 127,
    PrmSampleName = 128, // the name of the pad argument

    // ---- the accessor's own ids ----
    PrmSampleRename = 129, // "Sample Name": a set renames the pad
    PrmCurrentSample = 130,
    PrmPadStatus = 131, // status (as 100) of a pad index
    PrmProject = 132,   // CurrentProjectNumber; a set switches project
    PrmZoomHorz = 133,
    PrmZoomVert = 134,
    PrmInfoSide = 135,
    PrmExportingSample = 136, // reads 1; text: the progress caption
    PrmFlag140 = 140,
    PrmPreview = 141,
    PrmPreview142 = 142,
    PrmValue143 = 143,
    PrmStepStart = 144, // 144..146: step targets of PrmStepValue (Start, End, Loop Start)
    PrmStepEnd = 145,
    PrmStepLoopTop = 146,
    PrmStatusInBank = 147, // status of a position in the current bank
    PrmStatusOfPad = 148,  // status of an absolute pad index
    PrmTsRatio = 149,      // per mille
    PrmBpmDetectRange = 150,
    PrmBpmMin = 151,
    PrmBpmMax = 152,
    PrmValue153 = 153,
    PrmPatternUsed = 154,
    PrmPatternBank = 155,
    PrmPatternNumber = 156,
    PrmValue157 = 157,
    PrmValue158 = 158,
    PrmParam159 = 159,
    PrmInitBank = 160,
    PrmInitOption = 161,
    PrmEmphasisType = 162,
    PrmEmphasisOverwrite = 163,
    PrmValue164 = 164,
    PrmDerivedSemitones = 165, // semitones of the current pad's time stretch
    PrmDerivedCents = 166,     // cents of the current pad's time stretch
    PrmFixedVelocity = 167,    // bit 0 of 112
    PrmAutoDetectBpm = 168,
    PrmVari = 169,          // bits 1..2 of 112
    PrmChromaticMode = 170, // bits 3..4 of 112
    PrmOneShot = 171,       // bit 5 of 112
    PrmMidiMapMode = 172,
    PrmMidiMapBase = 173,
    PrmMidiMapNote = 174,
    PrmMarker = 175, // marker n (the index argument) of the current pad
    PrmChopEdit = 176,
    PrmKey = 177, // 177..180: pad-table words 16..19 (record ids 137..140)
    PrmGroove = 178,
    PrmRate = 179,
    PrmHumanize = 180,
    PrmMarkerSet0 = 181, // 181..193: writes marker slots 0..12 (record ids 141..153)
    PrmMarkerSetLast = 193,
};

// The record's own ids of the pad-table words.
enum RecordParamId : int
{
    RecPrmKey = 137, // pad-table word 16
    RecPrmGroove = 138,
    RecPrmRate = 139,
    RecPrmHumanize = 140, // pad-table word 19
    RecPrmMarker0 = 141,  // 141..156: marker slots 0..15
    RecPrmMarker15 = 156,
};

// Accessor id of a pad-table word minus its record id.
constexpr int kTableIdOffset = PrmKey - RecPrmKey;
static_assert (kTableIdOffset == 40, "accessor ids 177.. are record ids 137..");

} // namespace mirra
