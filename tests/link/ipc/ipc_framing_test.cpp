// Framing of messages onto the line and their reassembly from chunks, checked against the
// independent reference codec (tests/support/ipc_frames.py); routing and dispatch.
#include "link/ipc/ipc_route.h"
#include "link/ipc/ipc_tasks.h"
#include "program/program_objects.h"

#include "support/sim_device_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
using Bytes = std::vector<uint8_t>;

// Holds a value copy of a message's four header bytes and its payload, so results can be compared
// with == and printed by gtest after the IpcMsg and any block it held are gone.
struct Plain
{
    uint8_t type, src, dst, chan;
    Bytes payload;
    bool operator== (const Plain& o) const
    {
        return type == o.type && src == o.src && dst == o.dst && chan == o.chan && payload == o.payload;
    }
};

// gtest finds this through argument-dependent lookup when it prints a failure. It shows the header
// in hex but only the payload's length, which keeps the output short for payloads of several
// kilobytes.
void PrintTo (const Plain& p, std::ostream* os)
{
    *os << std::hex << "{" << (int) p.type << " " << (int) p.src << " " << (int) p.dst << " " << (int) p.chan << " len "
        << std::dec << p.payload.size() << "}";
}

// Copies GetLength bytes starting at GetData, which works whether the payload is stored inline or
// in a block.
Plain plainOf (const IpcMsg& m)
{
    return { m.type(), m.source(), m.destination(), m.channel(), Bytes (m.GetData(), m.GetData() + m.GetLength()) };
}

// SetData chooses inline or block storage from the length, and SetType then overrides the type.
// Every caller here passes 0x12 for up to 7 bytes and 0x13 beyond, so the type agrees with the
// storage SetData picked.
IpcMsg makeMessage (const Plain& p)
{
    IpcMsg m;
    m.InitShort();
    m.SetData (p.payload.data(), (uint32_t) p.payload.size());
    m.SetType (p.type);
    m.source() = p.src;
    m.destination() = p.dst;
    m.channel() = p.chan;
    return m;
}

// Writes two lowercase hex digits per byte with no separator, the form used for the reference
// codec's lines; for example {0x0A, 0xFF} gives "0aff". The three-char buffer holds the two digits
// plus snprintf's terminating zero.
std::string hexOf (const Bytes& b)
{
    std::string s;
    char two[3];
    for (auto v : b)
    {
        std::snprintf (two, sizeof (two), "%02x", v);
        s += two;
    }
    return s;
}

// A send task that is not started: Process runs on the test thread and the flushed pieces are
// recorded.
struct SendBench
{
    // The mailbox is opened because a send task whose mailboxOpen is 0 refuses posts. The flush
    // callback takes the place of the line: each call records one piece's length and appends its
    // bytes, so pieces shows how Process split the stream and bytes holds all of it.
    SendBench()
    {
        out.Init();
        out.mailboxOpen = 1;
        out.txBuf.flush = [this] (const uint8_t* d, uint32_t n)
        {
            pieces.push_back (n);
            bytes.insert (bytes.end(), d, d + n);
        };
    }
    CQmxIpcOut out;
    std::vector<uint32_t> pieces;
    Bytes bytes;
};

// A receive task that is not started: its converter fills its mailbox, which the test pops.
struct ReceiveBench
{
    ReceiveBench()
    {
        in.Init();
        // Set to 1 because ParseStream ignores chunks and returns false while this flag is 0, as
        // ParserIgnoresChunksWhileInputIsClosed checks.
        in.ipcInputReady = 1;
    }
    bool feed (const Bytes& chunk) { return in.ParseStream (chunk.data(), (uint32_t) chunk.size()); }
    // Drains, in order, everything the parser has queued up to now, copying each message into a
    // Plain.
    std::vector<Plain> take()
    {
        std::vector<Plain> got;
        IpcMsg m;
        while (in.mailbox.Pop (m))
            got.push_back (plainOf (m));
        return got;
    }
    CQmxIpcIn in;
};

// Builds a 12-byte short frame: the type, two node bytes (0xE0, then 0x60), the channel, seven
// payload bytes padded with zeros, and a last byte at index 11 that is left 0 until withLength
// overwrites it.
Bytes shortFrame (uint8_t chan, Bytes payload, uint8_t type = 0x12)
{
    Bytes f = { type, 0xE0, 0x60, chan };
    payload.resize (7);
    f.insert (f.end(), payload.begin(), payload.end());
    f.push_back (0);
    return f;
}

// Index 11 is the last byte of a short frame. For example, withLength (a, 8) announces more than
// the seven inline bytes, a case the chunk table expects the parser to drop.
Bytes withLength (Bytes frame, uint8_t length)
{
    frame[11] = length;
    return frame;
}

// Builds a 16-byte header followed by the payload. The announced length may differ from
// payload.size(), so tests can build frames whose header does not match their body.
Bytes longFrame (uint8_t chan, const Bytes& payload, uint32_t announced)
{
    // The frame is sized once and filled in place: an insert after a 16-byte initialiser list makes
    // GCC 12 at -O3 warn about an out-of-bounds offset that never happens (-Warray-bounds).
    Bytes f (16 + payload.size(), 0);
    f[0] = 0x13;
    f[1] = 0xE0;
    f[2] = 0x60;
    f[3] = chan;
    // Writes the length into bytes 12..15, least significant byte first; for example 40 gives 28
    // 00 00 00 and 0xFFFFFFF9 gives F9 FF FF FF.
    for (int i = 0; i < 4; ++i)
        f[12 + (size_t) i] = (uint8_t) (announced >> (8 * i));
    std::copy (payload.begin(), payload.end(), f.begin() + 16);
    return f;
}

Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// Each message falls, with equal chance, into one of four size classes: 0..7 bytes, 8..107,
// 0..2999, or exactly 20500. Between them these cover both kinds of storage and very large
// payloads, on channel 5 or 6.
std::vector<Plain> randomMessages (std::mt19937& rng, int count)
{
    std::vector<Plain> list;
    for (int i = 0; i < count; ++i)
    {
        const int kind = (int) (rng() % 4);
        size_t length = kind == 0 ? rng() % 8 : kind == 1 ? 8 + rng() % 100 : kind == 2 ? rng() % 3000 : 20500;
        Plain p { 0x12, 0x60, 0xE0, (uint8_t) (5 + rng() % 2), Bytes (length) };
        for (auto& b : p.payload)
            b = (uint8_t) rng();
        // The type is set from the final length, so makeMessage's SetType agrees with the storage
        // SetData picks; a length of 0..7 drawn from class 2 still comes out as 0x12.
        p.type = length > 7 ? 0x13 : 0x12;
        list.push_back (p);
    }
    return list;
}

// Pushes every message first and then runs Process once, so the result is the whole stream exactly
// as the send task would write it.
Bytes frameAll (const std::vector<Plain>& list)
{
    SendBench bench;
    for (auto& p : list)
        bench.out.Push (makeMessage (p));
    bench.out.Process();
    return bench.bytes;
}
} // namespace

TEST (IpcFraming, LongMessageWithTenBytesIsHeaderLengthPayloadAsTheReferenceWritesIt)
{
    const Plain p { 0x13, 0x60, 0xE0, 6, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } };
    const auto bytes = frameAll ({ p });
    // Expected layout: 13 60 E0 06, eight zero bytes, the length 10 as 0A 00 00 00, then the ten
    // payload bytes, which makes 16 + 10 = 26 bytes.
    const Bytes expected = { 0x13, 0x60, 0xE0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A,
                             0,    0,    0,    1,    2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ (bytes, expected);

    // The independent reference codec writes the same bytes for a mixed list.
    std::mt19937 rng (11);
    auto list = randomMessages (rng, 12);
    // An empty short message is added so that the comparison also covers a zero-length payload.
    list.push_back ({ 0x12, 0x60, 0xE0, 5, {} });
    std::vector<std::string> lines;
    for (auto& m : list)
    {
        char head[32];
        // The header fields go to the encoder as unpadded lowercase hex separated by spaces,
        // followed by the payload's hex.
        std::snprintf (head, sizeof (head), "%x %x %x %x ", m.type, m.src, m.dst, m.chan);
        lines.push_back (head + hexOf (m.payload));
    }
    // One frame's hex is expected back for each input line, so the lines joined in order must
    // equal the whole stream the send task wrote.
    const auto reference = SimDeviceProcess::runCodec ("encode", lines);
    ASSERT_EQ (reference.size(), list.size());
    std::string joined;
    for (auto& r : reference)
        joined += r;
    EXPECT_EQ (hexOf (frameAll (list)), joined);
}

TEST (IpcFraming, SendTaskHandsOnWholePiecesThenTheRestAtTheEnd)
{
    // Two long frames of 16 + 484 bytes: 1000 bytes in all.
    SendBench bench;
    for (int i = 0; i < 2; ++i)
        bench.out.Push (makeMessage ({ 0x13, 0x60, 0xE0, 6, Bytes (484, (uint8_t) i) }));
    bench.out.Process();
    // Pieces are handed on as whole 512-byte blocks, with the remainder last, instead of one piece
    // per frame: 1000 bytes become 512 then 488.
    EXPECT_EQ (bench.pieces, (std::vector<uint32_t> { 512, 488 }));

    // Nothing pending: a Process with an empty mailbox flushes nothing.
    bench.out.Process();
    EXPECT_EQ (bench.pieces.size(), 2u);
}

TEST (IpcFraming, ChunkCasesDeliverWhatTheStreamHolds)
{
    const auto a = shortFrame (5, { 1, 2, 3 });
    const auto b = shortFrame (6, { 9 });
    // big announces exactly its 40 bytes. The last case cuts it after 14 bytes, inside the four
    // length bytes at indices 12..15.
    const auto big = longFrame (6, Bytes (40, 0x33), 40);
    // A copy of b with its type byte set to zero.
    Bytes bad0 = b;
    bad0[0] = 0x00;

    struct Case
    {
        const char* name;
        std::vector<Bytes> chunks;
        size_t delivered;
    };
    const std::vector<Case> cases = {
        { "two shorts in one chunk", { cat ({ a, b }) }, 2 },
        { "a chunk starting 0x20 is dropped whole, the next parses", { cat ({ Bytes { 0x20 }, a, b }), a }, 1 },
        { "a second frame starting 0x00 drops the rest", { cat ({ a, bad0, b }) }, 1 },
        { "a short length byte above 7 drops that frame only", { cat ({ withLength (a, 8), b }) }, 1 },
        { "a length of 0 completes an empty message", { cat ({ longFrame (6, {}, 0), a }) }, 2 },
        { "an oversized length drops the frame and the chunk",
          { cat ({ longFrame (6, Bytes (20), 0x7FFFFFFF), a }), b },
          1 },
        { "a wrapping length drops the frame and the chunk",
          { cat ({ longFrame (6, Bytes (20), 0xFFFFFFF9), a }), b },
          1 },
        { "the largest allowed length is taken", { longFrame (6, Bytes (kIpcMaxPayload, 7), kIpcMaxPayload) }, 1 },
        { "one past the largest is not", { longFrame (6, Bytes (kIpcMaxPayload + 1, 7), kIpcMaxPayload + 1), b }, 1 },
        { "a long frame then a short one, split inside the length",
          { Bytes (big.begin(), big.begin() + 14), cat ({ Bytes (big.begin() + 14, big.end()), a }) },
          2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The block count taken before the bench exists is compared after the bench is destroyed,
        // so a case that drops a long frame partway through must also free the block it had begun
        // to fill.
        const auto baseline = LiveBlockCount();
        {
            ReceiveBench bench;
            // A chunk is fed in slices of at most 512 bytes. Every case chunk is smaller except
            // the ones built from kIpcMaxPayload bytes, which arrive over many calls.
            for (auto& chunk : c.chunks)
                for (size_t at = 0; at < chunk.size(); at += 512)
                    bench.feed (
                        Bytes (chunk.begin() + (long) at, chunk.begin() + (long) std::min (chunk.size(), at + 512)));
            const auto got = bench.take();
            EXPECT_EQ (got.size(), c.delivered);
            for (auto& g : got)
                EXPECT_TRUE (g.type == 0x12 ? g.payload.size() <= 7 : g.payload.size() <= kIpcMaxPayload);
        }
        EXPECT_EQ (LiveBlockCount(), baseline);
    }
}

TEST (IpcFraming, FrameSplitOverThreeChunksIsDeliveredOnceWithItsLastByte)
{
    // The 26-byte frame is fed as 5, 15 and 6 bytes. The first cut falls inside the header, the
    // second inside the payload, and nothing may be delivered before the last byte arrives.
    const auto frame = longFrame (6, Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 10);
    ReceiveBench bench;
    bench.feed (Bytes (frame.begin(), frame.begin() + 5));
    EXPECT_TRUE (bench.in.mailbox.IsEmpty());
    bench.feed (Bytes (frame.begin() + 5, frame.begin() + 20));
    EXPECT_TRUE (bench.in.mailbox.IsEmpty());
    bench.feed (Bytes (frame.begin() + 20, frame.end()));
    const auto got = bench.take();
    ASSERT_EQ (got.size(), 1u);
    // Source 0xE0 and destination 0x60 come from longFrame's header, the reverse of the nodes
    // randomMessages uses.
    EXPECT_EQ (got[0], (Plain { 0x13, 0xE0, 0x60, 6, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } }));
}

TEST (IpcFraming, ParserIgnoresChunksWhileInputIsClosed)
{
    ReceiveBench bench;
    bench.in.ipcInputReady = 0;
    EXPECT_FALSE (bench.feed (shortFrame (5, { 1 })));
    EXPECT_TRUE (bench.in.mailbox.IsEmpty());
}

TEST (IpcFraming, AnySplitOfAValidStreamGivesTheSameMessages)
{
    // A fixed seed makes any failure repeatable. Each of the 60 rounds frames 1 to 30 messages and
    // cuts the stream into pieces of 1 to 512 bytes.
    std::mt19937 rng (2024);
    for (int round = 0; round < 60; ++round)
    {
        const auto list = randomMessages (rng, 1 + (int) (rng() % 30));
        const auto stream = frameAll (list);

        ReceiveBench bench;
        std::vector<Plain> got;
        for (size_t at = 0; at < stream.size();)
        {
            // n is at least 1, so the loop always advances, and the last piece is cut down to what
            // remains.
            const size_t n = std::min (stream.size() - at, (size_t) (1 + rng() % 512));
            bench.feed (Bytes (stream.begin() + (long) at, stream.begin() + (long) (at + n)));
            at += n;
            for (auto& g : bench.take()) // taken each time: the mailbox never fills
                got.push_back (g);
        }
        ASSERT_EQ (got.size(), list.size()) << "round " << round;
        for (size_t i = 0; i < list.size(); ++i)
        {
            auto expected = list[i];
            ASSERT_EQ (got[i], expected) << "round " << round << " message " << i;
        }
    }
}

TEST (IpcFraming, ProductParserAgreesWithTheReferenceOnDamagedStreams)
{
    // Valid frames with damage the device could send, cut into chunks; both parsers must see
    // the same frames.
    std::mt19937 rng (99);
    std::vector<Bytes> chunks;
    for (int i = 0; i < 40; ++i)
    {
        auto stream = frameAll (randomMessages (rng, 3));
        // Damage kinds: 0 overwrites one random byte, 1 inserts 0x20 at a random place, 2 puts an
        // empty long frame in front, 3 puts in front a short frame announcing 200 bytes, and 4
        // leaves the stream intact.
        switch (rng() % 5)
        {
            case 0: stream[rng() % stream.size()] = (uint8_t) rng(); break;
            case 1: stream.insert (stream.begin() + (long) (rng() % stream.size()), 0x20); break;
            case 2: stream = cat ({ longFrame (6, {}, 0), stream }); break;
            case 3: stream = cat ({ withLength (shortFrame (5, {}), 200), stream }); break;
            default: break;
        }
        for (size_t at = 0; at < stream.size();)
        {
            const size_t n = std::min (stream.size() - at, (size_t) (1 + rng() % 512));
            chunks.emplace_back (stream.begin() + (long) at, stream.begin() + (long) (at + n));
            at += n;
        }
    }

    // All 40 damaged streams go through one bench in sequence, so damage at the end of one stream
    // can change how the start of the next is read; the reference gets the same sequence.
    ReceiveBench bench;
    std::vector<std::string> mine;
    std::vector<std::string> lines;
    for (auto& c : chunks)
    {
        bench.feed (c);
        for (auto& g : bench.take())
        {
            char head[32];
            // Header fields are printed here as two-digit hex, unlike the unpadded fields given to
            // the encoder.
            std::snprintf (head, sizeof (head), "%02x %02x %02x %02x ", g.type, g.src, g.dst, g.chan);
            mine.push_back (head + hexOf (g.payload));
        }
        // Each chunk is handed to the decoder as one hex line, in the order it was fed.
        lines.push_back (hexOf (c));
    }
    const auto reference = SimDeviceProcess::runCodec ("decode", lines);
    // The reference prints an empty payload as nothing after the last space.
    for (auto& m : mine)
        while (! m.empty() && m.back() == ' ')
            m.pop_back();
    std::vector<std::string> ref = reference;
    for (auto& r : ref)
        while (! r.empty() && r.back() == ' ')
            r.pop_back();
    EXPECT_EQ (mine, ref);
}

TEST (IpcFraming, RandomAndMutatedStreamsStayWithinBounds)
{
    // Runs under the address sanitizer in the sanitizer build; the fuzz target does the same
    // without end.
    std::mt19937 rng (7);
    const auto baseline = LiveBlockCount();
    for (int round = 0; round < 300; ++round)
    {
        ReceiveBench bench;
        Bytes stream;
        if (round % 2 == 0)
        {
            // Even rounds use random bytes in which about one byte in three is 0x13, so long-frame
            // types and lengths turn up often. Odd rounds take a valid stream and overwrite four
            // random bytes.
            stream.resize (rng() % 4000);
            for (auto& b : stream)
                b = (uint8_t) (rng() % 3 == 0 ? 0x13 : rng());
        }
        else
        {
            stream = frameAll (randomMessages (rng, 4));
            for (int k = 0; k < 4; ++k)
                stream[rng() % stream.size()] = (uint8_t) rng();
        }
        for (size_t at = 0; at < stream.size();)
        {
            const size_t n = std::min (stream.size() - at, (size_t) (1 + rng() % 512));
            bench.feed (Bytes (stream.begin() + (long) at, stream.begin() + (long) (at + n)));
            at += n;
            for (auto& g : bench.take())
                ASSERT_TRUE (g.type & 1 ? g.payload.size() <= kIpcMaxPayload : g.payload.size() <= 7);
        }
    }
    // Checked once, after all 300 rounds, so a block leaked by any round shows up here.
    EXPECT_EQ (LiveBlockCount(), baseline);
}

namespace
{
// The three recorders keep a copy of whatever the dispatcher hands them, for comparison
// afterwards.
struct RecordingClient : CPRMHClient
{
    void OnIpcMessage (const IpcMsg& m) override { seen.push_back (plainOf (m)); }
    std::vector<Plain> seen;
};
struct RecordingReplies : DeviceReplySink
{
    void ParseDeviceReply (const IpcMsg& m) override { seen.push_back (plainOf (m)); }
    std::vector<Plain> seen;
};
struct RecordingWatchdog : LinkWatchdogHook
{
    void RaiseCountdownTo (int v) override { raises.push_back (v); }
    std::vector<int> raises;
};
} // namespace

TEST (IpcFraming, DispatchSendsDeviceRepliesToTheParserAndEverythingToTheClients)
{
    RecordingClient client;
    RecordingReplies replies;
    RecordingWatchdog watchdog;
    ScopedProgram program; // goes before the recorders it holds
    IpcListenerAdd (client);
    IpcListenerAdd (client); // linking twice changes nothing
    SetDeviceReplySink (&replies);
    SetLinkWatchdogHook (&watchdog);

    const std::vector<Plain> incoming = {
        { 0x12, 0xE0, 0x60, 5, { 1 } },     // device reply: to the parser
        { 0x13, 0xE0, 0x60, 6, Bytes (9) }, // file system: to the clients only
        { 0x12, 0x60, 0xE0, 5, { 2 } },     // channel 5 from the application: ignored
        { 0x10, 0xE0, 0x60, 5, { 3 } },     // another type: ignored
    };
    for (auto& p : incoming)
        IpcDispatchReceived (makeMessage (p));

    // Only the type-0x12, channel-5 message from 0xE0 to 0x60 reaches the reply parser. The
    // clients get all four messages in order, including the two marked as ignored, and were called
    // once each even though the client was added twice.
    EXPECT_EQ (replies.seen, (std::vector<Plain> { incoming[0] }));
    EXPECT_EQ (client.seen, incoming);
    // Every dispatched message, the ignored ones included, raises the watchdog countdown to 36.
    EXPECT_EQ (watchdog.raises, std::vector<int> (4, 36));
}

TEST (IpcFraming, RouterSendsByDestinationNode)
{
    ScopedProgram program; // an empty client list and a closed send mailbox
    RecordingClient client;
    IpcListenerAdd (client);

    auto& out = GetIpcOut(); // its thread is not running here: the test pops its mailbox
    ASSERT_FALSE (out.isThreadRunning());
    // Init and opening the mailbox by hand let IpcRoute queue into it without the send thread
    // running.
    out.Init();
    out.mailboxOpen = 1;

    struct Case
    {
        uint8_t node;
        bool toSendTask;
        bool loopBack;
    };
    // Each node is routed in turn: the message is either queued for the send task, looped back to
    // the local clients (0x0A only), or goes to neither.
    const std::vector<Case> cases = {
        { 0x08, true, false },  { 0x81, true, false },  { 0x91, true, false },  { 0xA1, true, false },
        { 0xB8, true, false },  { 0xC8, true, false },  { 0xD8, true, false },  { 0xE0, true, false },
        { 0xEF, true, false },  { 0x0D, true, false },  { 0x0E, true, false },  { 0x0A, false, true },
        { 0x60, false, false }, { 0xF0, false, false }, { 0x00, false, false }, { 0xDF, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.node);
        client.seen.clear();
        IpcRoute (makeMessage ({ 0x12, 0x60, c.node, 5, { 1 } }));
        IpcMsg m;
        // The mailbox is popped after each route, so every case starts with it empty whenever the
        // previous route queued at most one message.
        const bool queued = out.Pop (m);
        EXPECT_EQ (queued, c.toSendTask);
        if (queued)
        {
            EXPECT_EQ (m.destination(), c.node);
        }
        EXPECT_EQ (client.seen.size(), c.loopBack ? 1u : 0u);
    }

    // A message with destination 0x00 is one IpcRoute sends nowhere, but through IpcPostToDevice
    // it is queued addressed to 0xE0.
    IpcPostToDevice (makeMessage ({ 0x12, 0x60, 0x00, 5, { 1 } }));
    IpcMsg m;
    ASSERT_TRUE (out.Pop (m));
    EXPECT_EQ (m.destination(), 0xE0);
}
