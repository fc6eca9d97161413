/*
 * Implements the window-manager, resource and GDI calls on Qt: an integer resource id becomes the
 * pixmap at ":/res/icon/<id>" or ":/res/bitmap/<id>", and each font, brush, bitmap or icon handle
 * points at a struct holding the Qt object. Icons and bitmaps loaded by id sit in static maps
 * keyed by id and requested size, so a repeated request returns the same handle for the rest of
 * the run and DestroyIcon frees nothing. CreateFontIndirectW and CreateSolidBrush allocate handles
 * that DeleteObject frees, and GetObjectW turns a font handle back into a LOGFONTW.
 */
#include "handles_p.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>
#include <tuple>

namespace {
struct HINSTANCE__ {
    int unused;
};
HINSTANCE__ g_instance{};

// True for values made by MAKEINTRESOURCEW, whose id sits in the pointer's low 16 bits:
// MAKEINTRESOURCEW(128) passes and ResourceId gives 128 back, while anything larger is treated as
// a name and the loaders return null.
bool IsIntResource(LPCWSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }
UINT ResourceId(LPCWSTR p) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(p)); }

// Shared icons: one handle per (id, size) for the whole run, as LR_SHARED gives on Windows.
std::map<std::tuple<UINT, int, int>, std::unique_ptr<HICON__>>& SharedIcons()
{
    // Keyed by (id, cx, cy), so one id asked for at 32x32 and at 16x16 gets two handles; entries
    // are never removed, so handles stay valid for the whole run.
    static std::map<std::tuple<UINT, int, int>, std::unique_ptr<HICON__>> icons;
    return icons;
}
std::map<std::tuple<UINT, int, int>, std::unique_ptr<HBITMAP__>>& SharedBitmaps()
{
    static std::map<std::tuple<UINT, int, int>, std::unique_ptr<HBITMAP__>> bitmaps;
    return bitmaps;
}

HICON LoadIconSized(UINT id, int cx, int cy)
{
    auto& icons = SharedIcons();
    auto key = std::make_tuple(id, cx, cy);
    if (auto it = icons.find(key); it != icons.end())
        return it->second.get();
    QPixmap pm = ks::LoadResourcePixmap("icon", id);
    if (pm.isNull())
        return nullptr;
    // Scaled only when both sizes are positive and differ from the pixmap's, ignoring aspect
    // ratio; a zero size keeps the resource's own size.
    if (cx > 0 && cy > 0 && pm.size() != QSize(cx, cy))
        pm = pm.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto h = std::make_unique<HICON__>();
    h->pixmap = pm;
    HICON raw = h.get();
    icons.emplace(key, std::move(h));
    return raw;
}
} // namespace

namespace ks {
QPixmap LoadResourcePixmap(const char* kind, UINT id)
{
    return QPixmap(QStringLiteral(":/res/%1/%2").arg(QLatin1String(kind)).arg(id));
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

void FontToLogFont(const QFont& f, LOGFONTW& lf)
{
    lf = LOGFONTW{};
    // A font sized in points has no pixel size, so it is converted with the primary screen's
    // logical DPI, or 96 without a screen: 9 points at 96 DPI gives qRound(9 * 96 / 72) = 12,
    // stored as lfHeight -12.
    int px = f.pixelSize();
    if (px <= 0) {
        qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
        px = qRound(f.pointSizeF() * dpi / 72.0);
    }
    lf.lfHeight = -px;
    lf.lfWeight = f.weight();
    lf.lfItalic = f.italic() ? 1 : 0;
    lf.lfUnderline = f.underline() ? 1 : 0;
    lf.lfStrikeOut = f.strikeOut() ? 1 : 0;
    lf.lfCharSet = 1;
    // At most LF_FACESIZE - 1 code units are copied, so the zeroed LOGFONTW keeps a terminating
    // zero.
    const QString family = f.family().left(LF_FACESIZE - 1);
    for (int i = 0; i < family.size(); ++i)
        lf.lfFaceName[i] = family.at(i).unicode();
}

QFont LogFontToFont(const LOGFONTW& lf)
{
    QFont f;
    int n = 0;
    // Reads up to LF_FACESIZE units and stops at the first zero, so a full name without a
    // terminator is still read in bounds; an empty name leaves the default QFont's family.
    while (n < LF_FACESIZE && lf.lfFaceName[n])
        ++n;
    if (n)
        f.setFamily(QString::fromUtf16(lf.lfFaceName, n));
    if (lf.lfHeight != 0)
        f.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
    if (lf.lfWeight > 0)
        f.setWeight(static_cast<QFont::Weight>(qBound(1, int(lf.lfWeight), 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    return f;
}

HFONT SharedFontHandle(const QFont& f)
{
    // One handle per QFont::key(), so equal fonts share a handle; the map owns the handles and
    // never frees them.
    static std::map<QString, std::unique_ptr<HFONT__>> fonts;
    auto& slot = fonts[f.key()];
    if (!slot) {
        slot = std::make_unique<HFONT__>();
        slot->font = f;
    }
    return slot.get();
}
} // namespace ks

HINSTANCE AfxGetInstanceHandle() { return reinterpret_cast<HINSTANCE>(&g_instance); }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

HICON LoadIconW(HINSTANCE, LPCWSTR lpIconName)
{
    if (!IsIntResource(lpIconName))
        return nullptr;
    return LoadIconSized(ResourceId(lpIconName), GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    if (!IsIntResource(name))
        return nullptr;
    const UINT id = ResourceId(name);
    if (type == IMAGE_ICON) {
        // LR_DEFAULTSIZE fills only the zero sizes with 32; without it a zero size loads the
        // resource at its own size, cached under that zero.
        if ((cx == 0 || cy == 0) && (fuLoad & LR_DEFAULTSIZE)) {
            cx = cx ? cx : GetSystemMetrics(SM_CXICON);
            cy = cy ? cy : GetSystemMetrics(SM_CYICON);
        }
        return LoadIconSized(id, cx, cy);
    }
    if (type == IMAGE_BITMAP) {
        auto& bitmaps = SharedBitmaps();
        auto key = std::make_tuple(id, cx, cy);
        if (auto it = bitmaps.find(key); it != bitmaps.end())
            return it->second.get();
        QPixmap pm = ks::LoadResourcePixmap("bitmap", id);
        if (pm.isNull())
            return nullptr;
        if (cx > 0 && cy > 0)
            pm = pm.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto h = std::make_unique<HBITMAP__>();
        h->pixmap = pm;
        HBITMAP raw = h.get();
        bitmaps.emplace(key, std::move(h));
        return raw;
    }
    return nullptr;
}

BOOL DestroyIcon(HICON)
{
    // Every icon the program loads is shared and lives for the whole run.
    return TRUE;
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    if (!hDC || !hDC->painter || !hIcon)
        return FALSE;
    hDC->painter->drawPixmap(QRect(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)), hIcon->pixmap);
    return TRUE;
}

int GetSystemMetrics(int nIndex)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXSCREEN:
        return screen ? screen->geometry().width() : 0;
    case SM_CYSCREEN:
        return screen ? screen->geometry().height() : 0;
    default:
        return 0;
    }
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf)
{
    if (!lplf)
        return nullptr;
    auto* h = new HFONT__;
    h->font = ks::LogFontToFont(*lplf);
    return h;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* h = new HBRUSH__;
    h->color = ks::ToQColor(color);
    return h;
}

int GetObjectW(HGDIOBJ h, int c, void* pv)
{
    // The handle must point at an object derived from GdiHandle. Only fonts are described; brushes
    // and bitmaps give 0. A null buffer asks for the size needed, and a buffer smaller than
    // LOGFONTW gives 0 and is left untouched.
    auto* obj = static_cast<GdiHandle*>(h);
    if (!obj)
        return 0;
    if (obj->kind == GdiHandle::Font) {
        if (!pv)
            return sizeof(LOGFONTW);
        if (c < int(sizeof(LOGFONTW)))
            return 0;
        ks::FontToLogFont(static_cast<HFONT__*>(obj)->font, *static_cast<LOGFONTW*>(pv));
        return sizeof(LOGFONTW);
    }
    return 0;
}

BOOL DeleteObject(HGDIOBJ ho)
{
    // Deletes through GdiHandle's virtual destructor, so a font, brush or bitmap frees its Qt
    // object; null deletes nothing and gives FALSE.
    delete static_cast<GdiHandle*>(ho);
    return ho != nullptr;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR lpFile, LPCWSTR, LPCWSTR, int)
{
    const QString target = lpFile ? QString::fromUtf16(lpFile) : QString();
    auto result = [](std::intptr_t v) { return reinterpret_cast<HINSTANCE>(v); };
    if (target.isEmpty())
        return result(SE_ERR_FNF);
    QUrl url;
    if (target.startsWith(QLatin1Char('/'))) {
        url = QUrl::fromLocalFile(target);
    } else {
        QUrl parsed(target, QUrl::StrictMode);
        // A scheme of one letter would be a drive; none here, so it is a host or a relative name.
        if (parsed.isValid() && parsed.scheme().size() > 1)
            url = parsed;
        else if (QFileInfo::exists(target))
            url = QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
        else
            url = QUrl(QStringLiteral("http://") + target);
    }
    if (!url.isValid())
        return result(SE_ERR_FNF);
    return result(QDesktopServices::openUrl(url) ? 42 : SE_ERR_NOASSOC);
}

BOOL WinHelpW(HWND, LPCWSTR, UINT, DWORD_PTR) { return FALSE; }

void InitCommonControls() {}
