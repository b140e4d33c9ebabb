// FileCopyTree: the copied tree, callback order and captions, unsafe names, the depth limit.
#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "program/program_objects.h"
#include "support/fake_remote_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace mirra;

using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
// Records every callback as one line.
struct Recorder
{
    // Each callback appends one line here, in call order.
    std::vector<std::string> events;
    CopyTreeCallbacks all()
    {
        CopyTreeCallbacks cb;
        cb.start = [this] (uint32_t n) { events.push_back ("start " + std::to_string (n)); };
        cb.advance = [this] (uint32_t n) { events.push_back ("advance " + std::to_string (n)); };
        cb.caption = [this] (const std::string& t) { events.push_back ("caption " + t); };
        // Cancel never asks to stop, so each copy runs to its end.
        cb.cancel = [] { return false; };
        return cb;
    }
};

// The override fills this vector with each countdown a copy sets. Tests clear it before use.
std::vector<int> watchdogValues;
// Records the link watchdog's countdowns a copy sets.
class RecordingFileTree : public OfflineFileTree
{
public:
    void setWatchdogCountdown (int v) override { watchdogValues.push_back (v); }
};
RecordingFileTree recordingFileTree;
} // namespace

TEST (FileTreeCopy, CopiesANestedTreeFileByFileWithoutDotNames)
{
    TempFolder tmp;
    const std::string src = tmp / "src", dst = tmp / "dst";
    // 0x50000 × 2 + 17 bytes: two full steps of 0x50000 bytes (the advance size seen in the next
    // test) plus a 17-byte remainder.
    writeFile (src + "/PADCONF.BIN", std::string (52000, 'p'));
    writeFile (src + "/SMPL/BANK1-01.SMP", std::string (0x50000 * 2 + 17, 's'));
    writeFile (src + "/SMPL/empty.bin", "");
    writeFile (src + "/PTN/deep/er/PTN00001.BIN", "pattern");
    juce::File (src + "/EMPTYFOLDER").createDirectory();
    // Dot names, for a file and for a folder with contents, must both be left out of the copy.
    writeFile (src + "/.x", "hidden");
    writeFile (src + "/.y/inner", "hidden");

    watchdogValues.clear();
    ScopedProgram program;
    InstallFileTreeClient (&recordingFileTree);
    Recorder rec;
    EXPECT_EQ (FileCopyTree (src.c_str(), dst.c_str(), rec.all()), 0);

    // With dot names excluded on both sides, exit status 0 means every other file and folder
    // matches.
    const std::string diff = "diff -r --exclude='.*' '" + src + "' '" + dst + "' > /dev/null";
    EXPECT_EQ (std::system (diff.c_str()), 0);
    EXPECT_TRUE (juce::File (dst + "/EMPTYFOLDER").isDirectory());
    EXPECT_FALSE (testsupport::exists (dst + "/.x"));
    EXPECT_FALSE (testsupport::exists (dst + "/.y"));

    // One watchdog raise per entry copied: 4 at the top, 2 in SMPL, 1 in PTN, deep and er each.
    EXPECT_EQ (watchdogValues, std::vector<int> (9, 360));
}

TEST (FileTreeCopy, CallbackSequenceForAFolderAndALargeFile)
{
    TempFolder tmp;
    const std::string src = tmp / "src";
    // 1048577 bytes is one byte over 1 MB. The advances 3 × 327680 + 65537 add up to exactly that,
    // and the caption shows 1MB.
    writeFile (src + "/sub/big.bin", std::string (1048577, 'b'));
    Recorder rec;
    EXPECT_EQ (FileCopyTree (src.c_str(), (tmp / "dst").c_str(), rec.all()), 0);
    // The folder gets its caption and a start of 0 before its contents. The file gets its caption
    // and then two starts of its size.
    const std::vector<std::string> expected = {
        "caption Name:sub", "start 0",        "caption Name:big.bin Size:1MB",
        "start 1048577",    "start 1048577",  "advance 327680",
        "advance 327680",   "advance 327680", "advance 65537",
        "advance 1024", // the top folder copied no file itself
    };
    EXPECT_EQ (rec.events, expected);
}

TEST (FileTreeCopy, EmptyFileAndEmptyFolder)
{
    TempFolder tmp;
    writeFile (tmp / "one/e", "");
    Recorder rec;
    EXPECT_EQ (FileCopyTree ((tmp / "one").c_str(), (tmp / "one-copy").c_str(), rec.all()), 0);
    // An empty file still gets its caption and starts, but no advance of its own. The final 1024
    // follows.
    EXPECT_EQ (rec.events, (std::vector<std::string> { "caption Name:e", "start 0", "start 0", "advance 1024" }));
    EXPECT_TRUE (testsupport::exists (tmp / "one-copy/e"));

    juce::File (tmp / "empty").createDirectory();
    Recorder rec2;
    EXPECT_EQ (FileCopyTree ((tmp / "empty").c_str(), (tmp / "empty-copy").c_str(), rec2.all()), 0);
    // Even a tree with no entries reports the final advance 1024.
    EXPECT_EQ (rec2.events, (std::vector<std::string> { "advance 1024" }));
    EXPECT_TRUE (juce::File (tmp / "empty-copy").isDirectory());

    // Without the caption callback there are no captions and one start per file.
    Recorder rec3;
    auto cb = rec3.all();
    // With the caption callback removed, the second start per file is gone too.
    cb.caption = nullptr;
    EXPECT_EQ (FileCopyTree ((tmp / "one").c_str(), (tmp / "one-copy2").c_str(), cb), 0);
    EXPECT_EQ (rec3.events, (std::vector<std::string> { "start 0", "advance 1024" }));
    // Callbacks left all empty must not be called, and the copy still succeeds.
    EXPECT_EQ (FileCopyTree ((tmp / "one").c_str(), (tmp / "one-copy3").c_str(), CopyTreeCallbacks {}), 0);
}

TEST (FileTreeCopy, CaptionTexts)
{
    const struct
    {
        uint64_t size;
        const char* text;
    } cases[] = {
        { 0, "Name:K.WAV" },
        { 1, "Name:K.WAV Size:1Bytes" },
        { 1024, "Name:K.WAV Size:1024Bytes" },
        { 1025, "Name:K.WAV Size:1KB" },
        { 1048576, "Name:K.WAV Size:1024KB" },
        { 1048577, "Name:K.WAV Size:1MB" },
        { 52428799, "Name:K.WAV Size:49MB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CopyCaption ("K.WAV", c.size), c.text);
}

TEST (FileTreeCopy, NamesWithSeparatorsAreSkippedAndReported)
{
    TempFolder tmp;
    const std::string src = tmp / "a/b/src";
    // A legal Linux name that the back end would read as "x/../../evil".
    writeFile (src + "/x\\..\\..\\evil", "outside");
    writeFile (src + "/good", "inside");
    // The copy goes on past the unsafe name, so "good" arrives even though the whole copy reports
    // kTreeReadError.
    EXPECT_EQ (FileCopyTree (src.c_str(), (tmp / "a/b/dst").c_str(), CopyTreeCallbacks {}), kTreeReadError);
    EXPECT_EQ (testsupport::readFile (tmp / "a/b/dst/good"), "inside");
    // Neither folder that "x/../../evil" could reach from dst may hold the file.
    EXPECT_FALSE (testsupport::exists (tmp / "a/b/evil"));
    EXPECT_FALSE (testsupport::exists (tmp / "evil"));
}

TEST (FileTreeCopy, SourceFailuresAndTheDepthLimit)
{
    TempFolder tmp;
    EXPECT_EQ (FileCopyTree ((tmp / "missing").c_str(), (tmp / "dst").c_str(), CopyTreeCallbacks {}), kTreeSourceError);

    // A link back to its own folder ends (the platform stops resolving it at some depth).
    juce::File (tmp / "loop").createDirectory();
    ASSERT_EQ (::symlink ((tmp / "loop").c_str(), (tmp / "loop/again").c_str()), 0);
    // Only a negative result is required, not one particular error.
    EXPECT_LT (FileCopyTree ((tmp / "loop").c_str(), (tmp / "loop-copy").c_str(), CopyTreeCallbacks {}), 0);
}

TEST (FileTreeCopy, AnEndlessDeviceTreeStopsAtTheDepthLimit)
{
    TempFolder tmp;
    testsupport::FakeRemoteFiles fake;
    fake.endlessTree = true;
    EXPECT_EQ (FileCopyTree ("/MIRRAREMOTE//r", (tmp / "dst").c_str(), CopyTreeCallbacks {}), kTreeSourceError);
    // The source is searched once for the top and once per level down to the limit, kTreeMaxDepth
    // + 1 times in all. The destination holds kTreeMaxDepth nested "d" folders and nothing below
    // them.
    EXPECT_EQ (fake.count ("findFirst"), kTreeMaxDepth + 1);
    std::string deepest = tmp / "dst";
    for (int i = 0; i < kTreeMaxDepth; ++i)
        deepest += "/d";
    EXPECT_TRUE (juce::File (deepest).isDirectory());
    EXPECT_FALSE (juce::File (deepest + "/d").exists());

    // Removing the same endless device tree also stops, with kTreeFailed.
    EXPECT_EQ (FileRemoveTree ("/MIRRAREMOTE//r"), kTreeFailed);
}

TEST (FileTreeCopy, AFailedFileCopyEndsTheTree)
{
    TempFolder tmp;
    writeFile (tmp / "src/f", "data");
    // The destination already has a folder named "f" where the file must go, so the file copy
    // fails and the tree copy ends with kTreeDestinationError.
    writeFile (tmp / "dst/f/blocker", "a folder named like the file");
    EXPECT_EQ (FileCopyTree ((tmp / "src").c_str(), (tmp / "dst").c_str(), CopyTreeCallbacks {}),
               kTreeDestinationError);
}
