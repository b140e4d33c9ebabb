#include "model/files/xml_reader.h"

namespace mirra
{
std::unique_ptr<juce::XmlElement> ReadXmlDocument (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data), (int) size));
}

std::unique_ptr<juce::XmlElement> ReadXmlFile (const std::string& path)
{
    juce::MemoryBlock block;
    if (! juce::File (path).loadFileAsData (block))
        return nullptr;
    return ReadXmlDocument (block.getData(), block.getSize());
}
} // namespace mirra
