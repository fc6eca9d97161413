// Qt objects behind the layer's GDI and resource handles (layer-internal).
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include "winuser.h"

class QPainter;
class QWidget;

struct GdiHandle {
    enum Kind { Font, Brush, Bitmap } kind;
    explicit GdiHandle(Kind k) : kind(k) {}
    virtual ~GdiHandle() = default;
};

struct HFONT__ : GdiHandle {
    HFONT__() : GdiHandle(Font) {}
    QFont font;
};

struct HBRUSH__ : GdiHandle {
    HBRUSH__() : GdiHandle(Brush) {}
    QColor color;
};

struct HBITMAP__ : GdiHandle {
    HBITMAP__() : GdiHandle(Bitmap) {}
    QPixmap pixmap;
};

struct HICON__ {
    QPixmap pixmap; // already at the size that was asked for
    QIcon icon() const { return QIcon(pixmap); }
};

// A device context: a painter on a widget while it paints, plus the colours set on it.
struct HDC__ {
    QPainter* painter = nullptr;
    QWidget* widget = nullptr;
    bool textColorSet = false;
    QColor textColor;
    int bkMode = OPAQUE;
};

namespace ks {
// The LOGFONT of a Qt font, sized in pixels as Windows sizes a dialog font.
void FontToLogFont(const QFont& f, LOGFONTW& lf);
QFont LogFontToFont(const LOGFONTW& lf);
// The pixmap of resource ":/res/<kind>/<id>", or a null pixmap.
QPixmap LoadResourcePixmap(const char* kind, UINT id);
// A font handle that stays valid for the whole run, one per distinct font.
HFONT SharedFontHandle(const QFont& f);
QColor ToQColor(COLORREF c);
} // namespace ks
