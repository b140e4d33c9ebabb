#pragma once

// The fixed-size name fields of the project record (sample names, the project name): how text is
// stored in one and read back. Kept apart from the record's header so that the interface can show
// stored names the way the rest of the program does. Thread: any (pure functions).

#include <juce_core/juce_core.h>

#include <cstddef>

namespace mirra
{
// Fills dest (size bytes) with up to maxBytes bytes of text, never splitting a UTF-8 sequence, then
// fill bytes; the last byte becomes 0.
void CopyNameField (char* dest, int size, const juce::String& text, int maxBytes, char fill);
// Text of a fixed-size name field, up to its first 0 (UTF-8, or Latin-1 when not valid UTF-8). A
// name that fills the field and ends inside a character is shown without that character.
juce::String NameFieldText (const char* field, int size);
// True when the first length bytes of text (up to a 0 byte, which ends it) are UTF-8 by the strict
// rules: no overlong form, no surrogate, nothing above U+10FFFF, no sequence cut short. The
// framework's own check lets overlong forms through, and its text class then misjudges their size
// and writes past its buffer: text from a file or the wire passes this check first.
bool IsStrictUtf8 (const char* text, size_t length);
} // namespace mirra
