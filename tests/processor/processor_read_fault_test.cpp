// A read of a pad's file that fails for a while leaves no lasting gap: the processor, made as the
// VST3 wrapper makes it (no device: the host's notes play the local pads), plays a looping pad and
// a pad noted once a loop at 48 kHz in blocks of 256, while the read-ahead thread's reads fail
// for most of the first loop (past the frames read at the pads' Starts before the notes), and the
// second pad's Start is moved meanwhile to frames not read yet. Two faults:
//  - every read of the read-ahead thread fails with EIO (this binary's own definition of the C
//    library's read, left out of the sanitizer builds, whose runtimes define it: skipped there);
//  - both pads' files are cut to their header and written back in place (reads come back short).
// Offline (an export) and in real time (each block when its time comes), every block of the loops
// that begin after the fault ended is exactly what the readers that read their files as they play
// render without a fault; the blocks while the reads fail are not compared (silent or not).
#include "processor_fixture.h"

#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/files/project_file.h"
#include "model/record/param_accessor.h"
#include "sample/format/device_sample_file.h"
#include "support/pad_edit_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRRA_FAIL_READS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIRRA_FAIL_READS 0
#endif
#endif
#ifndef MIRRA_FAIL_READS
#define MIRRA_FAIL_READS 1
#endif

#if MIRRA_FAIL_READS
#include <dlfcn.h>
#include <sys/prctl.h>
#endif
#include <fcntl.h>
#include <unistd.h>

using namespace mirra;
using namespace mirra::fixtures;
using namespace mirra::testsupport;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace read_fault_test
{
// Set while every read of the read-ahead thread fails with EIO.
std::atomic<bool> failReads { false };
} // namespace read_fault_test

#if MIRRA_FAIL_READS
extern "C" ssize_t read (int fd, void* buffer, size_t count)
{
    static const auto real = reinterpret_cast<ssize_t (*) (int, void*, size_t)> (dlsym (RTLD_NEXT, "read"));
    if (read_fault_test::failReads.load())
    {
        char name[17] {};
        prctl (PR_GET_NAME, name, 0, 0, 0);
        if (std::strcmp (name, "Pad Read Ahead") == 0)
        {
            errno = EIO;
            return -1;
        }
    }
    return real (fd, buffer, count);
}
#endif

namespace read_fault_test
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kLoopFrames = 19200;                // pad 0 loops over 0.4 s
constexpr int kBlocks = 5 * kLoopFrames / kBlock; // 2 s: the fault in the first loop, then four more
constexpr int kFaultFrom = 0, kFaultTo = 72;      // blocks: the first 384 ms
constexpr int kMoveAt = 20;                       // pad 1's Start moved while the reads fail
constexpr int kMovedStart = 30000;
constexpr int kPadFrames = 60000;
// Compared: the loops that begin after the fault ended (a loop's length after it, and more).
constexpr int kCompareFrom = (kFaultTo * kBlock + kLoopFrames) / kBlock + 1;

enum class Fault
{
    none,
    eio, // every read of the read-ahead thread fails with EIO
    cut  // the pads' files cut to their header, then written back in place
};

enum class RenderKind
{
    reference, // readers that read their files as they play, no fault
    offline,
    realTime
};

// Pad 1 is noted once a loop from the second loop on.
bool NotesPad1 (int block)
{
    return block > 0 && block % (kLoopFrames / kBlock) == 0;
}

class ProcessorReadFault : public LocalPadsProcessorFixture
{
protected:
    ProcessorReadFault() : LocalPadsProcessorFixture (2, kPadFrames) {}

    void SetUp() override
    {
        LocalPadsProcessorFixture::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        for (int pad = 0; pad < 2; ++pad)
            padFiles[pad] = ReadBytes (PadPath (pad));
        start (kRate, kBlock);
    }

    void TearDown() override
    {
        failReads.store (false);
        LocalPadsProcessorFixture::TearDown();
    }

    void setPads() override
    {
        auto& prm = PrmPadSmpl();
        // Pad 0 loops over its first 0.4 s; pad 1 plays on from its Start, once a note.
        ASSERT_TRUE (prm.SetValue (PrmSampleStart, 0, 0));
        ASSERT_TRUE (prm.SetValue (PrmSampleEnd, kLoopFrames, 0));
        ASSERT_TRUE (prm.SetValue (PrmSampleLoop, 1, 0));
        ASSERT_TRUE (prm.SetValue (PrmSampleStart, 2000, 1));
        ASSERT_TRUE (prm.SetValue (PrmSampleEnd, kPadFrames - 100, 1));
        ASSERT_TRUE (prm.SetValue (PrmSampleLoop, 0, 1));
        ASSERT_TRUE (prm.SetValue (PrmSampleGate, 0, 1));
        for (int pad = 0; pad < 2; ++pad)
        {
            ASSERT_TRUE (prm.SetValue (PrmSampleLevel, 120, pad));
            ASSERT_TRUE (prm.SetValue (PrmSampleBalance, 64, pad));
        }
    }

    void setFault (Fault fault, bool on)
    {
        if (fault == Fault::eio)
            failReads.store (on);
        else if (fault == Fault::cut)
        {
            for (int pad = 0; pad < 2; ++pad)
            {
                const std::string path = PadPath (pad);
                if (on)
                    ASSERT_EQ (::truncate (path.c_str(), DeviceSampleHeader::kDataStart), 0);
                else
                {
                    // Written back in place: the same file, which the reader keeps open.
                    const Bytes& bytes = padFiles[pad];
                    const int fd = ::open (path.c_str(), O_WRONLY);
                    ASSERT_GE (fd, 0);
                    EXPECT_EQ (::pwrite (fd, bytes.data(), bytes.size(), 0), (ssize_t) bytes.size());
                    ::close (fd);
                }
            }
        }
    }

    // One render from fresh voices (a new local source, as the processor makes one at its start);
    // the output's blocks (channel 0, then channel 1).
    std::vector<std::vector<float>> render (RenderKind kind, Fault fault)
    {
        setPads();
        processor->getAudioEngine().localContext.readAhead = kind != RenderKind::reference;
        freshVoices();
        processor->setNonRealtime (kind == RenderKind::offline);
        if (kind != RenderKind::reference)
        {
            EXPECT_TRUE (local().getReadAheadThread().waitUntilSettled());
        }
        std::vector<std::vector<float>> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        const auto begin = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocks; ++b)
        {
            if (b == kFaultFrom)
                setFault (fault, true);
            if (b == kFaultTo)
                setFault (fault, false);
            if (b == kMoveAt)
            {
                EXPECT_TRUE (PrmPadSmpl().SetValue (PrmSampleStart, kMovedStart, 1));
            }
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0); // pad 0
            if (NotesPad1 (b))
                midi.addEvent (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 90), 0); // pad 1
            if (kind == RenderKind::realTime)
                std::this_thread::sleep_until (begin
                                               + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                   std::chrono::duration<double> (b * kBlock / kRate)));
            buffer.clear();
            processor->processBlock (buffer, midi);
            std::vector<float> block (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            block.insert (block.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
            out.push_back (std::move (block));
        }
        setFault (fault, false);
        processor->setNonRealtime (false);
        pumpMessages (50);
        return out;
    }

    Bytes padFiles[2];
};

TEST_F (ProcessorReadFault, EveryLoopAfterAFailedReadIsWhatThePadsHold)
{
    struct Case
    {
        Fault fault;
        RenderKind kind;
        const char* what;
    };
    const Case cases[] = {
        { Fault::eio, RenderKind::offline, "reads fail with EIO, offline" },
        { Fault::eio, RenderKind::realTime, "reads fail with EIO, in real time" },
        { Fault::cut, RenderKind::offline, "the file cut and written back, offline" },
        { Fault::cut, RenderKind::realTime, "the file cut and written back, in real time" },
    };
    // Notes 48 and 49 on channel 1 play pads 0 and 1.
    ASSERT_EQ (PadFromMidi (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 1), 0, 0, 46), 0);
    ASSERT_EQ (PadFromMidi (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 1), 0, 0, 46), 1);
    const auto reference = render (RenderKind::reference, Fault::none);
    ASSERT_EQ (reference.size(), (size_t) kBlocks);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.fault == Fault::eio && ! MIRRA_FAIL_READS)
        {
            std::cout << "skipped (the sanitizer's runtime defines read): " << c.what << "\n";
            continue;
        }
        const auto got = render (c.kind, c.fault);
        ASSERT_EQ (got.size(), (size_t) kBlocks);
        int differing = 0, first = -1;
        for (int b = kCompareFrom; b < kBlocks; ++b)
        {
            const auto& want = reference[(size_t) b];
            if (FirstDifferenceIn (got[(size_t) b], want) != -1)
            {
                ++differing;
                if (first < 0)
                    first = b;
            }
        }
        EXPECT_EQ (differing, 0) << "blocks after the fault that differ from what the pads hold, the first " << first;
        // The fault did reach the reads: while it lasted, the render was not what the pads hold.
        bool hit = false;
        for (int b = kFaultFrom; b < kCompareFrom && ! hit; ++b)
            hit = FirstDifferenceIn (got[(size_t) b], reference[(size_t) b]) != -1;
        EXPECT_TRUE (hit) << "the fault changed nothing";
    }
}
} // namespace read_fault_test
