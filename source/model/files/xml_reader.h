#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>

namespace mirra
{
// Every XML file the program reads goes through these: the parsed document, or nullptr when it
// could not be read or parsed.
std::unique_ptr<juce::XmlElement> ReadXmlDocument (const void* data, size_t size);
std::unique_ptr<juce::XmlElement> ReadXmlFile (const std::string& path);
} // namespace mirra
