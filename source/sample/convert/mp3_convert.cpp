// The MP3 conversion of the conversion manager: header parse, checks, libmad decode through the
// rate converter into a device sample file.
#include "sample/convert/wave_conv_mgr.h"

#include "link/files/file_tree.h"
#include "model/app/progress_state.h"
#include "sample/convert/conv_file.h"
#include "sample/convert/mp3_front_end.h"
#include "sample/format/device_sample_file.h"

#include <mutex>

namespace mirra
{

namespace
{
constexpr int64_t kMp3MaxEstimateKB = 180187;

// Hands the decoder's blocks to the rate converter; false once the converter's sink failed, or once
// the decoded audio (at the source rate, as the estimate counts it) passes the length limit: the
// estimate comes from the header, which may claim far less than the stream holds.
class ConverterFeed : public Mp3PcmSink
{
public:
    explicit ConverterFeed (WaveConvertMgr& m) : mgr (m) {}
    bool Mp3Pcm (const uint8_t* data, uint32_t byteCount) override
    {
        decodedBytes += byteCount;
        if ((decodedBytes >> 10) > kMp3MaxEstimateKB)
        {
            tooLong = true;
            return false;
        }
        mgr.Feed (byteCount, data);
        return mgr.ContinueFlag();
    }

    uint64_t decodedBytes = 0;
    bool tooLong = false;

private:
    WaveConvertMgr& mgr;
};
} // namespace

int WaveConvertMgr::DoMp3Convert (const std::string& targetPath, const std::string& sourcePath, int mode,
                                  const std::function<bool()>& cancel)
{
    (void) mode; // the manager always writes a device sample file
    // One conversion at a time: the manager's state is shared.
    const std::lock_guard<std::mutex> guard (mConvertLock);
    mSourcePath = sourcePath;
    mTargetPath = targetPath;

    ConvFile source;
    if (! source.Open (sourcePath, "rb"))
        return 0;

    Mp3Info info;
    info.source = &source;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    if (! Mp3HeaderParse (info, rate, channels, bits))
        return 0;
    source.Close();

    if (! Init (channels, 16, rate))
        return 0;

    // 64-bit: 36000 s of stereo 48 kHz are about 6.9e9 bytes.
    const int64_t estimate = int64_t (channels) * int64_t (info.duration) * int64_t (rate) * 16 / 8;
    // A room the device left unasked is no full medium: the conversion fails as any other.
    const int64_t room = FileFreeSpaceKBIfKnown (targetPath.c_str());
    if (room < 0)
        return 0;
    if (room < (estimate >> 10))
        return -128;
    if ((estimate >> 10) > kMp3MaxEstimateKB)
        return -120;

    progressSetTotal (estimate);
    progressSetCurrent (0);
    mDataBytes = 0;
    mWavChannels = channels;
    mChannels = channels;
    mOutError = false;

    ConvFile target;
    if (! target.Open (targetPath, "wb"))
        return 0;
    mOutHandle = target.Handle();
    mBlock.assign (size_t (kSinkBlockBytes), 0);
    mFill = 0;

    auto release = [this, &target]
    {
        mBlock.clear();
        mBlock.shrink_to_fit();
        mFill = 0;
        target.Close();
        mOutHandle = -1;
    };

    ConvFile decodeSource (cancel);
    ConverterFeed feed (*this);
    // A write that failed on a full medium is "Media Full Error.", like the other kinds; one that
    // failed because the device fell silent or the cancel ended its wait (the room's question then
    // goes unanswered too) is a failure like any other.
    auto writeFailure = [&targetPath] { return FileFreeSpaceKBIfKnown (targetPath.c_str()) == 0 ? -128 : 0; };

    // The header's room stays zero until the data are complete: a file cut before its header is
    // told apart by its first bytes alone (model/files/pad_sample_data.h).
    static constexpr uint8_t kHeaderRoom[DeviceSampleHeader::kSize] = {};
    if (target.Write (kHeaderRoom, DeviceSampleHeader::kSize) != DeviceSampleHeader::kSize)
    {
        release();
        return writeFailure();
    }

    const bool decoded = decodeSource.Open (sourcePath, "rb") && Mp3DecodeDriver (decodeSource, feed);
    decodeSource.Close();
    if (! decoded)
    {
        const bool writeFailed = mOutError;
        release();
        if (feed.tooLong)
            return -120;
        return writeFailed ? writeFailure() : 0;
    }

    if (mFill > 0)
    {
        if (target.Write (mBlock.data(), mFill) != mFill)
        {
            release();
            return writeFailure();
        }
        mDataBytes += uint32_t (mFill);
        mFill = 0;
    }

    // The final header. A failed write would leave the zeros of its room, which is no usable sample, so
    // it fails the conversion; the seek behind it pushes buffered bytes out and reports their fate.
    bool ok = target.Seek (0, 0);
    if (ok)
        WriteDeviceSampleHeader();
    ok = ok && target.Seek (0, 2) && ! mOutError && ! target.HasError();
    release();
    if (! ok)
        return writeFailure();
    return int (mDataBytes);
}

} // namespace mirra
