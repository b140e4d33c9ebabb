// ConvFile: the conversion's file wrapper over the file facade, with its sticky error flag and
// cancel query.
#include "sample/convert/conv_file.h"
#include "support/tool_fixtures.h"

#include <gtest/gtest.h>

using namespace mirra;

TEST (ConvFile, ReadsSeeksAndWritesThroughTheFacade)
{
    testsupport::ScratchDir tmp ("conv_file");
    const auto path = (tmp / "a.bin").getFullPathName().toStdString();

    ConvFile out;
    ASSERT_TRUE (out.Open (path, "wb")); // created: the read-write open fails first
    EXPECT_EQ (out.Write ("ABCDEFGH", 8), 8);
    EXPECT_TRUE (out.Seek (0, 0));
    EXPECT_EQ (out.Write ("xy", 2), 2);
    EXPECT_EQ (out.Length(), 8);
    out.Close();
    EXPECT_FALSE (out.HasError());

    ConvFile in;
    ASSERT_TRUE (in.Open (path, "rb"));
    uint8_t buf[8] {};
    // Four bytes come back as they stand in the file (no reordering).
    EXPECT_EQ (in.Read (buf, 4), 4);
    EXPECT_EQ (std::string (reinterpret_cast<char*> (buf), 4), "xyCD");
    EXPECT_TRUE (in.Seek (-2, 1));
    EXPECT_EQ (in.Read (buf, 8), 6);
    EXPECT_EQ (std::string (reinterpret_cast<char*> (buf), 6), "CDEFGH");
    EXPECT_EQ (in.Read (buf, 8), 0);
    EXPECT_FALSE (in.HasError());

    // "wb" on an existing file opens it read-write: its bytes stay.
    ConvFile again;
    ASSERT_TRUE (again.Open (path, "wb"));
    EXPECT_EQ (again.Length(), 8);
}

TEST (ConvFile, FailuresAndCancelSetTheStickyFlag)
{
    testsupport::ScratchDir tmp ("conv_file");
    ConvFile missing;
    EXPECT_FALSE (missing.Open ((tmp / "none.bin").getFullPathName().toStdString(), "rb"));
    EXPECT_TRUE (missing.HasError());

    const auto path = (tmp / "b.bin").getFullPathName().toStdString();
    ASSERT_TRUE ((tmp / "b.bin").replaceWithText ("0123456789"));
    bool stop = false;
    ConvFile in ([&stop] { return stop; });
    ASSERT_TRUE (in.Open (path, "rb"));
    char buf[4];
    EXPECT_EQ (in.Read (buf, 4), 4);
    EXPECT_FALSE (in.HasError());
    stop = true;
    EXPECT_EQ (in.Read (buf, 4), -1);
    EXPECT_TRUE (in.HasError());
    stop = false;
    EXPECT_EQ (in.Read (buf, 4), 4);
    EXPECT_TRUE (in.HasError()); // stays set

    ConvFile seekFail;
    ASSERT_TRUE (seekFail.Open (path, "rb"));
    EXPECT_FALSE (seekFail.Seek (-100, 0));
    EXPECT_TRUE (seekFail.HasError());
}
