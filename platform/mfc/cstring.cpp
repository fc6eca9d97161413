/*
 * Implements the CString edits that change the wrapped QString in place; Replace and Remove return
 * how many matches went, and the case changes fold the ASCII letters only.
 */
#include "cstring.h"

int CString::Replace(const WCHAR* oldText, const WCHAR* newText)
{
    const QString from = QStringView(oldText).toString();
    if (from.isEmpty())
        return 0;
    const int count = static_cast<int>(m_s.count(from));
    if (count)
        m_s.replace(from, newText ? QStringView(newText).toString() : QString());
    return count;
}

int CString::Remove(WCHAR ch)
{
    const qsizetype before = m_s.size();
    m_s.remove(QChar(ch));
    // The count comes from the size drop: removing ',' from "a,b,c" goes from 5 to 3 units and
    // returns 2.
    return static_cast<int>(before - m_s.size());
}

// ASCII only, as the Windows "C" locale folding the report relies on.
CString& CString::MakeLower()
{
    for (QChar& c : m_s)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(static_cast<char16_t>(c.unicode() + 32));
    return *this;
}

CString& CString::MakeUpper()
{
    for (QChar& c : m_s)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(static_cast<char16_t>(c.unicode() - 32));
    return *this;
}
