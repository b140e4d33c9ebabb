// The XML reader: well-formed documents arrive whole, anything else (malformed, oversized, too
// deep, not UTF-8) is refused promptly with nothing read.
#include "model/files/xml_reader.h"
#include "model/record/name_fields.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace mirra;

namespace
{
std::unique_ptr<juce::XmlElement> Read (const std::string& text)
{
    return ReadXmlDocument (text.data(), text.size());
}
} // namespace

TEST (XmlReader, ReadsElementsAttributesAndText)
{
    const auto root = Read ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!-- a comment -->"
                            "<scheme version=\"2\"><PATTERN_1 name=\"Intro &amp; verse\"/>"
                            "<Project_Tempo:>120.5</Project_Tempo:><note><![CDATA[a<b]]></note>"
                            "<name>caf\xc3\xa9</name></scheme>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "scheme");
    EXPECT_EQ (root->getIntAttribute ("version"), 2);
    ASSERT_NE (root->getChildByName ("PATTERN_1"), nullptr);
    EXPECT_EQ (root->getChildByName ("PATTERN_1")->getStringAttribute ("name"), "Intro & verse");
    ASSERT_NE (root->getChildByName ("Project_Tempo:"), nullptr);
    EXPECT_EQ (root->getChildByName ("Project_Tempo:")->getAllSubText(), "120.5");
    EXPECT_EQ (root->getChildByName ("note")->getAllSubText(), "a<b");
    EXPECT_EQ (root->getChildByName ("name")->getAllSubText(), juce::String::fromUTF8 ("caf\xc3\xa9"));
}

TEST (XmlReader, ProcessingInstructionsAreDropped)
{
    // Inside an element a processing instruction is legal; it must neither hang nor reach the tree.
    const auto root = Read ("<scheme><?i?>x</scheme>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getAllSubText(), "x");
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_TRUE (root->getFirstChildElement()->isTextElement());
}

// A CDATA section that is empty or white space alone holds no text, like white space between
// elements: the document writes back and reads to the same text (an empty text child was written
// as "<x></x>" and read back as "<x/>").
TEST (XmlReader, AnEmptyCdataSectionIsNoText)
{
    const auto root = Read ("<scheme><x><![CDATA[]]></x><y><![CDATA[ \n]]></y><z><![CDATA[ a ]]></z></scheme>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildByName ("x")->getNumChildElements(), 0);
    EXPECT_EQ (root->getChildByName ("y")->getNumChildElements(), 0);
    EXPECT_EQ (root->getChildByName ("z")->getAllSubText(), " a ");
    const auto text = root->toString().toStdString();
    const auto again = Read (text);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->toString().toStdString(), text);
}

// UTF-8 by the strict rules. The framework's own check lets an overlong form through (F0 8B 9A 89
// spells a three-byte character in four), and its text class then wrote past its buffer: a
// document holding one is refused.
TEST (XmlReader, TextMustBeStrictUtf8)
{
    struct Case
    {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        { "plain", true },
        { "caf\xc3\xa9", true },
        { "\xe2\x82\xac", true },      // U+20AC
        { "\xf0\x9f\x8e\xb9", true },  // U+1F3B9
        { "\xf4\x8f\xbf\xbf", true },  // U+10FFFF
        { "\xc0\xaf", false },         // overlong '/'
        { "\xc1\xbf", false },         // overlong
        { "\xe0\x80\xaf", false },     // overlong
        { "\xf0\x8b\x9a\x89", false }, // overlong (the fuzzer's find)
        { "\xed\xa0\x80", false },     // a surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "\xf5\x80\x80\x80", false }, // no such lead byte
        { "\x80", false },             // a continuation alone
        { "\xe2\x82", false },         // cut short
        { "ab\xc3", false },           // cut short at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ (IsStrictUtf8 (c.bytes, std::strlen (c.bytes)), c.valid) << c.bytes;
    EXPECT_FALSE (IsStrictUtf8 ("\xc3\xa9", 1)) << "a length that cuts a character";

    EXPECT_EQ (Read ("<scheme><x>\xf0\x8b\x9a\x89</x></scheme>"), nullptr);
    EXPECT_EQ (Read ("<scheme a=\"\xc0\xaf\"/>"), nullptr);
    EXPECT_NE (Read ("<scheme a=\"\xf0\x9f\x8e\xb9\"/>"), nullptr);
}

TEST (XmlReader, RefusesWhatIsNotADocument)
{
    const std::string deep = []
    {
        std::string open, close;
        for (int i = 0; i < kXmlReadMaxDepth + 5; ++i)
        {
            open += "<a>";
            close += "</a>";
        }
        return open + close;
    }();

    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "unclosed element", "<scheme><a></scheme>" },
        { "bare ampersand and empty character reference", "<scheme>&<s>&#x;" },
        { "a byte that is never UTF-8", "<scheme>\xfe" },
        { "invalid UTF-8 in closed text", "<scheme>\xfe\xff</scheme>" },
        { "invalid UTF-8 in an attribute", "<scheme a=\"\xc3\"/>" },
        { "two roots", "<a/><b/>" },
        { "nesting past the limit", deep },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Read (c.bytes), nullptr) << c.what;
}

TEST (XmlReader, ReadsFilesThroughTheFacadeAndRefusesMissingOrOversizedOnes)
{
    testsupport::TempFolder folder;
    const std::string good = folder.path() + "/good.xml";
    std::ofstream (good) << "<settings><Scale value=\"125\"/></settings>";
    const auto root = ReadXmlFile (good);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildByName ("Scale")->getIntAttribute ("value"), 125);

    EXPECT_EQ (ReadXmlFile (folder.path() + "/missing.xml"), nullptr);

    const std::string big = folder.path() + "/big.xml";
    {
        std::ofstream out (big);
        out << "<a>";
        out << std::string (kXmlReadMaxBytes, 'x');
        out << "</a>";
    }
    EXPECT_EQ (ReadXmlFile (big), nullptr);
}
