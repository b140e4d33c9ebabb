// The user texts in three languages and the result texts.
#include "model/app/server_app.h"
#include "model/app/texts.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirra;

namespace
{
// Restores language 0 when it leaves scope, so later tests see the default language even when an
// assertion ends a test early.
struct LanguageGuard
{
    ~LanguageGuard() { ServerAppObject().language = 0; }
};

// Writes the shared language field that MessageText and ResultText read on each call; each test
// using it declares a LanguageGuard first.
void setLanguage (int language)
{
    ServerAppObject().language = language;
}
} // namespace

TEST (Texts, EveryEntryExistsInEveryLanguage)
{
    // Walks all three raw tables over every index below kMessageTextCount, so a missing or
    // non-UTF-8 entry in any language fails here.
    for (auto table : { TextEnglish, TextItalian, TextJapanese })
    {
        for (int i = 0; i < kMessageTextCount; ++i)
        {
            const char* text = MessageTextTable (table, i);
            ASSERT_NE (text, nullptr);
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text, (int) std::strlen (text))) << i;
            // Only Japanese 79 is empty by design.
            if (! (table == TextJapanese && i == 79))
            {
                EXPECT_GT (std::strlen (text), 0u) << "table " << table << " entry " << i;
            }
        }
    }
}

TEST (Texts, LookupByLanguageAndIndex)
{
    LanguageGuard guard;
    // Assumes language 0 (English) on entry; indexes 110 and -1 fall outside the table and give
    // "-" rather than an empty string.
    EXPECT_EQ (MessageText (0), "Pad is not Empty, confirm operation?");
    EXPECT_EQ (MessageText (44), "From [S]");
    EXPECT_EQ (MessageText (57), "Importing ");
    EXPECT_EQ (MessageText (61), "Options ");
    EXPECT_EQ (MessageText (81), "Please Connect to MIRRA-VEX9 (v4.xx)");
    EXPECT_EQ (MessageText (109), "Create Chop Points");
    EXPECT_EQ (MessageText (110), "-");
    EXPECT_EQ (MessageText (-1), "-");

    // Language 1 is Japanese although the raw tables list Italian second, so the language number
    // does not follow the table order; entries 26 and 17 come back in English.
    setLanguage (1); // Japanese
    EXPECT_EQ (MessageText (0), juce::String::fromUTF8 ("サンプルが既に存在します。処理を継続しますか？"));
    EXPECT_EQ (MessageText (38), juce::String::fromUTF8 ("KEY解析"));
    EXPECT_EQ (MessageText (79), "");
    EXPECT_EQ (MessageText (80), "--- ");
    EXPECT_EQ (MessageText (81), juce::String::fromUTF8 ("MIRRA-VEX9(+4.xx)を接続して下さい。"));
    EXPECT_EQ (MessageText (82), juce::String::fromUTF8 ("クオリン MIRRA-VEX9 App"));
    EXPECT_EQ (MessageText (26), "Scale Factor");
    EXPECT_EQ (MessageText (17), "Chop");
    EXPECT_EQ (MessageText (52), juce::String::fromUTF8 ("接続が失われました。切断して下さい。"));
    EXPECT_EQ (MessageText (77), juce::String::fromUTF8 ("クロマチック"));

    setLanguage (2); // Italian
    EXPECT_EQ (MessageText (0), juce::String::fromUTF8 ("Il Pad non é vuoto, confermi?"));
    EXPECT_EQ (MessageText (5), "Annulla");
    EXPECT_EQ (MessageText (8), "Carica su VEX9");
    EXPECT_EQ (MessageText (24), "Linguaggio (necessita riavvio)");
    EXPECT_EQ (MessageText (47), "Connesso");
    EXPECT_EQ (MessageText (54), "Eseguo...");
    EXPECT_EQ (MessageText (77), "Cromatico");
    EXPECT_EQ (MessageText (81), "Connettere a MIRRA-VEX9 (v4.xx)");
    EXPECT_EQ (MessageText (100), "Exporting Bounce(Existing files will be overwritten)");
    EXPECT_EQ (MessageText (101), "Exporting Bounce, Overwrite?");
    EXPECT_TRUE (MessageText (57).endsWith (" ")) << "trailing blanks are kept";

    // An unknown language gives "-" for every index, while ResultText falls back to English for
    // language 7 below.
    setLanguage (3);
    for (int i : { 0, 50, 109 })
        EXPECT_EQ (MessageText (i), "-");
}

TEST (Texts, KeptEnglishEntries)
{
    // These Italian and Japanese entries must be byte-identical to English; entries 1, 9 and 59
    // must differ, which shows the tables do not simply share English text.
    for (int i : { 6, 21, 28, 30, 31, 32, 40, 67, 76, 82, 85, 86, 87, 94, 102, 103, 104, 105, 106, 107, 108, 109 })
        EXPECT_STREQ (MessageTextTable (TextItalian, i), MessageTextTable (TextEnglish, i)) << i;
    for (int i : { 6, 26, 102, 103, 104, 105, 106, 107, 108, 109 })
        EXPECT_STREQ (MessageTextTable (TextJapanese, i), MessageTextTable (TextEnglish, i)) << i;
    for (int i : { 1, 9, 59 })
    {
        EXPECT_STRNE (MessageTextTable (TextItalian, i), MessageTextTable (TextEnglish, i)) << i;
        EXPECT_STRNE (MessageTextTable (TextJapanese, i), MessageTextTable (TextEnglish, i)) << i;
    }
}

TEST (Texts, TranslationsKeepTheTrailingBlanks)
{
    // The texts are joined with others ("Working Mode: " + "Chromatic " + ...): a translation keeps
    // the trailing blank of its English entry. The given texts are the exceptions: 77 in both
    // ("Cromatico", "クロマチック"), Japanese 79 (empty) and 80 ("--- ").
    auto endsWithBlank = [] (const char* text)
    {
        // An empty text counts as not ending in a blank, so an empty translation of a blank-ended
        // English entry would fail.
        const size_t n = std::strlen (text);
        return n > 0 && text[n - 1] == ' ';
    };
    for (auto table : { TextItalian, TextJapanese })
    {
        for (int i = 0; i < kMessageTextCount; ++i)
        {
            // These skips are exactly the three exceptions named in the comment above.
            if (i == 77 || (table == TextJapanese && (i == 79 || i == 80)))
                continue;
            EXPECT_EQ (endsWithBlank (MessageTextTable (table, i)), endsWithBlank (MessageTextTable (TextEnglish, i)))
                << "table " << table << " entry " << i;
        }
    }
}

TEST (Texts, ResultTexts)
{
    LanguageGuard guard;
    struct Case
    {
        int code;
        const char* text;
    };
    // The same texts are expected in languages 0 to 2, so error texts stay in English whatever the
    // language.
    const Case cases[] = {
        { -128, "Media Full Error." },
        { -126, "Media Error." },
        { -100, "Error." },
        { -99, "Too Short Sample Check Error." },
        { -97, "Too Long Sample Error." },
        { -94, "BPM Detect Error" },
        { -91, "One ore more BANK Protected" },
        { -90, "Some IMPORT errors" },
        { -64, "Error." },
        { -61, "BPM Detect Error." },
        { -1, "Error." },
        // A negative code without a text of its own is an error, never a success.
        { -98, "Error." },
        { -89, "Error." },
        { -50, "Error." },
        { -65, "Error." },
        { -2, "Error." },
        { -129, "Error." },
    };
    for (int language : { 0, 1, 2 })
    {
        setLanguage (language);
        for (const auto& c : cases)
            EXPECT_EQ (ResultText (c.code), c.text) << c.code;
    }

    // Indexed by language number, 0 English, 1 Japanese, 2 Italian; any non-negative code, here 0,
    // 5 and 1000, gives the success text.
    const juce::String success[] = { "Success!", juce::String::fromUTF8 ("完了!"), "Completato!" };
    for (int language : { 0, 1, 2 })
    {
        setLanguage (language);
        for (int code : { 0, 5, 1000 })
            EXPECT_EQ (ResultText (code), success[language]) << code;
    }
    setLanguage (7);
    EXPECT_EQ (ResultText (0), "Success!");

    // Reads the raw table directly: slot 32 (-98 + 130) is empty, and ResultText (-98) gives
    // "Error." above; slot 44 (-61 + 105) holds the text for -61; slot 46 is empty.
    EXPECT_STREQ (ResultTextTable (0), "Success!");
    EXPECT_STREQ (ResultTextTable (-98 + 130), "");
    EXPECT_STREQ (ResultTextTable (-61 + 105), "BPM Detect Error.");
    EXPECT_STREQ (ResultTextTable (45), "Process Completed");
    EXPECT_STREQ (ResultTextTable (46), "");
}

TEST (Texts, MuteGroupTextsAreBoundsChecked)
{
    // 0 is "Off", 1 to 10 are the letters A to J, and indexes outside 0 to 10 give an empty
    // string.
    EXPECT_EQ (MuteGroupText (0), "Off");
    EXPECT_EQ (MuteGroupText (1), "A");
    EXPECT_EQ (MuteGroupText (10), "J");
    EXPECT_EQ (MuteGroupText (11), "");
    EXPECT_EQ (MuteGroupText (-1), "");
}
