// FileRemoveTree: empties a tree, keeps its root, and never follows a symbolic link.
#include "link/files/file_tree.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace mirra;

using testsupport::TempFolder;
using testsupport::writeFile;

// Builds a tree that mixes dot-prefixed names, folders nested several levels deep and an empty
// folder, so removal must descend and empty each folder before its parent.
TEST (FileTreeRemove, RemovesEverythingBelowTheRootDotNamesIncluded)
{
    TempFolder tmp;
    const std::string root = tmp / "root";
    writeFile (root + "/a.bin", "a");
    writeFile (root + "/.x", "x");
    writeFile (root + "/.y/inner", "y");
    writeFile (root + "/SMPL/BANK1-01.SMP", "s");
    writeFile (root + "/PTN/deep/deeper/PTN00001.BIN", "p");
    juce::File (root + "/empty").createDirectory();

    EXPECT_EQ (FileRemoveTree (root.c_str()), 0);
    EXPECT_TRUE (juce::File (root).isDirectory());
    // The count skips hidden entries, so the dot-named file and folder are checked separately by
    // path just below.
    EXPECT_EQ (juce::File (root).getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               0);
    EXPECT_FALSE (testsupport::exists (root + "/.x"));
    EXPECT_FALSE (testsupport::exists (root + "/.y"));

    // Calling it again on the root it has just emptied still returns 0, while a root that does not
    // exist returns -1.
    EXPECT_EQ (FileRemoveTree (root.c_str()), 0) << "an empty folder";
    EXPECT_TRUE (juce::File (root).isDirectory());
    EXPECT_EQ (FileRemoveTree ((tmp / "missing").c_str()), -1);
}

// Three links inside the root point to a folder outside it, to a file outside it, and to a target
// that does not exist; each link must go as a link, leaving its target's contents as they were.
TEST (FileTreeRemove, LinksAreRemovedNotFollowed)
{
    TempFolder tmp;
    writeFile (tmp / "outside/keep.bin", "precious");
    writeFile (tmp / "root/file", "f");
    // ASSERT rather than EXPECT: if the links are not made, the later checks would prove nothing.
    ASSERT_EQ (::symlink ((tmp / "outside").c_str(), (tmp / "root/folderlink").c_str()), 0);
    ASSERT_EQ (::symlink ((tmp / "outside/keep.bin").c_str(), (tmp / "root/filelink").c_str()), 0);
    ASSERT_EQ (::symlink ((tmp / "nowhere").c_str(), (tmp / "root/dangling").c_str()), 0);

    EXPECT_EQ (FileRemoveTree ((tmp / "root").c_str()), 0);
    EXPECT_EQ (testsupport::readFile (tmp / "outside/keep.bin"), "precious");
    EXPECT_EQ (juce::File (tmp / "root").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_FALSE (juce::File (tmp / "root/folderlink").existsAsFile()
                  || juce::File (tmp / "root/folderlink").isSymbolicLink());
}

TEST (FileTreeRemove, NamesWithSeparatorsAreLeftAndReported)
{
    TempFolder tmp;
    writeFile (tmp / "a/victim", "keep");
    // A legal Linux name that the back end would read as "x/../victim".
    writeFile (tmp / "a/root/x\\..\\..\\victim", "odd name");
    writeFile (tmp / "a/root/plain", "p");
    // The -1 reports the entry that was left behind, yet the file outside the root keeps its
    // content and the plain sibling is gone, so the walk carries on past the refused name.
    EXPECT_EQ (FileRemoveTree ((tmp / "a/root").c_str()), -1);
    EXPECT_EQ (testsupport::readFile (tmp / "a/victim"), "keep");
    EXPECT_FALSE (testsupport::exists (tmp / "a/root/plain"));
}
