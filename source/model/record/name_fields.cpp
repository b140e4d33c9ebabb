#include "model/record/name_fields.h"

#include <cstdint>
#include <cstring>

namespace mirra
{
bool IsStrictUtf8 (const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;
    while (i < length && s[i] != 0)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int more = 0;
        unsigned low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        if (i + (size_t) more >= length)
            return false; // cut short
        for (int k = 1; k <= more; ++k)
        {
            const unsigned b = s[i + (size_t) k];
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
                return false;
        }
        i += (size_t) more + 1;
    }
    return true;
}

void CopyNameField (char* dest, int size, const juce::String& text, int maxBytes, char fill)
{
    std::memset (dest, fill, (size_t) size);
    const char* utf8 = text.toRawUTF8();
    int n = 0;
    while (n < maxBytes && n < size - 1 && utf8[n] != 0)
        ++n;
    // Do not leave half of a multi-byte sequence at the end.
    if (n > 0 && utf8[n] != 0)
    {
        int lead = n;
        while (lead > 0 && (((uint8_t) utf8[lead]) & 0xC0) == 0x80)
            --lead;
        if ((((uint8_t) utf8[lead]) & 0xC0) == 0xC0 || (((uint8_t) utf8[n]) & 0xC0) == 0x80)
            n = lead;
    }
    std::memcpy (dest, utf8, (size_t) n);
    dest[size - 1] = 0;
}

juce::String NameFieldText (const char* field, int size)
{
    int n = 0;
    while (n < size && field[n] != 0)
        ++n;
    // A name that fills its field was cut at the byte limit, maybe inside a character: that
    // character's first bytes are left out. (A shorter name ending in such a byte is Latin-1.)
    if (n > 0 && n >= size - 1)
    {
        int lead = n - 1;
        while (lead > 0 && n - lead < 4 && (((uint8_t) field[lead]) & 0xC0) == 0x80)
            --lead;
        const auto first = (uint8_t) field[lead];
        const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (length > n - lead && IsStrictUtf8 (field, (size_t) lead))
            return juce::String::fromUTF8 (field, lead);
    }
    if (IsStrictUtf8 (field, (size_t) n))
        return juce::String::fromUTF8 (field, n);
    juce::String out;
    for (int i = 0; i < n; ++i)
        out += (juce::juce_wchar) (uint8_t) field[i];
    return out;
}
} // namespace mirra
