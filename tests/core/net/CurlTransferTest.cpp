// The transfer's own handling of what the user names: the CA file.
#include "TempDir.h"

#include "core/net/CurlTransfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orv::test {
namespace {

TEST(CurlTransferTls, ACaFileThatIsNoBundleIsRefusedAtOnce)
{
    TempDir dir;
    dir.write("notes.txt", "no certificate here\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    // A FIFO nobody writes to must not hang the worker.
    for (const std::string name : {"missing.pem", "notes.txt", "fifo", "folder"}) {
        SCOPED_TRACE(name);
        CurlTransfer transfer;
        const NetError e = transfer.setTls({dir.file(name).string()});
        EXPECT_EQ(e.kind, NetErrorKind::LocalFile);
        EXPECT_NE(e.reason().find("The CA file cannot be read as PEM certificates: "), std::string::npos)
            << e.reason();
    }
}

} // namespace
} // namespace orv::test
