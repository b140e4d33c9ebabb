#pragma once

#include <juce_core/juce_core.h>

namespace mirra
{

// The user texts: 110 texts in English, Italian and Japanese in one index order, chosen by the
// language setting (0 English, 1 Japanese, 2 Italian); and the English texts of the result codes,
// where only the success text follows the language.

constexpr int kMessageTextCount = 110;

// Entry index of the current language; "-" for an index outside 0..109 or a language outside 0..2.
juce::String MessageText (int index);
// The same for a given language code.
juce::String MessageTextIn (int language, int index);

// The text of a result code: the code's own text; for a negative code without a text "Error.";
// for 0 and positive codes the success text of the current language.
juce::String ResultText (int code);
juce::String ResultTextIn (int language, int code);

// The three tables (UTF-8), entry 81 joined. Language index here: 0 English, 1 Italian, 2 Japanese.
enum TextTableLanguage
{
    TextEnglish = 0,
    TextItalian = 1,
    TextJapanese = 2
};
const char* MessageTextTable (TextTableLanguage table, int index);

// The result text table of 46 entries: 0 "Success!", 1 "Error.", 2..40 the texts of codes -128..-90
// (entry = code + 130; the entry of -98 is empty), 41..44 codes -64..-61 (entry = code + 105),
// 45 "Process Completed". Empty text for an entry outside 0..45.
constexpr int kResultTextCount = 46;
const char* ResultTextTable (int entry);

// "Off", "A" .. "J" for a mute-group or pad-link value 0..10; empty text for any other value.
juce::String MuteGroupText (int value);

} // namespace mirra
