/*
 * Implements static, button and edit wrappers over Qt widgets. A label's bitmap is remembered as a
 * raw handle in a widget property, which GetBitmap reads back; icons are set through the
 * BM_SETIMAGE message.
 */
#include "controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "winui/handles_p.h"

// Returns the previous handle even when the widget is no QLabel and nothing changes.
HBITMAP CStatic::SetBitmap(HBITMAP hBitmap)
{
    HBITMAP old = GetBitmap();
    if (auto* l = qobject_cast<QLabel*>(m_pWidget)) {
        l->setPixmap(hBitmap ? hBitmap->pixmap : QPixmap());
        l->setProperty("ksBitmap", QVariant::fromValue(reinterpret_cast<quintptr>(hBitmap)));
    }
    return old;
}

HBITMAP CStatic::GetBitmap() const
{
    // Zero when the property was never set, so a fresh label reports no bitmap.
    return m_pWidget ? reinterpret_cast<HBITMAP>(m_pWidget->property("ksBitmap").value<quintptr>()) : nullptr;
}

HICON CStatic::SetIcon(HICON hIcon)
{
    return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CButton::SetIcon(HICON hIcon)
{
    return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CButton::GetIcon() const
{
    return m_pWidget ? reinterpret_cast<HICON>(m_pWidget->property("ksImage").value<quintptr>()) : nullptr;
}

void CEdit::SetSel(int nStartChar, int nEndChar)
{
    if (auto* e = qobject_cast<QLineEdit*>(m_pWidget)) {
        // 0 to -1 selects all text; otherwise the length is end minus start, so 2 to 5 selects
        // three characters.
        if (nStartChar == 0 && nEndChar == -1)
            e->selectAll();
        else
            e->setSelection(nStartChar, nEndChar - nStartChar);
    }
}
