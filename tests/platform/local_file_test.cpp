// The local back end: separators, open modes, positions, listings, renames and path limits.
#include "link/files/file_facade.h"
#include "platform/local_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

using namespace mirra;

using testsupport::TempFolder;

TEST (LocalFile, BackslashesReachTheSameFile)
{
    TempFolder tmp;
    // The folders exist before the open, and the path below mixes '\' and '/'; the file is read
    // back through '/' only, so both separators must name the same folders.
    ASSERT_TRUE (juce::File (tmp / "a/b").createDirectory());
    FILE* f = LocalFileOpen ((tmp.path() + "\\a\\b/x.bin").c_str(), "wb");
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (LocalFileWrite (f, "xyz", 3), 3);
    LocalFileClose (f);
    EXPECT_EQ (testsupport::readFile (tmp / "a/b/x.bin"), "xyz");
}

TEST (LocalFile, OpenFlagsMapToTheirStreamModes)
{
    TempFolder tmp;
    const std::string p = tmp / "f";
    // Returns false only when the open fails; the write's count is ignored, so the content checks
    // after each call show what that mode did to the file.
    auto writeVia = [&] (int flags, const std::string& bytes)
    {
        const FileHandle h = FileOpen (p.c_str(), flags);
        if (h < 0)
            return false;
        FileWrite (h, bytes.data(), (int) bytes.size());
        FileClose (h);
        return true;
    };

    // Neither this failed open nor the two invalid flag values below may leave a file behind.
    EXPECT_FALSE (writeVia (kFileOpenReadWrite, "x")) << "r+b needs an existing file";
    EXPECT_FALSE (testsupport::exists (p));
    EXPECT_EQ (FileOpen (p.c_str(), 3), -1) << "not one of the six values";
    EXPECT_EQ (FileOpen (p.c_str(), 0x201), -1);
    EXPECT_FALSE (testsupport::exists (p));

    // Trace of the modes: create-truncate writes "hello", append-create adds " world", read-write
    // overwrites only the first byte ("Jello world"), read-write-create-truncate leaves "ab", and
    // kFileOpenWrite leaves "c", so that mode truncates too.
    EXPECT_TRUE (writeVia (kFileOpenWriteCreateTruncate, "hello"));
    EXPECT_TRUE (writeVia (kFileOpenAppendCreate, " world"));
    EXPECT_EQ (testsupport::readFile (p), "hello world");
    EXPECT_TRUE (writeVia (kFileOpenReadWrite, "J"));
    EXPECT_EQ (testsupport::readFile (p), "Jello world");
    EXPECT_TRUE (writeVia (kFileOpenReadWriteCreateTruncate, "ab"));
    EXPECT_EQ (testsupport::readFile (p), "ab");
    EXPECT_TRUE (writeVia (kFileOpenWrite, "c"));
    EXPECT_EQ (testsupport::readFile (p), "c");

    const FileHandle r = FileOpen (p.c_str(), kFileOpenRead);
    ASSERT_GE (r, 0);
    // A write on a read-only handle reports 0 bytes written, not -1.
    EXPECT_EQ (FileWrite (r, "zz", 2), 0) << "read-only stream";
    FileClose (r);
    EXPECT_EQ (FileOpen (tmp.path().c_str(), kFileOpenRead), -1) << "a folder is no file";
}

TEST (LocalFile, PositionsLengthAndZeroCounts)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "f", "0123456789");
    const FileHandle h = FileOpen ((tmp / "f").c_str(), kFileOpenReadWrite);
    ASSERT_GE (h, 0);
    // The third argument counts from the start (0), the current position (1) or the end (2), and
    // the new position is returned.
    EXPECT_EQ (FileSeek (h, 4, 0), 4);
    EXPECT_EQ (FileSeek (h, 0, 1), 4) << "offset 0 from the current position tells the position";
    FileStatRecord r;
    // The length query gives size 10 and mode 0 for this plain file.
    EXPECT_EQ (FileStatHandle (h, r), 0);
    EXPECT_EQ (r.size, 10u);
    EXPECT_EQ (r.mode, 0u);
    EXPECT_EQ (FileSeek (h, 0, 1), 4) << "the length query keeps the position";
    char c = 0;
    EXPECT_EQ (FileRead (h, &c, 1), 1);
    EXPECT_EQ (c, '4');
    // A zero-byte write is not an error: it returns 0.
    EXPECT_EQ (FileWrite (h, "x", 0), 0);
    // From the end: 10 - 2 = 8. A position before the start, or an origin other than 0, 1 or 2,
    // gives -1.
    EXPECT_EQ (FileSeek (h, -2, 2), 8);
    EXPECT_EQ (FileSeek (h, -100, 0), -1);
    EXPECT_EQ (FileSeek (h, 0, 7), -1);
    EXPECT_EQ (FileFlush (h), 0);
    FileClose (h);
    // After FileClose the handle no longer names a stream.
    EXPECT_EQ (FileFlush (h), -1) << "closed";
}

TEST (LocalFile, AReadErrorIsNotTheEndOfTheFile)
{
    // A stream that fails to read (here: opened for writing only) reports -1, as a device read
    // error does, so that a copy or an import cannot take it for the end of the file.
    TempFolder tmp;
    testsupport::writeFile (tmp / "f", "0123456789");
    const FileHandle h = FileOpen ((tmp / "f").c_str(), kFileOpenWrite);
    ASSERT_GE (h, 0);
    char buffer[4];
    EXPECT_EQ (FileRead (h, buffer, 4), -1);
    FileClose (h);

    // The end of a readable file is still 0.
    testsupport::writeFile (tmp / "f", "0123456789");
    const FileHandle r = FileOpen ((tmp / "f").c_str(), kFileOpenRead);
    ASSERT_GE (r, 0);
    // Seeking to the end returns the length, 10, and a read there gives 0.
    EXPECT_EQ (FileSeek (r, 0, 2), 10);
    EXPECT_EQ (FileRead (r, buffer, 4), 0);
    FileClose (r);
}

TEST (LocalFile, FolderCreationCollapsesRunsAndRemovalTakesATrailingSeparator)
{
    TempFolder tmp;
    ASSERT_TRUE (juce::File (tmp / "a").createDirectory());
    // A doubled separator counts as one, whether it is '/' or '\'.
    EXPECT_EQ (LocalMkdir ((tmp.path() + "/a//b").c_str()), 0);
    EXPECT_TRUE (juce::File (tmp / "a/b").isDirectory());
    EXPECT_EQ (LocalMkdir ((tmp.path() + "\\a\\\\c").c_str()), 0);
    EXPECT_TRUE (juce::File (tmp / "a/c").isDirectory());
    // Making a folder that already exists fails.
    EXPECT_EQ (LocalMkdir ((tmp / "a/b").c_str()), -1) << "exists";

    EXPECT_EQ (LocalRmdir ((tmp / "a/b").c_str()), 0);
    // A trailing '\' is accepted on removal.
    EXPECT_EQ (LocalRmdir ((tmp.path() + "\\a\\c\\").c_str()), 0);
    EXPECT_FALSE (juce::File (tmp / "a/b").exists());
    EXPECT_FALSE (juce::File (tmp / "a/c").exists());
    // The folder is already gone, so removing it again fails.
    EXPECT_EQ (LocalRmdir ((tmp / "a/c").c_str()), -1);
}

TEST (LocalFile, ListingsOfEmptyFoldersFilesAndMissingPaths)
{
    TempFolder tmp;
    ASSERT_TRUE (juce::File (tmp / "empty").createDirectory());
    testsupport::writeFile (tmp / "file", "x");

    // Three spellings of one folder: plain, with a trailing '/', and with a '\' separator.
    for (const std::string& path : { tmp / "empty", tmp / "empty/", tmp.path() + "\\empty" })
    {
        SCOPED_TRACE (path);
        LocalFindState* s = LocalFindFirst (path.c_str());
        ASSERT_NE (s, nullptr);
        std::string folder = LocalFindFolderPath (s);
        // The folder path is the input as given, with one '/' added only when it does not already
        // end in '/'. For the '\' spelling this gives tmp + "\empty/", with the backslash kept.
        EXPECT_EQ (folder, path.back() == '/' ? path : path + "/") << "one '/' appended when missing";
        std::set<std::string> names;
        std::string name;
        // LocalFindNext returns 1 for each entry, and an empty folder lists only "." and "..".
        while (LocalFindNext (s, name) == 1)
            names.insert (name);
        EXPECT_EQ (names, (std::set<std::string> { ".", ".." }));
        // Once the listing is exhausted, further calls keep returning 0. Closing returns 1 for a
        // live state and 0 for null.
        EXPECT_EQ (LocalFindNext (s, name), 0);
        EXPECT_EQ (LocalFindClose (s), 1);
    }
    EXPECT_EQ (LocalFindFirst ((tmp / "file").c_str()), nullptr);
    EXPECT_EQ (LocalFindFirst ((tmp / "missing").c_str()), nullptr);
    std::string name;
    EXPECT_EQ (LocalFindNext (nullptr, name), 0);
    EXPECT_EQ (LocalFindClose (nullptr), 0);
    // LocalPathExists gives 1 for a folder and 0 for a plain file.
    EXPECT_EQ (LocalPathExists ((tmp / "empty").c_str()), 1);
    EXPECT_EQ (LocalPathExists ((tmp / "file").c_str()), 0);
}

TEST (LocalFile, RenameNeverReplacesButTheSafeSaveRenameDoes)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "a", "A");
    testsupport::writeFile (tmp / "b", "B");
    // FileRename refuses an existing target and leaves both files unchanged.
    EXPECT_EQ (FileRename ((tmp / "a").c_str(), (tmp / "b").c_str()), -1);
    EXPECT_EQ (testsupport::readFile (tmp / "a"), "A");
    EXPECT_EQ (testsupport::readFile (tmp / "b"), "B");

    // A '\' in the target works like '/', and a missing source fails.
    EXPECT_EQ (FileRename ((tmp / "a").c_str(), (tmp.path() + "\\c").c_str()), 0);
    EXPECT_FALSE (testsupport::exists (tmp / "a"));
    EXPECT_EQ (testsupport::readFile (tmp / "c"), "A");
    EXPECT_EQ (FileRename ((tmp / "missing").c_str(), (tmp / "d").c_str()), -1);

    // Folders rename too, and not onto an existing folder.
    ASSERT_TRUE (juce::File (tmp / "d1").createDirectory());
    ASSERT_TRUE (juce::File (tmp / "d2").createDirectory());
    EXPECT_EQ (FileRename ((tmp / "d1").c_str(), (tmp / "d2").c_str()), -1);
    EXPECT_EQ (FileRename ((tmp / "d1").c_str(), (tmp / "d3").c_str()), 0);

    // LocalRenameReplace overwrites b with c's content and removes c.
    EXPECT_EQ (LocalRenameReplace ((tmp / "c").c_str(), (tmp / "b").c_str()), 0);
    EXPECT_EQ (testsupport::readFile (tmp / "b"), "A");
    EXPECT_FALSE (testsupport::exists (tmp / "c"));
}

TEST (LocalFile, OverLongPathsAreRefusedNotCut)
{
    TempFolder tmp;
    testsupport::writeFile (tmp / "victim", "keep");
    // A path whose first 4095 characters name an existing file: cutting it would act on that file.
    const std::string victim = tmp / "victim";
    // Chosen so that tmp + the slashes + "victim" (6 characters) is exactly kLocalMaxPathLength
    // long. longPath is one character past the limit.
    const size_t slashes = kLocalMaxPathLength - tmp.path().size() - 6;
    const std::string cutPath = tmp.path() + std::string (slashes, '/') + "victim";
    ASSERT_EQ (cutPath.size(), kLocalMaxPathLength);
    const std::string longPath = cutPath + "2";

    std::string converted;
    // Conversion fails one character over the limit and succeeds at it.
    EXPECT_FALSE (LocalConvertPath (longPath.c_str(), converted));
    EXPECT_TRUE (LocalConvertPath (cutPath.c_str(), converted));

    // Each operation refuses the over-long path, and the victim keeps its content.
    EXPECT_EQ (LocalUnlink (longPath.c_str()), -1);
    EXPECT_EQ (LocalFileOpen (longPath.c_str(), "wb"), nullptr);
    EXPECT_EQ (LocalRename (longPath.c_str(), (tmp / "x").c_str()), -1);
    EXPECT_EQ (LocalMkdir (longPath.c_str()), -1);
    EXPECT_EQ (LocalFindFirst (longPath.c_str()), nullptr);
    EXPECT_EQ (testsupport::readFile (victim), "keep");
}

TEST (LocalFile, FreeSpaceOfAFileNotYetWrittenIsThatOfItsFolder)
{
    TempFolder tmp;
    // Free space is asked of the folder itself first.
    EXPECT_GT (LocalFreeSpaceBytes (tmp.path().c_str()), 0u);
    const double here = (double) LocalFreeSpaceBytes (tmp.path().c_str());
    // A path below folders not made yet reports about the same as tmp, within 1 GiB.
    const double below = (double) LocalFreeSpaceBytes ((tmp / "not/yet/there.bin").c_str());
    EXPECT_NEAR (below, here, 1024.0 * 1024 * 1024) << "other processes may write meanwhile";
    // A relative path reports 0.
    EXPECT_EQ (LocalFreeSpaceBytes ("relative"), 0u);
}
