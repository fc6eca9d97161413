// The class library's file objects: CFile, CStdioFile and CFileException, over POSIX files.
//
// Errors: Open returns FALSE and fills the CFileException it is given. WriteString, Write and
// Close throw a CFileException by value; catch it as `const CFileException&`.
#pragma once

#include <cstddef>
#include <memory>

#include "cstring.h"

class CFileException {
public:
    // Same order and values as the class library's.
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    CFileException() = default;
    CFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName)
    {
    }

    // The message-box text for this error: the cause's text with %1 replaced by the file name.
    // Copies at most nMaxError - 1 code units and a terminating zero.
    BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    CString GetErrorMessage() const;

    // The cause's text with %1 still in it; an unknown cause gives the generic text.
    static const WCHAR* CauseText(int cause);
    // The cause for an errno value from opening or creating a file.
    static int OsErrorToException(int osError);

    int m_cause = none;
    LONG m_lOsError = -1;
    CString m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    // Paths of this many code units or more are refused as an incorrect path.
    static constexpr int kMaxPath = 260;

    CFile();
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate replaces an existing file, unless another process has it open (sharingViolation,
    // the file unchanged) when the sharing mode is exclusive or compat.
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    // Stores exactly the bytes given; any failure throws genericException. Goes to the file at
    // once (after what is pending), so its failure is told apart from a text write's.
    virtual void Write(const void* lpBuf, UINT nCount);
    // Writes what is pending and closes; a failure throws diskFull, the file is closed anyway.
    virtual void Close();

    CString GetFilePath() const { return m_strFileName; }
    bool IsOpen() const { return m_fd >= 0; }

protected:
    // Queue bytes for the file; a failing flush throws with the cause given.
    void Buffer(const void* data, std::size_t n, int cause);
    void Flush(int cause);
    [[noreturn]] void Throw(int cause, int osError);

    static constexpr std::size_t kBufferSize = 256 * 1024;
    int m_fd = -1;
    CString m_strFileName;
    std::unique_ptr<unsigned char[]> m_buf;
    std::size_t m_used = 0;
};

class CStdioFile : public CFile {
public:
    CStdioFile() = default;

    // Each UTF-16 code unit as two bytes, low byte first, up to the terminating zero; nothing is
    // converted, translated or added. Any failure throws diskFull.
    virtual void WriteString(LPCTSTR lpsz);
    // The same for exactly nCount code units, for writers that know the length: no search for
    // the zero, and a large piece goes to the file without a copy.
    void WriteString(LPCTSTR lpsz, std::size_t nCount);
};
