// The class library's reference-counted UTF-16 string, over QString.
#pragma once

#include <QString>

#include "win/wintypes.h"
#include "win/variant.h"

class CString {
public:
    CString() = default;
    // Not QString::fromUtf16: it would take a leading U+FEFF or U+FFFE in the text for a byte-order mark.
    CString(const WCHAR* psz) : m_s(psz ? QStringView(psz).toString() : QString()) {}
    // Takes exactly n UTF-16 units from pch, zeros included, so pch needs no terminator.
    CString(const WCHAR* pch, int n) : m_s(QStringView(pch, n).toString()) {}
    // Fills in repeat copies of ch, so CString(u'-', 3) holds "---".
    CString(WCHAR ch, int repeat = 1) : m_s(repeat, QChar(ch)) {}
    // Explicit, so a QString never turns into a CString without a visible call.
    explicit CString(const QString& s) : m_s(s) {}

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.isEmpty(); }
    void Empty() { m_s.clear(); }
    // i must lie in [0, GetLength()); the result is one UTF-16 code unit, which is half of a
    // surrogate pair for a character outside the BMP.
    WCHAR GetAt(int i) const { return m_s.at(i).unicode(); }
    WCHAR operator[](int i) const { return GetAt(i); }

    // Zero-terminated UTF-16 text, valid while the string is unchanged.
    const WCHAR* GetString() const { return reinterpret_cast<const WCHAR*>(m_s.utf16()); }
    operator const WCHAR*() const { return GetString(); }

    CString& operator=(const WCHAR* psz)
    {
        m_s = psz ? QStringView(psz).toString() : QString();
        return *this;
    }
    CString& operator+=(const CString& o)
    {
        m_s += o.m_s;
        return *this;
    }
    CString& operator+=(const WCHAR* psz) { return *this += CString(psz); }
    CString& operator+=(WCHAR ch)
    {
        m_s += QChar(ch);
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const WCHAR* b) { return a + CString(b); }
    friend CString operator+(const WCHAR* a, const CString& b) { return CString(a) + b; }
    friend CString operator+(const CString& a, WCHAR b) { return CString(a.m_s + QChar(b)); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const WCHAR* b) { return a == CString(b); }
    // Compares UTF-16 code units with case kept, giving a negative, zero or positive result as
    // this string sorts before, equal to or after psz.
    int Compare(const WCHAR* psz) const { return QString::compare(m_s, QStringView(psz).toString()); }

    // Gives the index of the first match at or after start, or -1 when there is none.
    int Find(WCHAR ch, int start = 0) const { return static_cast<int>(m_s.indexOf(QChar(ch), start)); }
    int Find(const WCHAR* psz, int start = 0) const { return static_cast<int>(m_s.indexOf(QStringView(psz).toString(), start)); }
    int Replace(const WCHAR* oldText, const WCHAR* newText);
    int Remove(WCHAR ch);
    // A count past the end returns the whole string rather than failing: Left(10) of "abc" is
    // "abc".
    CString Left(int n) const { return CString(m_s.left(n)); }
    CString Mid(int first) const { return CString(m_s.mid(first)); }
    CString Mid(int first, int n) const { return CString(m_s.mid(first, n)); }
    CString Right(int n) const { return CString(m_s.right(n)); }
    CString& MakeLower();
    CString& MakeUpper();

    // Fresh BSTR copy, owned by the caller.
    BSTR AllocSysString() const { return SysAllocStringLen(GetString(), static_cast<UINT>(m_s.size())); }

    // Gives direct access to the wrapped QString for code that works in Qt terms.
    const QString& qt() const { return m_s; }
    QString& qt() { return m_s; }

private:
    QString m_s;
};
