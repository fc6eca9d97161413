// The class library's file object over real files: bytes on disk, and the error texts the user
// sees for each way creating, writing or closing a report can fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "mfc/stdiofile.h"
#include "support/bytes.h"
#include "support/ci.h"
#include "../support/file_holder.h"
#include "../support/tmpfs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr UINT kReportFlags = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

using kstest::ReadFileBytes;
using kstest::U16;
using kstest::Utf16LeBytes;

CString Path(const std::string& s) { return kstest::CStr(s); }
std::u16string Message(const CFileException& e) { return kstest::Std(e.GetErrorMessage()); }

class StdioFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = kstest::MakeTempDir("ks-stdiofile");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        for (const std::string& m : mounts_)
            umount2(m.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A fresh tmpfs under the test folder; false when this machine refuses the mount.
    bool MountTmpfs(const std::string& at, unsigned long flags, const char* options)
    {
        return kstest::MountTmpfs(at, flags, options, mounts_);
    }

    std::string dir_;
    std::vector<std::string> mounts_;
};

TEST_F(StdioFileTest, WritesUtf16LeCodeUnitsAndRawBytesExactlyAcrossTheBuffer)
{
    const std::string path = dir_ + "/out.bin";
    // More than one buffer's worth, with line ends and a surrogate pair that must pass unchanged.
    std::u16string big;
    for (int i = 0; i < 50000; ++i)
        big += u"a\r\n\U0001F600";
    // Many middle-sized writes fill the buffer and carry over its boundary.
    std::u16string mid;
    for (int i = 0; i < 777; ++i)
        mid += static_cast<char16_t>(0x100 + i);
    {
        CStdioFile f;
        CFileException e;
        ASSERT_TRUE(f.Open(Path(path), kReportFlags, &e));
        EXPECT_EQ(e.m_cause, CFileException::none);
        const unsigned char bom[] = {0xFF, 0xFE};
        f.Write(bom, 2);
        f.WriteString(u"Hé");
        f.WriteString(big.c_str());
        for (int i = 0; i < 500; ++i)
            f.WriteString(mid.c_str());
        f.WriteString(u"");
        f.WriteString(u"end");
        f.Close();
    }
    std::u16string text = u"Hé" + big;
    for (int i = 0; i < 500; ++i)
        text += mid;
    text += u"end";
    EXPECT_EQ(ReadFileBytes(path), "\xFF\xFE" + Utf16LeBytes(text));
}

TEST_F(StdioFileTest, ACountedWriteTakesExactlyThatManyCodeUnitsZerosIncluded)
{
    const std::string path = dir_ + "/counted.bin";
    // Small pieces wait in the buffer; one larger than the buffer goes straight out after them.
    const std::u16string big(300000, u'b');
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path(path), kReportFlags, nullptr));
        f.WriteString(u"a\0z-not-this", 3);
        f.WriteString(big.data(), big.size());
        f.WriteString(u"ignored", 0);
        f.WriteString(u"c", 1);
        f.Close();
    }
    EXPECT_EQ(ReadFileBytes(path), Utf16LeBytes(std::u16string(u"a\0z", 3) + big + u"c"));
}

TEST_F(StdioFileTest, CreatingReplacesAnExistingFileAndTheDestructorWritesWhatIsPending)
{
    const std::string path = dir_ + "/old.csv";
    WriteBytes(path, std::string(1000, 'x'));
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path(path), kReportFlags, nullptr));
        f.WriteString(u"ab");
        // No Close: leaving the scope early still closes the file with what was written.
    }
    EXPECT_EQ(ReadFileBytes(path), Utf16LeBytes(u"ab"));
}

TEST_F(StdioFileTest, CreationFailuresGiveTheCauseAndTheExactText)
{
    // A folder that was removed after it was chosen.
    const std::string gone = dir_ + "/gone";
    fs::create_directory(gone);
    fs::remove(gone);
    // A folder standing where the file should be.
    const std::string folder = dir_ + "/Jan-05-2013_14-07.csv";
    fs::create_directory(folder);

    struct Case {
        std::string path;
        int cause;
        std::string text;
    } cases[] = {
        {gone + "/r.csv", CFileException::badPath, gone + "/r.csv contains an incorrect path."},
        {folder, CFileException::accessDenied, "Access to " + folder + " was denied."},
        {"", CFileException::badPath, " contains an incorrect path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CStdioFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(Path(c.path), kReportFlags, &e));
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_EQ(Message(e), U16(c.text));
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(StdioFileTest, APathOf260CodeUnitsIsRefusedAnd259IsCreated)
{
    // Nested folders so that no single name exceeds the file system's limit.
    std::string base = dir_;
    while (base.size() < 200) {
        base += "/" + std::string(40, 'd');
    }
    fs::create_directories(base);
    const std::string fits = base + "/" + std::string(259 - base.size() - 1, 'f');
    const std::string tooLong = base + "/" + std::string(260 - base.size() - 1, 'g');
    ASSERT_EQ(fits.size(), 259u);
    ASSERT_EQ(tooLong.size(), 260u);

    CStdioFile ok;
    EXPECT_TRUE(ok.Open(Path(fits), kReportFlags, nullptr));
    ok.Close();
    EXPECT_TRUE(fs::exists(fits));

    CStdioFile bad;
    CFileException e;
    EXPECT_FALSE(bad.Open(Path(tooLong), kReportFlags, &e));
    EXPECT_EQ(e.m_cause, CFileException::badPath);
    EXPECT_EQ(Message(e), U16(tooLong + " contains an incorrect path."));
    EXPECT_FALSE(fs::exists(tooLong));
}

TEST_F(StdioFileTest, AFileHeldOpenByAnotherProcessIsASharingViolationAndStaysUnchanged)
{
    const std::string path = dir_ + "/Jan-05-2013_14-07.csv";
    WriteBytes(path, "earlier report");
    {
        kstest::FileHolder holder(path);
        ASSERT_TRUE(holder.ready());
        CStdioFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(Path(path), kReportFlags, &e));
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
        EXPECT_EQ(Message(e), U16("Encountered a sharing violation while accessing " + path + "."));
        EXPECT_EQ(ReadFileBytes(path), "earlier report");
    }
    // Once the other program lets go, the file is replaced.
    CStdioFile f;
    ASSERT_TRUE(f.Open(Path(path), kReportFlags, nullptr));
    f.Close();
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(StdioFileTest, AReadOnlyFileSystemDeniesAccess)
{
    const std::string ro = dir_ + "/ro";
    if (!MountTmpfs(ro, MS_RDONLY, "size=1m"))
        KS_SKIP_UNLESS_CI("mounting a read-only tmpfs is refused here (" << std::strerror(errno)
                          << "); root bypasses permission bits, so no other read-only folder exists");
    const std::string path = ro + "/r.html";
    CStdioFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(Path(path), kReportFlags, &e));
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    EXPECT_EQ(Message(e), U16("Access to " + path + " was denied."));
}

TEST_F(StdioFileTest, WriteAndCloseFailuresOnAFullDeviceGiveTheirTexts)
{
    // /dev/full fails every write with "no space left", as a full disk does.
    const std::string full = "/dev/full";
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path(full), kReportFlags, nullptr));
        const unsigned char bom[] = {0xFF, 0xFE};
        try {
            f.Write(bom, 2);
            ADD_FAILURE() << "raw write succeeded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::genericException);
            EXPECT_EQ(Message(e), u"An unknown error occurred while accessing /dev/full.");
        }
    }
    {
        // A short text write may wait in the buffer; then closing reports it.
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path(full), kReportFlags, nullptr));
        f.WriteString(u"First Name");
        try {
            f.Close();
            ADD_FAILURE() << "close succeeded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(Message(e), u"Disk full while accessing /dev/full.");
        }
        EXPECT_FALSE(f.IsOpen());
    }
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path(full), kReportFlags, nullptr));
        const std::u16string big(1000000, u'x');
        EXPECT_THROW(f.WriteString(big.c_str()), CFileException);
        // The destructor closes without reporting again.
    }
}

TEST_F(StdioFileTest, ADiskFillingUpDuringTheWriteKeepsWhatReachedIt)
{
    const std::string small = dir_ + "/small";
    if (!MountTmpfs(small, 0, "size=64k"))
        KS_SKIP_UNLESS_CI("mounting a small tmpfs is refused here (" << std::strerror(errno)
                          << "); the full-device test covers the texts");
    const std::string path = small + "/Dec-31-2013_23-59.csv";
    const std::u16string chunk(10000, u'r');
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path(path), kReportFlags, nullptr));
        try {
            for (int i = 0; i < 10; ++i)
                f.WriteString(chunk.c_str());
            f.Close();
            ADD_FAILURE() << "200 KB fitted into a 64 KB file system";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(Message(e), U16("Disk full while accessing " + path + "."));
        }
    }
    ASSERT_TRUE(fs::exists(path));
    const auto kept = ReadFileBytes(path);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 200000u);
    EXPECT_EQ(kept.front(), 'r');

    // With the disk now full, even the two-byte mark of a new file fails.
    const std::string next = small + "/Dec-31-2013_23-59.html";
    CStdioFile g;
    ASSERT_TRUE(g.Open(Path(next), kReportFlags, nullptr));
    const unsigned char bom[] = {0xFF, 0xFE};
    try {
        g.Write(bom, 2);
        ADD_FAILURE() << "raw write on a full disk succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(Message(e), U16("An unknown error occurred while accessing " + next + "."));
    }
}

TEST(FileExceptionText, NamesThePathOnceAndFitsTheCallersBuffer)
{
    // A "%1" inside the path is the path's own text, not a place holder.
    CFileException e(CFileException::lockViolation, 0, u"/tmp/100%1.csv");
    EXPECT_EQ(Message(e), u"Encountered a locking violation while accessing /tmp/100%1.csv.");

    WCHAR buf[8];
    UINT help = 99;
    EXPECT_TRUE(e.GetErrorMessage(buf, 8, &help));
    EXPECT_EQ(std::u16string(buf), u"Encount");
    EXPECT_EQ(help, 0u);

    // MFC's cause values, which callers may compare against.
    EXPECT_EQ(CFileException::badPath, 3);
    EXPECT_EQ(CFileException::sharingViolation, 11);
    EXPECT_EQ(CFileException::diskFull, 13);
    EXPECT_EQ(kReportFlags, 0x9001u);
}

} // namespace
