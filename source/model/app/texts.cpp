/*
 * Holds the user texts as three UTF-8 tables in English, Italian and Japanese that share one index
 * order, plus one English table of result-code texts and the mute-group names. MessageText and
 * ResultText read the atomic language setting from the server app object on every call and pass it
 * to their In variants. MessageTextIn picks a table through tableOfLanguage, which uses the
 * setting order (0 English, 1 Japanese, 2 Italian), while MessageTextTable uses the separate
 * TextTableLanguage order (0 English, 1 Italian, 2 Japanese). Result codes are turned into table
 * entries by resultEntry; a code without its own entry falls back to the generic error if it is
 * negative, or to a per-language success text if it is zero or positive. Out-of-range indexes
 * return "-" or an empty text and never index past a table.
 */
#include "model/app/texts.h"

#include "model/app/server_app.h"

namespace mirra
{

// User texts as UTF-8 literals. Trailing blanks belong to the texts. Entry 81 of each language is
// joined from three pieces around the firmware version the application needs.

namespace
{
// The macro is joined to its neighbouring literals at compile time, so each entry-81 array below
// holds one complete text with the version inside it. Changing the macro changes all three
// languages at once.
#define MIRRA_REQUIRED_FIRMWARE_TEXT "4.xx"

// These are arrays rather than pointers so that each table can store their addresses as entry 81
// next to the plain literals. They have static storage, so the stored pointers stay valid for the
// whole program.
const char kEnglish81[] = "Please Connect to MIRRA-VEX9 (v" MIRRA_REQUIRED_FIRMWARE_TEXT ")";
const char kItalian81[] = "Connettere a MIRRA-VEX9 (v" MIRRA_REQUIRED_FIRMWARE_TEXT ")";
const char kJapanese81[] = "MIRRA-VEX9(+" MIRRA_REQUIRED_FIRMWARE_TEXT ")を接続して下さい。";

// Each table is sized by kMessageTextCount, so a table with more than 110 initializers fails to
// compile. A table with fewer initializers leaves its trailing entries null. Callers pass one
// index whatever the language, so entry i must mean the same thing in all three tables; the index
// comments keep them aligned.
const char* const kEnglish[kMessageTextCount] = {
    /*   0 */ "Pad is not Empty, confirm operation?",
    /*   1 */ "Deleting Sample, confirm operation?",
    /*   2 */ "Exporting Sample, confirm operation?",
    /*   3 */ "Exporting Sample, Overwrite?",
    /*   4 */ "Exporting Project",
    /*   5 */ "Cancel",
    /*   6 */ "OK",
    /*   7 */ "Save",
    /*   8 */ "Import to VEX9",
    /*   9 */ "Import",
    /*  10 */ "Export to PC",
    /*  11 */ "Export",
    /*  12 */ "Import on Project: ",
    /*  13 */ "Initialize Project: ",
    /*  14 */ "Sample Name Edit: ",
    /*  15 */ "Project Name Edit: ",
    /*  16 */ "Init",
    /*  17 */ "Edit Chop",
    /*  18 */ "Truncate",
    /*  19 */ "Truncate Sample?",
    /*  20 */ "App Settings",
    /*  21 */ "Samples",
    /*  22 */ "Settings",
    /*  23 */ "System",
    /*  24 */ "Language (needs restart)",
    /*  25 */ "Color Mode",
    /*  26 */ "Scale Factor",
    /*  27 */ "Scale Factor (needs restart)",
    /*  28 */ "Patterns",
    /*  29 */ "Filename: ",
    /*  30 */ "Sample",
    /*  31 */ "Mute Group",
    /*  32 */ "Pad Link",
    /*  33 */ "MIDI Note",
    /*  34 */ "MIDI Note (DAW)",
    /*  35 */ "Info Mode",
    /*  36 */ "Analyze BPM",
    /*  37 */ "Set BPM by St/End",
    /*  38 */ "Detect",
    /*  39 */ "Preview",
    /*  40 */ "Stop",
    /*  41 */ "Set START here",
    /*  42 */ "Set END here",
    /*  43 */ "Set LOOP TOP here",
    /*  44 */ "From [S]",
    /*  45 */ "Link [S][E]",
    /*  46 */ "Snap to Grid",
    /*  47 */ "Connected",
    /*  48 */ "Connect",
    /*  49 */ "Disconnect",
    /*  50 */ "Lost!!!",
    /*  51 */ "Cancel",
    /*  52 */ "Connection is Lost, please Disconnect!",
    /*  53 */ "Connection Failed!",
    /*  54 */ "Working...",
    /*  55 */ "Overwrite?",
    /*  56 */ "Detecting BPM",
    /*  57 */ "Importing ",
    /*  58 */ "Auto Detect BPM",
    /*  59 */ "Normalize",
    /*  60 */ "Normalize Sample?",
    /*  61 */ "Options ",
    /*  62 */ "All",
    /*  63 */ "All Samples",
    /*  64 */ "Samples Bank",
    /*  65 */ "All Patterns",
    /*  66 */ "Patterns Bank",
    /*  67 */ "Bank",
    /*  68 */ "Apply Emphasis to Sample?",
    /*  69 */ "Emphasis",
    /*  70 */ "Pre Emphasis",
    /*  71 */ "De Emphasis",
    /*  72 */ "Overwrite Sample",
    /*  73 */ "New Sample",
    /*  74 */ "Overwrite Sample",
    /*  75 */ "Working Mode: ",
    /*  76 */ "Deejay ",
    /*  77 */ "Chromatic ",
    /*  78 */ "16 Velocities ",
    /*  79 */ "Edit ",
    /*  80 */ "Disabled",
    /*  81 */ kEnglish81,
    /*  82 */ "QUORIN MIRRA-VEX9 App",
    /*  83 */ "Exchange ",
    /*  84 */ "Overwrite",
    /*  85 */ "Start Sample",
    /*  86 */ "End Sample",
    /*  87 */ "Loop Sample",
    /*  88 */ "Mask Opacity",
    /*  89 */ "Import",
    /*  90 */ "Stretch",
    /*  91 */ "Use Custom",
    /*  92 */ "Gradient Top",
    /*  93 */ "Gradient Bottom",
    /*  94 */ "SlideShow",
    /*  95 */ "Delete Current Image?",
    /*  96 */ "Exporting Pattern as SMF(Existing files will be overwritten)",
    /*  97 */ "Exporting Pattern as SMF, Overwrite?",
    /*  98 */ "Exporting Pattern as MULTIPAD(Existing files will be overwritten)",
    /*  99 */ "Exporting Pattern as MULTIPAD, Overwrite?",
    /* 100 */ "Exporting Pattern as Bounce(Existing files will be overwritten)",
    /* 101 */ "Exporting Pattern as Bounce, Overwrite?",
    /* 102 */ "Please Update MIRRA-VEX9 Firmware",
    /* 103 */ "Warnings",
    /* 104 */ "Warnings",
    /* 105 */ "Add Chop",
    /* 106 */ "Remove Chop",
    /* 107 */ "Remove All",
    /* 108 */ "Auto Assign",
    /* 109 */ "Create Chop Points",
};

// The Italian table uses the same 110 indexes as the English one. Entries that are kept in English
// still fill their slot, so no index shifts.
const char* const kItalian[kMessageTextCount] = {
    /*   0 */ "Il Pad non é vuoto, confermi?",
    /*   1 */ "Cancellazione campione, confermi?",
    /*   2 */ "Esportazione campione, confermi?",
    /*   3 */ "Esportazione campione, sovrascrivere?",
    /*   4 */ "Esportazione progetto",
    /*   5 */ "Annulla",
    /*   6 */ "OK",
    /*   7 */ "Salva",
    /*   8 */ "Carica su VEX9",
    /*   9 */ "Importa",
    /*  10 */ "Esporta su PC",
    /*  11 */ "Esporta",
    /*  12 */ "Importa nel progetto: ",
    /*  13 */ "Inizializza progetto: ",
    /*  14 */ "Modifica nome campione: ",
    /*  15 */ "Modifica nome progetto: ",
    /*  16 */ "Inizializza",
    /*  17 */ "Chop",
    /*  18 */ "Tronca",
    /*  19 */ "Troncare il campione?",
    /*  20 */ "Impostazioni App",
    /*  21 */ "Samples",
    /*  22 */ "Impostazioni",
    /*  23 */ "Sistema",
    /*  24 */ "Linguaggio (necessita riavvio)",
    /*  25 */ "Modalità colore",
    /*  26 */ "Fattore di scala",
    /*  27 */ "Fattore di scala (necessita riavvio)",
    /*  28 */ "Patterns",
    /*  29 */ "Nome file: ",
    /*  30 */ "Sample",
    /*  31 */ "Mute Group",
    /*  32 */ "Pad Link",
    /*  33 */ "Nota MIDI",
    /*  34 */ "Nota MIDI (DAW)",
    /*  35 */ "Modalità Info",
    /*  36 */ "Analizza BPM",
    /*  37 */ "Imposta BPM da St/End",
    /*  38 */ "Rileva",
    /*  39 */ "Ascolta",
    /*  40 */ "Stop",
    /*  41 */ "Imposta START qui",
    /*  42 */ "Imposta END qui",
    /*  43 */ "Imposta LOOP TOP qui",
    /*  44 */ "Da [S]",
    /*  45 */ "Collega [S][E]",
    /*  46 */ "Aggancia alla griglia",
    /*  47 */ "Connesso",
    /*  48 */ "Connetti",
    /*  49 */ "Disconnetti",
    /*  50 */ "Perso!!!",
    /*  51 */ "Annulla",
    /*  52 */ "Connessione persa, Disconnettere!",
    /*  53 */ "Connessione fallita!",
    /*  54 */ "Eseguo...",
    /*  55 */ "Sovrascrivere?",
    /*  56 */ "Rilevamento BPM",
    /*  57 */ "Importazione ",
    /*  58 */ "Rileva BPM automaticamente",
    /*  59 */ "Normalizza",
    /*  60 */ "Normalizzare il campione?",
    /*  61 */ "Opzioni ",
    /*  62 */ "Tutto",
    /*  63 */ "Tutti i campioni",
    /*  64 */ "Banco campioni",
    /*  65 */ "Tutti i pattern",
    /*  66 */ "Banco pattern",
    /*  67 */ "Bank",
    /*  68 */ "Applicare l'enfasi al campione?",
    /*  69 */ "Enfasi",
    /*  70 */ "Pre-enfasi",
    /*  71 */ "De-enfasi",
    /*  72 */ "Sovrascrivi campione",
    /*  73 */ "Nuovo campione",
    /*  74 */ "Sovrascrivi campione",
    /*  75 */ "Modalità di lavoro: ",
    /*  76 */ "Deejay ",
    /*  77 */ "Cromatico",
    /*  78 */ "16 Velocità ",
    /*  79 */ "Modifica ",
    /*  80 */ "Disabilitato",
    /*  81 */ kItalian81,
    /*  82 */ "QUORIN MIRRA-VEX9 App",
    /*  83 */ "Scambia ",
    /*  84 */ "Sovrascrivi",
    /*  85 */ "Start Sample",
    /*  86 */ "End Sample",
    /*  87 */ "Loop Sample",
    /*  88 */ "Opacità maschera",
    /*  89 */ "Importa",
    /*  90 */ "Adatta",
    /*  91 */ "Usa personalizzato",
    /*  92 */ "Sfumatura in alto",
    /*  93 */ "Sfumatura in basso",
    /*  94 */ "SlideShow",
    /*  95 */ "Eliminare l'immagine corrente?",
    /*  96 */ "Esportazione Pattern come SMF(I file esistenti saranno sovrascritti)",
    /*  97 */ "Esportazione Pattern come SMF, sovrascrivere?",
    /*  98 */ "Esportazione Pattern come MULTIPAD(I file esistenti saranno sovrascritti)",
    /*  99 */ "Esportazione Pattern come MULTIPAD, sovrascrivere?",
    /* 100 */ "Exporting Bounce(Existing files will be overwritten)",
    /* 101 */ "Exporting Bounce, Overwrite?",
    /* 102 */ "Please Update MIRRA-VEX9 Firmware",
    /* 103 */ "Warnings",
    /* 104 */ "Warnings",
    /* 105 */ "Add Chop",
    /* 106 */ "Remove Chop",
    /* 107 */ "Remove All",
    /* 108 */ "Auto Assign",
    /* 109 */ "Create Chop Points",
};

// The Japanese table is reached by language setting 1 but by TextTableLanguage value 2. The two
// numbering schemes must not be mixed when choosing a lookup function.
const char* const kJapanese[kMessageTextCount] = {
    /*   0 */ "サンプルが既に存在します。処理を継続しますか？",
    /*   1 */ "サンプルを削除します。処理を継続しますか？",
    /*   2 */ "サンプルをエクスポートします。処理を継続しますか？",
    /*   3 */ "サンプルをエクスポートします。上書きしますか？",
    /*   4 */ "プロジェクトをエクスポート中",
    /*   5 */ "取消",
    /*   6 */ "OK",
    /*   7 */ "保存",
    /*   8 */ "VEX9にインポート",
    /*   9 */ "インポート",
    /*  10 */ "PCにエクスポート",
    /*  11 */ "エクスポート",
    /*  12 */ "インポート先プロジェクト: ",
    /*  13 */ "プロジェクト初期化: ",
    /*  14 */ "サンプル名の編集: ",
    /*  15 */ "プロジェクト名の編集: ",
    /*  16 */ "初期化",
    /*  17 */ "Chop",
    /*  18 */ "トランケート",
    /*  19 */ "サンプルをトランケートしますか？",
    /*  20 */ "アプリ設定",
    /*  21 */ "サンプル",
    /*  22 */ "設定",
    /*  23 */ "システム",
    /*  24 */ "言語（要再起動）",
    /*  25 */ "カラーモード",
    /*  26 */ "Scale Factor",
    /*  27 */ "スケール（要再起動）",
    /*  28 */ "パターン",
    /*  29 */ "ファイル名: ",
    /*  30 */ "サンプル",
    /*  31 */ "ミュートグループ",
    /*  32 */ "パッドリンク",
    /*  33 */ "MIDIノート",
    /*  34 */ "MIDIノート (DAW)",
    /*  35 */ "情報表示モード",
    /*  36 */ "BPM解析",
    /*  37 */ "St/EndでBPMを設定",
    /*  38 */ "KEY解析",
    /*  39 */ "プレビュー",
    /*  40 */ "停止",
    /*  41 */ "ここをSTARTに設定",
    /*  42 */ "ここをENDに設定",
    /*  43 */ "ここをLOOP TOPに設定",
    /*  44 */ "[S]から",
    /*  45 */ "[S][E]をリンク",
    /*  46 */ "グリッドにスナップ",
    /*  47 */ "接続中",
    /*  48 */ "接続",
    /*  49 */ "切断",
    /*  50 */ "接続喪失!!!",
    /*  51 */ "取消",
    /*  52 */ "接続が失われました。切断して下さい。",
    /*  53 */ "接続に失敗しました!",
    /*  54 */ "処理中...",
    /*  55 */ "上書きしますか？",
    /*  56 */ "BPM検出中",
    /*  57 */ "インポート中 ",
    /*  58 */ "BPM自動検出",
    /*  59 */ "ノーマライズ",
    /*  60 */ "サンプルをノーマライズしますか？",
    /*  61 */ "オプション ",
    /*  62 */ "すべて",
    /*  63 */ "すべてのサンプル",
    /*  64 */ "サンプルバンク",
    /*  65 */ "すべてのパターン",
    /*  66 */ "パターンバンク",
    /*  67 */ "バンク",
    /*  68 */ "サンプルにエンファシスを適用しますか？",
    /*  69 */ "エンファシス",
    /*  70 */ "プリエンファシス",
    /*  71 */ "ディエンファシス",
    /*  72 */ "サンプルを上書き",
    /*  73 */ "新規サンプル",
    /*  74 */ "サンプルを上書き",
    /*  75 */ "動作モード: ",
    /*  76 */ "ディージェイ ",
    /*  77 */ "クロマチック",
    /*  78 */ "16ベロシティ ",
    /*  79 */ "",
    /*  80 */ "--- ",
    /*  81 */ kJapanese81,
    /*  82 */ "クオリン MIRRA-VEX9 App",
    /*  83 */ "入れ替え ",
    /*  84 */ "上書き",
    /*  85 */ "開始サンプル",
    /*  86 */ "終了サンプル",
    /*  87 */ "ループサンプル",
    /*  88 */ "マスクの不透明度",
    /*  89 */ "インポート",
    /*  90 */ "ストレッチ",
    /*  91 */ "カスタムを使用",
    /*  92 */ "グラデーション上",
    /*  93 */ "グラデーション下",
    /*  94 */ "スライドショー",
    /*  95 */ "現在の画像を削除しますか？",
    /*  96 */ "パターンをSMFとしてエクスポート(既存のファイルは上書きされます)",
    /*  97 */ "パターンをSMFとしてエクスポートします。上書きしますか？",
    /*  98 */ "パターンをMULTIPADとしてエクスポート(既存のファイルは上書きされます)",
    /*  99 */ "パターンをMULTIPADとしてエクスポートします。上書きしますか？",
    /* 100 */ "Exporting Bounce(Existing files will be overwritten)",
    /* 101 */ "Exporting Bounce, Overwrite?",
    /* 102 */ "Please Update MIRRA-VEX9 Firmware",
    /* 103 */ "Warnings",
    /* 104 */ "Warnings",
    /* 105 */ "Add Chop",
    /* 106 */ "Remove Chop",
    /* 107 */ "Remove All",
    /* 108 */ "Auto Assign",
    /* 109 */ "Create Chop Points",
};

// Result texts by table entry: 0 success, 1 the generic error, 2..40 codes -128..-90, 41..44 codes
// -64..-61, 45 the completion text.
const char* const kResultTexts[kResultTextCount] = {
    /*  0 */ "Success!",
    /*  1 */ "Error.",
    /*  2 -128 */ "Media Full Error.",
    /*  3 -127 */ "Media Protect Error.",
    /*  4 -126 */ "Media Error.",
    /*  5 -125 */ "Unsupported Format Error.",
    /*  6 -124 */ "Media Unformatted Error.",
    /*  7 -123 */ "Media Damaged Error.",
    /*  8 -122 */ "Media Ejected Error.",
    /*  9 -121 */ "Media Busy Error.",
    /* 10 -120 */ "Tool Long Rec Error!",
    /* 11 -119 */ "Invalid Format Error.",
    /* 12 -118 */ "Invalid Path Error.",
    /* 13 -117 */ "Cancelled.",
    /* 14 -116 */ "Not Found.",
    /* 15 -115 */ "Open Error.",
    /* 16 -114 */ "Read Error.",
    /* 17 -113 */ "Write Error.",
    /* 18 -112 */ "Duplicate Name Error.",
    /* 19 -111 */ "Not Found Empty Pad Error.",
    /* 20 -110 */ "Invalid Filename Error.",
    /* 21 -109 */ "Already Installed.",
    /* 22 -108 */ "Update Wave Info Error.",
    /* 23 -107 */ "Update Exp Info Error.",
    /* 24 -106 */ "Exp Check Wave Error.",
    /* 25 -105 */ "Exp Check Exp Error.",
    /* 26 -104 */ "Exp Slot Full Error.",
    /* 27 -103 */ "Memory Full Error.",
    /* 28 -102 */ "Memory Fragmentation Error.",
    /* 29 -101 */ "Hash Check Error.",
    /* 30 -100 */ "Error.",
    /* 31  -99 */ "Too Short Sample Check Error.",
    /* 32  -98 */ "",
    /* 33  -97 */ "Too Long Sample Error.",
    /* 34  -96 */ "Kbd Sample Full Error.",
    /* 35  -95 */ "No Chop Points",
    /* 36  -94 */ "BPM Detect Error",
    /* 37  -93 */ "KEY Detect Error",
    /* 38  -92 */ "BANK Protected",
    /* 39  -91 */ "One ore more BANK Protected",
    /* 40  -90 */ "Some IMPORT errors",
    /* 41  -64 */ "Error.",
    /* 42  -63 */ "Import Error.",
    /* 43  -62 */ "Sampling Error.",
    /* 44  -61 */ "BPM Detect Error.",
    /* 45 */ "Process Completed",
};

// There are eleven names for values 0..10: 0 is "Off" and 1..10 are the letters A..J.
// MuteGroupText checks the range before indexing.
const char* const kMuteGroupTexts[11] = { "Off", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" };

// Language setting (0 English, 1 Japanese, 2 Italian) to table.
const char* const* tableOfLanguage (int language)
{
    // The setting is mapped straight to a table pointer, so MessageTextIn needs only one null test
    // to reject an unknown language.
    switch (language)
    {
        case 0: return kEnglish;
        // Here setting 1 is Japanese and 2 is Italian. This is the reverse of TextTableLanguage,
        // where 1 is Italian and 2 is Japanese.
        case 1: return kJapanese;
        case 2: return kItalian;
        // Any other setting, including a negative one, gets a null table. A null result is the
        // only failure signal, and callers test it before indexing.
        default: return nullptr;
    }
}

const char* successText (int language)
{
    // The success text is the only translated result text; every text in kResultTexts stays
    // English. Language 0 and every unknown language fall back to the English success text.
    switch (language)
    {
        case 1: return "完了!";
        case 2: return "Completato!";
        default: return "Success!";
    }
}

// Table entry of a result code that has its own text, or -1.
int resultEntry (int code)
{
    // The value -1 means "no own text". It stays -1 for codes outside the mapped ranges, for
    // example 0, 5, -70 or -200.
    int entry = -1;
    // For example, code -128 gives entry 2 and -90 gives 40; code -64 gives 41 (-64 + 105) and -61
    // gives 44. The two offsets place the second range directly after the first, so entries 2..44
    // have no gap.
    if (code >= -128 && code <= -90)
        entry = code + 130;
    else if (code >= -64 && code <= -61)
        entry = code + 105;
    else if (code == -1)
        entry = 1;
    // An entry whose text is empty counts as having no own text. Code -98 maps to entry 32, which
    // is empty, so it returns -1 and the caller falls back to another text instead of showing
    // nothing.
    if (entry >= 0 && kResultTexts[entry][0] == 0)
        return -1;
    return entry;
}
} // namespace

// This returns raw table pointers chosen by TextTableLanguage. The index check runs before the
// switch, so an index outside 0..109 never reaches a table whatever the enum value.
const char* MessageTextTable (TextTableLanguage table, int index)
{
    if (index < 0 || index >= kMessageTextCount)
        return "-";
    switch (table)
    {
        case TextEnglish: return kEnglish[index];
        case TextItalian: return kItalian[index];
        case TextJapanese: return kJapanese[index];
    }
    // This is reached only for an enum value outside the three named ones, which can arise when an
    // int is cast to the enum.
    return "-";
}

juce::String MessageTextIn (int language, int index)
{
    const char* const* table = tableOfLanguage (language);
    // A null table from an unknown setting and an index outside 0..109 both give the same "-"
    // text. For example, MessageTextIn (3, 0) and MessageTextIn (0, 110) both return "-".
    if (table == nullptr || index < 0 || index >= kMessageTextCount)
        return "-";
    // The text is converted explicitly from UTF-8 because the Italian and Japanese literals
    // contain multi-byte characters.
    return juce::String::fromUTF8 (table[index]);
}

juce::String MessageText (int index)
{
    // The atomic language setting is read at every call instead of being cached, so a later change
    // of the setting affects every following lookup.
    return MessageTextIn (ServerAppObject().language.load(), index);
}

const char* ResultTextTable (int entry)
{
    // Only entries 0..45 are valid. Negative or larger entries return an empty text rather than a
    // null pointer, so a caller can always print the result.
    if (entry < 0 || entry >= kResultTextCount)
        return "";
    return kResultTexts[entry];
}

juce::String ResultTextIn (int language, int code)
{
    // For example, code -113 maps to entry 17 and returns "Write Error."; code -98 maps to the
    // empty entry 32, so resultEntry returns -1 and the code falls through to the negative-code
    // check below.
    const int entry = resultEntry (code);
    if (entry >= 0)
        return juce::String::fromUTF8 (kResultTexts[entry]);
    // A failure must never read as success: a negative code without its own text is the generic error.
    if (code < 0)
        return kResultTexts[1];
    // Zero and positive codes end here. Both 0 and 5 return the success text of the given
    // language, not table entry 0, so "Success!" appears only for English or an unknown language.
    return juce::String::fromUTF8 (successText (language));
}

juce::String ResultText (int code)
{
    return ResultTextIn (ServerAppObject().language.load(), code);
}

juce::String MuteGroupText (int value)
{
    // Only values 0..10 are accepted. A negative value or 11 and above returns an empty string
    // instead of reading past the eleven names.
    if (value < 0 || value > 10)
        return {};
    return kMuteGroupTexts[value];
}

} // namespace mirra
