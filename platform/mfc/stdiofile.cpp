#include "stdiofile.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// CFileException

const WCHAR* CFileException::CauseText(int cause)
{
    switch (cause) {
    case fileNotFound:
        return u"%1 was not found.";
    case badPath:
        return u"%1 contains an incorrect path.";
    case tooManyOpenFiles:
        return u"Could not open %1 because there are too many open files.";
    case accessDenied:
        return u"Access to %1 was denied.";
    case invalidFile:
        return u"An incorrect file handle was associated with %1.";
    case removeCurrentDir:
        return u"Could not remove %1 because it is the current directory.";
    case directoryFull:
        return u"Could not create %1 because the directory is full.";
    case badSeek:
        return u"Seek failed on %1";
    case hardIO:
        return u"Encountered a hardware I/O error while accessing %1.";
    case sharingViolation:
        return u"Encountered a sharing violation while accessing %1.";
    case lockViolation:
        return u"Encountered a locking violation while accessing %1.";
    case diskFull:
        return u"Disk full while accessing %1.";
    case endOfFile:
        return u"Attempted to access %1 past its end.";
    default:
        return u"An unknown error occurred while accessing %1.";
    }
}

int CFileException::OsErrorToException(int osError)
{
    switch (osError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return accessDenied;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
        return sharingViolation;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    case EIO:
    case ENXIO:
    case ENODEV:
        return hardIO;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    default:
        return genericException;
    }
}

CString CFileException::GetErrorMessage() const
{
    // One pass over the template, so a "%1" inside the file name stays as it is.
    const QString text = QString::fromUtf16(CauseText(m_cause));
    QString out;
    out.reserve(text.size() + m_strFileName.GetLength());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'1') {
            out += m_strFileName.qt();
            ++i;
        } else {
            out += text[i];
        }
    }
    return CString(out);
}

BOOL CFileException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0)
        return FALSE;
    const CString msg = GetErrorMessage();
    const UINT n = std::min<UINT>(static_cast<UINT>(msg.GetLength()), nMaxError - 1);
    std::memcpy(lpszError, msg.GetString(), n * sizeof(WCHAR));
    lpszError[n] = 0;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CFile

namespace {

// 0 or the errno of the failure; what got through before a failure stays in the file.
int WriteAll(int fd, const unsigned char* p, std::size_t n)
{
    // Past a file-size limit (ulimit -f) the kernel would end the program with SIGXFSZ; ignored,
    // the write fails with EFBIG and is reported like any other failed write.
    static const bool sigxfszIgnored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
    (void)sigxfszIgnored;
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (done == 0)
            return EIO;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return 0;
}

} // namespace

CFile::CFile() = default;

CFile::~CFile()
{
    if (m_fd >= 0) {
        // Destruction never reports: what is pending is written if it can be.
        if (m_used > 0)
            WriteAll(m_fd, m_buf.get(), m_used);
        ::close(m_fd);
    }
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    const CString name(lpszFileName);
    auto fail = [&](int cause, int osError) {
        if (pError) {
            pError->m_cause = cause;
            pError->m_lOsError = osError;
            pError->m_strFileName = name;
        }
        return FALSE;
    };
    if (pError) {
        pError->m_cause = CFileException::none;
        pError->m_lOsError = -1;
        pError->m_strFileName = name;
    }
    if (m_fd >= 0)
        return fail(CFileException::genericException, EBUSY);

    // The limit of the platform's paths, checked before the file system is asked.
    if (name.GetLength() >= kMaxPath)
        return fail(CFileException::badPath, ENAMETOOLONG);

    const QByteArray path = QFile::encodeName(name.qt());
    int access = O_RDONLY;
    if (nOpenFlags & modeReadWrite)
        access = O_RDWR;
    else if (nOpenFlags & modeWrite)
        access = O_WRONLY;
    // Children the program starts (the desktop opening a file) must not hold the report open.
    access |= O_CLOEXEC;

    const UINT share = nOpenFlags & 0x70;
    const bool exclusive = share == shareExclusive || share == shareCompat;
    const bool create = (nOpenFlags & modeCreate) != 0;
    const bool truncate = create && !(nOpenFlags & modeNoTruncate);

    // Open without truncating first, so a file that another process holds is left intact.
    int fd = -1;
    bool created = false;
    if (create) {
        fd = ::open(path.constData(), access | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            fd = ::open(path.constData(), access);
            // Gone again in between, or a link to nothing: create without the check.
            if (fd < 0 && errno == ENOENT)
                fd = ::open(path.constData(), access | O_CREAT, 0666);
        }
    } else {
        fd = ::open(path.constData(), access);
    }
    if (fd < 0)
        return fail(CFileException::OsErrorToException(errno), errno);

    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    auto abandon = [&](int cause, int osError) {
        ::close(fd);
        if (created)
            ::unlink(path.constData());
        return fail(cause, osError);
    };

    // A write lease is granted only while no other open file refers to the file, which is how
    // we learn that another process holds it. Where leases are unavailable (not the owner, a
    // file system without them) the file is used unchecked.
    bool leased = false;
    if (exclusive && !created && regular) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
            leased = true;
        else if (errno == EAGAIN || errno == EBUSY)
            return abandon(CFileException::sharingViolation, errno);
    }
    if (truncate && !created && regular && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        if (leased)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return abandon(CFileException::OsErrorToException(err), err);
    }
    // Keeping the lease would have the kernel signal us whenever someone opens the file.
    if (leased)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);

    m_fd = fd;
    m_strFileName = name;
    m_used = 0;
    if (!m_buf)
        m_buf = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
    return TRUE;
}

void CFile::Throw(int cause, int osError)
{
    throw CFileException(cause, osError, m_strFileName);
}

void CFile::Flush(int cause)
{
    if (m_used == 0)
        return;
    const int err = WriteAll(m_fd, m_buf.get(), m_used);
    // After a failure nothing more is written: the pending bytes are dropped.
    m_used = 0;
    if (err)
        Throw(cause, err);
}

void CFile::Buffer(const void* data, std::size_t n, int cause)
{
    if (m_fd < 0)
        Throw(cause, EBADF);
    const auto* p = static_cast<const unsigned char*>(data);
    if (m_used + n > kBufferSize) {
        Flush(cause);
        if (n >= kBufferSize) {
            if (const int err = WriteAll(m_fd, p, n))
                Throw(cause, err);
            return;
        }
    }
    std::memcpy(m_buf.get() + m_used, p, n);
    m_used += n;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (m_fd < 0)
        Throw(CFileException::genericException, EBADF);
    // What is pending came from text writes and fails as they do.
    Flush(CFileException::diskFull);
    if (const int err = WriteAll(m_fd, static_cast<const unsigned char*>(lpBuf), nCount))
        Throw(CFileException::genericException, err);
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    int err = m_used > 0 ? WriteAll(m_fd, m_buf.get(), m_used) : 0;
    m_used = 0;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err)
        Throw(CFileException::diskFull, err);
}

// ---------------------------------------------------------------------------------------------
// CStdioFile

void CStdioFile::WriteString(LPCTSTR lpsz)
{
    if (!lpsz)
        return;
    WriteString(lpsz, std::char_traits<WCHAR>::length(lpsz));
}

void CStdioFile::WriteString(LPCTSTR lpsz, std::size_t n)
{
    if (!lpsz)
        return;
    if constexpr (std::endian::native == std::endian::little) {
        Buffer(lpsz, n * sizeof(WCHAR), CFileException::diskFull);
    } else {
        unsigned char chunk[4096];
        std::size_t i = 0;
        while (i < n) {
            std::size_t k = 0;
            for (; i < n && k < sizeof chunk; ++i) {
                chunk[k++] = static_cast<unsigned char>(lpsz[i] & 0xFF);
                chunk[k++] = static_cast<unsigned char>(lpsz[i] >> 8);
            }
            Buffer(chunk, k, CFileException::diskFull);
        }
    }
}
