#pragma once

// The conversion manager: the process-wide converter that drives MP3 conversions into device
// sample files. It is a CFsBitConv whose sink writes the 48000 Hz result to the output file.

#include "link/files/file_facade.h"
#include "sample/convert/fs_bit_conv.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mirra
{

class WaveConvertMgr : public CFsBitConv
{
public:
    // Samples of the sink's output block (102400 16-bit samples, 204800 bytes).
    static constexpr int kSinkBlockSamples = 102400;
    static constexpr int kSinkBlockBytes = kSinkBlockSamples * 2;

    // The one instance, a member of ProgramObjects.
    static WaveConvertMgr& getInstance();

    WaveConvertMgr();
    ~WaveConvertMgr() override;

    // The sink: appends the frame to the output block; a full block goes to the output file.
    // A short write sets the output error flag and stops the conversion.
    bool Write (const uint8_t* frame, uint8_t channels) override;
    // The same for a block of frames.
    bool WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels) override;

    // Writes the device sample header (data bytes and channels from the manager) at the output
    // file's current position, without seeking and without seeding the generator. Writes only
    // when the output handle names an open file; a short write sets the error flag (unless set).
    void WriteDeviceSampleHeader();

    // Converts the MP3 file at sourcePath into a device sample file at targetPath (mode is kept
    // for the callers; the output is always a device sample file). The header's 512 bytes are
    // written as zeros first and the header itself once the data are complete, so a conversion cut
    // anywhere before that leaves a file whose first bytes are zero. cancel is asked before every
    // read of the decode. Result: the data bytes written (above 0); 0 when the source does not
    // open or is no accepted MP3 (MPEG-1 at 32, 44.1 or 48 kHz, at most 36000 s), the target does
    // not open, decoding fails or is cancelled, or a write (the final header included) fails;
    // -128 "Media Full Error." when the size estimate does not fit the free space or a write
    // failed with the medium full; -120 when the estimate is too long, or when the decoded audio
    // passes that limit whatever the header claimed (the decode stops there).
    int DoMp3Convert (const std::string& targetPath, const std::string& sourcePath, int mode,
                      const std::function<bool()>& cancel);

    // Per-conversion state.
    uint64_t mDataBytes = 0;     // data bytes written so far (the length limit keeps it in 31 bits)
    uint16_t mWavChannels = 0;   // channels for WAV output
    int32_t mChannels = 0;       // channels for the device header
    FileHandle mOutHandle = -1;  // the device sample target
    bool mOutError = false;      // sticky: set by a failed write
    std::vector<uint8_t> mBlock; // the sink's output block while a conversion runs
    int mFill = 0;               // bytes in mBlock
    std::string mSourcePath;
    std::string mTargetPath;
    std::mutex mConvertLock; // one MP3 conversion at a time
};

} // namespace mirra
