/*
 * Wraps the layer's drawing handles. CDC setters read and write fields of the HDC__ record they
 * point to. CPaintDC owns a QPainter on the window's widget for its own lifetime. CGdiObject owns
 * one handle and deletes it when it is replaced or destroyed. CFont::FromHandle hands out cached
 * wrappers that do not own their handle.
 */
#include "gdi.h"

#include <QPainter>
#include <QWidget>

#include <map>
#include <memory>

#include "winui/handles_p.h"
#include "cwnd.h"

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    COLORREF old = 0;
    if (m_hDC) {
        // The previous colour is rebuilt from the stored QColor, so the caller can restore it
        // later.
        old = RGB(BYTE(m_hDC->textColor.red()), BYTE(m_hDC->textColor.green()), BYTE(m_hDC->textColor.blue()));
        m_hDC->textColor = ks::ToQColor(crColor);
        m_hDC->textColorSet = true;
    }
    return old;
}

COLORREF CDC::SetBkColor(COLORREF crColor)
{
    (void)crColor;
    return 0;
}

int CDC::SetBkMode(int nBkMode)
{
    if (!m_hDC)
        return 0;
    int old = m_hDC->bkMode;
    m_hDC->bkMode = nBkMode;
    return old;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF clr)
{
    if (m_hDC && m_hDC->painter && r)
        m_hDC->painter->fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), ks::ToQColor(clr));
}

struct CPaintDC::Impl {
    HDC__ dc;
    std::unique_ptr<QPainter> painter;
};

CPaintDC::CPaintDC(CWnd* pWnd) : m_impl(new Impl)
{
    if (pWnd && pWnd->widget()) {
        m_impl->painter = std::make_unique<QPainter>(pWnd->widget());
        m_impl->dc.painter = m_impl->painter.get();
        m_impl->dc.widget = pWnd->widget();
    }
    // m_hDC is set even without a widget; its painter is then null, so FillSolidRect draws
    // nothing.
    m_hDC = &m_impl->dc;
}

CPaintDC::~CPaintDC()
{
    // m_hDC points into m_impl, so it is cleared before that memory is freed.
    m_hDC = nullptr;
    delete m_impl;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (!hObject)
        return FALSE;
    // Any handle already held is deleted first, so attaching never leaks the old one.
    DeleteObject();
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    // The caller takes over the returned handle; this object will no longer delete it.
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }

BOOL CFont::CreateFontIndirect(const LOGFONT* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }

int CFont::GetLogFont(LOGFONT* pLogFont) const
{
    return m_hObject ? ::GetObjectW(m_hObject, sizeof(LOGFONT), pLogFont) : 0;
}

CFont* CFont::FromHandle(HFONT hFont)
{
    // Wrappers for handles the layer shares; they never delete what they wrap.
    struct NonOwningFont : CFont {
        // Nulling the handle makes the base destructor's DeleteObject return without deleting.
        ~NonOwningFont() override { m_hObject = nullptr; }
    };
    // Wrappers live until the program ends, so the same handle always yields the same pointer.
    static std::map<HFONT, std::unique_ptr<NonOwningFont>> wrappers;
    if (!hFont)
        return nullptr;
    auto& slot = wrappers[hFont];
    if (!slot) {
        slot = std::make_unique<NonOwningFont>();
        slot->m_hObject = hFont;
    }
    return slot.get();
}
