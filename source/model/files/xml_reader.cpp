#include "model/files/xml_reader.h"

#include "link/files/file_facade.h"
#include "model/record/name_fields.h"

#include <pugixml.hpp>

#include <cstring>
#include <vector>

namespace mirra
{

namespace
{
bool ValidUtf8 (const char* text)
{
    return IsStrictUtf8 (text, std::strlen (text));
}

// Copies one element and its subtree. Returns nullptr when a name or text is not valid UTF-8, or
// when the tree nests deeper than the limit.
std::unique_ptr<juce::XmlElement> CopyElement (const pugi::xml_node& node, int depth)
{
    if (depth > kXmlReadMaxDepth || ! ValidUtf8 (node.name()) || *node.name() == 0)
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (node.name()));

    for (const auto& attribute : node.attributes())
    {
        if (! ValidUtf8 (attribute.name()) || ! ValidUtf8 (attribute.value()) || *attribute.name() == 0)
            return nullptr;
        element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute.name())),
                               juce::String::fromUTF8 (attribute.value()));
    }

    for (const auto& child : node.children())
    {
        switch (child.type())
        {
            case pugi::node_element:
            {
                auto copy = CopyElement (child, depth + 1);
                if (copy == nullptr)
                    return nullptr;
                element->addChildElement (copy.release());
                break;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata:
                if (! ValidUtf8 (child.value()))
                    return nullptr;
                // Text of white space alone is no content: the parser drops it between elements,
                // and a CDATA section of it (or an empty one) is dropped the same way, so a document
                // reads the same once written back.
                if (const auto text = juce::String::fromUTF8 (child.value()); text.trim().isNotEmpty())
                    element->addTextElement (text);
                break;
            default: break; // comments, processing instructions, declarations
        }
    }
    return element;
}
} // namespace

std::unique_ptr<juce::XmlElement> ReadXmlDocument (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > kXmlReadMaxBytes)
        return nullptr;

    pugi::xml_document document;
    const auto result = document.load_buffer (data, size, pugi::parse_default, pugi::encoding_utf8);
    if (! result)
        return nullptr;

    // A document has exactly one root element (the parser would take several).
    int roots = 0;
    for (const auto& child : document.children())
        roots += child.type() == pugi::node_element ? 1 : 0;
    const auto root = document.document_element();
    if (roots != 1 || root.empty())
        return nullptr;
    return CopyElement (root, 1);
}

std::unique_ptr<juce::XmlElement> ReadXmlFile (const std::string& path)
{
    const FileHandle handle = FileOpen (path, kFileOpenRead);
    if (handle < 0)
        return nullptr;

    std::vector<char> bytes;
    char block[16384];
    bool failed = false;
    for (;;)
    {
        const int got = FileRead (handle, block, (int) sizeof (block));
        if (got < 0)
        {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        if (bytes.size() + (size_t) got > kXmlReadMaxBytes)
        {
            failed = true;
            break;
        }
        bytes.insert (bytes.end(), block, block + got);
    }
    FileClose (handle);

    if (failed)
        return nullptr;
    return ReadXmlDocument (bytes.data(), bytes.size());
}

} // namespace mirra
