#pragma once

// The one way the program reads an XML file. The documents come from outside (a project folder, a
// user's settings), so they are parsed by a small, strict parser with bounded work, and only the
// tree is handed over, as the framework's element type the rest of the program uses. Writing stays
// with the framework's writer.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>

namespace mirra
{

// Files larger than this are not read: every XML file of the program is a few kilobytes.
constexpr size_t kXmlReadMaxBytes = 16u * 1024u * 1024u;
// Deeper nesting than this is refused rather than walked.
constexpr int kXmlReadMaxDepth = 256;

// Parses a whole document held in memory. Returns the root element, or nullptr when the bytes are
// not a well-formed document, are larger than kXmlReadMaxBytes, nest deeper than kXmlReadMaxDepth
// or hold text that is not valid UTF-8. Comments, processing instructions and the declaration are
// dropped; text and CDATA become text elements.
// Thread: any.
std::unique_ptr<juce::XmlElement> ReadXmlDocument (const void* data, size_t size);

// Reads a file through the file facade (a device path or a local one) and parses it as above.
// Returns nullptr when the file cannot be read or is not read as a document.
// Thread: any (holds the file lock while it reads).
std::unique_ptr<juce::XmlElement> ReadXmlFile (const std::string& path);

} // namespace mirra
