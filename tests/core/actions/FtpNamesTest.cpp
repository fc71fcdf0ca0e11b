/*
 * Checks how FtpRemoteNames turns local paths into the names a run stores on the server, and how
 * isFtpPicture decides what counts as a picture. Only a path ending exactly in ".jpg" is renamed
 * IMAGEnn.jpg. The number follows the order of next() calls on one FtpRemoteNames object, and any
 * other file keeps its name after the last slash. The lowercase flag given to the constructor
 * lowers only A-Z, so multi-byte UTF-8 passes unchanged.
 */
#include "core/actions/FtpNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

TEST(FtpNames, RemoteNamesOfARun)
{
    struct Case {
        const char* what;
        bool lowercase;
        std::vector<std::string> files, names;
    } cases[] = {
        {"a picture", false, {"/cap/ORV0042.jpg"}, {"IMAGE01.jpg"}},
        {"lower case", true, {"/cap/ORV0042.jpg"}, {"image01.jpg"}},
        {"upper-case extension keeps its name", false, {"/cap/ORV0042.JPG"}, {"ORV0042.JPG"}},
        {"upper-case extension in lower case", true, {"/cap/ORV0042.JPG"}, {"orv0042.jpg"}},
        {"other spellings are not pictures", false, {"/c/a.Jpg", "/c/b.jpeg", "/c/c.jpg.bak"}, {"a.Jpg", "b.jpeg", "c.jpg.bak"}},
        {"pictures numbered in list order, others keep their names", false,
         {"/c/a.jpg", "/web/index.htm", "/c/b.jpg"}, {"IMAGE01.jpg", "index.htm", "IMAGE02.jpg"}},
        {"the last dot of the name counts", false, {"/c/x.tar.jpg", "/c/v1.2/readme"}, {"IMAGE01.jpg", "readme"}},
        {"a name that is only an extension", false, {"/c/.jpg"}, {"IMAGE01.jpg"}},
        {"no folder", false, {"page.html"}, {"page.html"}},
        {"spaces, # and % kept", false, {"/w/My page #2 100%.htm"}, {"My page #2 100%.htm"}},
        {"UTF-8 kept, only A-Z lowered", true, {"/w/\xC3\x89T\xC3\x89 Caf\xC3\xA9.HTM"}, {"\xC3\x89t\xC3\x89 caf\xC3\xA9.htm"}},
        {"UTF-8 kept as is", false, {"/w/\xE2\x82\xAC \xE6\x97\xA5.htm"}, {"\xE2\x82\xAC \xE6\x97\xA5.htm"}},
    };
    // Each case uses a fresh FtpRemoteNames, so picture numbering restarts at 01 for every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpRemoteNames names(c.lowercase);
        std::vector<std::string> got;
        for (const auto& f : c.files)
            got.push_back(names.next(f));
        EXPECT_EQ(got, c.names);
    }
}

TEST(FtpNames, NumbersHaveAtLeastTwoDigits)
{
    FtpRemoteNames names(false);
    std::vector<std::string> got;
    // A hundred pictures from one object: the number is padded to two digits but is not cut, so
    // the hundredth is IMAGE100.jpg and pictureCount() reports 100.
    for (int i = 0; i < 100; ++i)
        got.push_back(names.next("/c/p.jpg"));
    EXPECT_EQ(got[0], "IMAGE01.jpg");
    EXPECT_EQ(got[8], "IMAGE09.jpg");
    EXPECT_EQ(got[9], "IMAGE10.jpg");
    EXPECT_EQ(got[99], "IMAGE100.jpg");
    EXPECT_EQ(names.pictureCount(), 100);
}

// The test looks at the end of the whole path: "/a.jpg/b" is no picture even though a folder
// carries the extension, and an empty path is none.
TEST(FtpNames, OnlyExactlyDotJpgIsAPicture)
{
    EXPECT_TRUE(isFtpPicture("/a/b.jpg"));
    EXPECT_FALSE(isFtpPicture("/a/b.JPG"));
    EXPECT_FALSE(isFtpPicture("/a.jpg/b"));
    EXPECT_FALSE(isFtpPicture(""));
}

} // namespace
} // namespace orv
