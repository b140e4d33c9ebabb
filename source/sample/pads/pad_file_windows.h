#pragma once

// A pad sample file opened for random reads through four read windows. The cached pad readers of
// the waveform overview (48000-byte windows) and the buffered reader of the sample jobs (128 KB
// windows) share this: each keeps up to two such files open and asks for single samples, which are
// nearly always answered from a window without touching the file.

#include "link/files/file_facade.h"
#include "sample/format/device_sample_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mirra
{

template <int WindowBytes>
struct PadFileWindow
{
    static constexpr int kBytes = WindowBytes;

    int32_t cursor = 0; // place of the last requested byte inside the window
    int32_t offset = 0; // file offset of the window's first byte
    int32_t length = 0; // bytes held; 0 = empty
    std::unique_ptr<uint8_t[]> data { new uint8_t[WindowBytes] };

    // Holds the two bytes of a sample at `fileOffset`. A window whose last byte is the sample's
    // first one does not answer: its second byte was never read (an odd file length), so the
    // caller fetches a fresh window at the offset.
    bool holdsSample (int64_t fileOffset) const noexcept
    {
        const int64_t place = fileOffset - offset;
        return place >= 0 && place + 2 <= length;
    }

    int16_t sampleAt (int64_t fileOffset) const noexcept
    {
        const int64_t place = fileOffset - offset;
        return (int16_t) (uint16_t) ((data[(size_t) place] << 8) | data[(size_t) place + 1]);
    }

    void clear() noexcept { cursor = offset = length = 0; }
};

template <int WindowBytes>
struct PadFileWindows
{
    using Window = PadFileWindow<WindowBytes>;

    int32_t pad = -1;       // the pad whose file is open; -1 when none
    FileHandle handle = -1; // -1 when no file is open
    int32_t channels = 0;   // 1 or 2 from the header; -1 when the header is bad
    int32_t stamp = 0;      // use-stamp counter value when it was opened
    Window windows[4];

    bool isOpen() const noexcept { return handle >= 0; }

    // Opens path and reads the channel count at header offset 12. False (file closed, windows
    // empty) when the file does not open, the header cannot be read or the count is not 1 or 2.
    bool open (const std::string& path)
    {
        close();
        handle = FileOpen (path, kFileOpenRead);
        if (handle < 0)
        {
            handle = -1;
            return false;
        }
        uint8_t word[4] {};
        channels = -1;
        if (FileSeek (handle, 12, 0) == 12 && FileRead (handle, word, 4) == 4)
        {
            const uint32_t v =
                ((uint32_t) word[0] << 24) | ((uint32_t) word[1] << 16) | ((uint32_t) word[2] << 8) | word[3];
            channels = (v == 1 || v == 2) ? (int32_t) v : -1;
        }
        if (channels < 0)
        {
            close();
            return false;
        }
        return true;
    }

    // Closes the file and empties the windows; pad, channels and stamp stay.
    void close()
    {
        if (handle >= 0)
            FileClose (handle);
        handle = -1;
        for (auto& w : windows)
            w.clear();
    }

    // The window that holds the sample at fileOffset (its cursor set), filling one when none does:
    // the first empty window, else the one with the largest cursor (the later one on a tie).
    // nullptr when the seek fails or fewer than 2 bytes can be read there.
    Window* windowAt (int64_t fileOffset)
    {
        if (handle < 0 || fileOffset < 0 || fileOffset > INT32_MAX)
            return nullptr;
        for (auto& w : windows)
            if (w.holdsSample (fileOffset))
            {
                w.cursor = (int32_t) (fileOffset - w.offset);
                return &w;
            }

        if (FileSeek (handle, fileOffset, 0) != fileOffset)
            return nullptr;

        Window* chosen = nullptr;
        for (auto& w : windows)
            if (w.length < 1)
            {
                chosen = &w;
                break;
            }
        if (chosen == nullptr)
        {
            chosen = &windows[0];
            for (auto& w : windows)
                if (w.cursor >= chosen->cursor)
                    chosen = &w;
        }

        chosen->offset = (int32_t) fileOffset;
        const int got = FileRead (handle, chosen->data.get(), WindowBytes);
        chosen->length = got > 0 ? got : 0;
        chosen->cursor = 0;
        if (chosen->length > 1)
            return chosen;
        chosen->offset = 0;
        chosen->length = 0;
        return nullptr;
    }

    // File offset of a frame's sample: the second channel of a stereo file 2 bytes after the
    // first; a one-channel file answers channel 1 with its only channel.
    int64_t sampleOffset (int64_t frame, int channel) const noexcept
    {
        return DeviceSampleHeader::kDataStart + frame * channels * 2 + ((channels == 2 && channel == 1) ? 2 : 0);
    }

    bool readSample (int64_t frame, int channel, int16_t& out)
    {
        if (frame < 0)
            return false;
        const int64_t offset = sampleOffset (frame, channel);
        Window* w = windowAt (offset);
        if (w == nullptr)
            return false;
        out = w->sampleAt (offset);
        return true;
    }
};

// Of two records, the one to reuse for a new file: the first without an open file, else the one
// opened earlier (the first on a tie), closed.
template <typename Record>
Record& PadFileRecordToReuse (Record& a, Record& b)
{
    if (! a.isOpen())
        return a;
    if (! b.isOpen())
        return b;
    Record& older = (b.stamp < a.stamp) ? b : a;
    older.close();
    return older;
}

} // namespace mirra
