// Draws the program's artwork (logo, toolbar/menu icons, banner, about picture).
// Build and run once from the repository root (see CMakeLists.txt here):
//   cmake -S tools/make-artwork -B /tmp/make-artwork -G Ninja && ninja -C /tmp/make-artwork
//   QT_QPA_PLATFORM=offscreen /tmp/make-artwork/make-artwork res/images
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>

namespace {

// Brand colours shared by the logo, the banner, the about picture and the clock badge.
const QColor kBlue(0x1d, 0x4f, 0x9c);
const QColor kTeal(0x12, 0x9c, 0xa0);
const QColor kInk(0x1b, 0x2f, 0x4a);

// Images with alpha start fully transparent in premultiplied format, which is the fast format for
// painting. Opaque images start white.
QImage canvas(int w, int h, bool alpha) {
    QImage img(w, h, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    img.fill(alpha ? Qt::transparent : Qt::white);
    return img;
}

// Smoothing is on by default. Drawers that need pixel-exact rectangles switch Antialiasing off
// afterwards.
void begin(QPainter &p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Converts to straight ARGB32 or plain RGB888 before writing the PNG. On failure it prints the
// path and returns false instead of stopping, so the caller can go on with the other files.
bool save(const QImage &img, const QString &dir, const char *name, bool alpha) {
    const QImage out = img.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (!out.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The maker's mark: a white "K" built from strokes in a blue-to-teal rounded square.
void drawLogo(QPainter &p, const QRectF &r) {
    p.save();
    // Every coordinate below is a fraction of the width, so the mark scales to any size and
    // assumes a square rect. For example, at 54 px the corner radius is 0.22 × 54 ≈ 11.9.
    const qreal s = r.width();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0.0, kBlue);
    g.setColorAt(1.0, kTeal);
    QPainterPath box;
    box.addRoundedRect(r, s * 0.22, s * 0.22);
    p.fillPath(box, g);

    // Soft highlight on the upper half gives a little depth.
    QLinearGradient hl(r.topLeft(), QPointF(r.left(), r.center().y()));
    hl.setColorAt(0.0, QColor(255, 255, 255, 70));
    hl.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillPath(box, hl);

    const qreal x = r.left(), y = r.top();
    const qreal stem = s * 0.15;
    QPainterPath k;
    k.addRect(QRectF(x + s * 0.27, y + s * 0.20, stem, s * 0.60));
    // Upper arm, from the stem's middle to the top right.
    QPainterPath arm;
    arm.moveTo(x + s * 0.27 + stem, y + s * 0.47);
    arm.lineTo(x + s * 0.58, y + s * 0.20);
    arm.lineTo(x + s * 0.78, y + s * 0.20);
    arm.lineTo(x + s * 0.27 + stem, y + s * 0.64);
    arm.closeSubpath();
    // Lower leg, from the arm down to the bottom right.
    QPainterPath leg;
    leg.moveTo(x + s * 0.47, y + s * 0.46);
    leg.lineTo(x + s * 0.78, y + s * 0.80);
    leg.lineTo(x + s * 0.58, y + s * 0.80);
    leg.lineTo(x + s * 0.37, y + s * 0.57);
    leg.closeSubpath();
    // Merging the stem, arm and leg into one outline fills the overlaps once, with no antialiased
    // seams where the pieces meet.
    k = k.united(arm).united(leg);
    p.fillPath(k, Qt::white);
    // Undoes the save above, so the caller's painter state is left as it was.
    p.restore();
}

// A sheet of paper with a folded top-right corner; rect edges on half pixels for crisp 1px lines.
void drawSheet(QPainter &p, qreal l, qreal t, qreal r, qreal b, qreal fold, qreal pen) {
    // Traces the outline clockwise, cutting a fold-sized diagonal off the top-right corner. The
    // pen and brush set here stay set for the caller.
    QPainterPath sheet;
    sheet.moveTo(l, t);
    sheet.lineTo(r - fold, t);
    sheet.lineTo(r, t + fold);
    sheet.lineTo(r, b);
    sheet.lineTo(l, b);
    sheet.closeSubpath();
    QLinearGradient g(l, t, r, b);
    g.setColorAt(0.0, Qt::white);
    g.setColorAt(1.0, QColor(0xe9, 0xee, 0xf4));
    p.fillPath(sheet, g);
    p.setPen(QPen(QColor(0x6d, 0x7b, 0x8c), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sheet);
    // Open two-segment path. The brush fills it as if it were closed into the fold triangle, while
    // the pen strokes only the two inner edges.
    QPainterPath corner;
    corner.moveTo(r - fold, t);
    corner.lineTo(r - fold, t + fold);
    corner.lineTo(r, t + fold);
    p.setBrush(QColor(0xd3, 0xdb, 0xe5));
    p.drawPath(corner);
}

QImage iconLogo() {
    QImage img = canvas(56, 56, true);
    QPainter p(&img);
    begin(p);
    // Leaves a 1 px transparent margin on each side of the 56 px image.
    drawLogo(p, QRectF(1, 1, 54, 54));
    return img;
}

QImage iconReport() {
    QImage img = canvas(16, 16, true);
    QPainter p(&img);
    begin(p);
    // With a 1 px pen, edges at .5 cover exactly one pixel column or row: x 2.5 to 13.5 outlines
    // pixels 2 and 13.
    drawSheet(p, 2.5, 0.5, 13.5, 15.5, 4, 1);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Bar chart on whole pixels, resting on a base line.
    p.fillRect(QRect(4, 13, 8, 1), QColor(0x55, 0x60, 0x70));
    p.fillRect(QRect(5, 9, 2, 4), QColor(0x2e, 0x7d, 0xd1));
    p.fillRect(QRect(7, 6, 2, 7), QColor(0x1f, 0xa3, 0x6a));
    p.fillRect(QRect(9, 8, 2, 5), QColor(0xe0, 0x8a, 0x1e));
    // A grey text line near the top, kept left of the folded corner.
    p.fillRect(QRect(4, 3, 5, 1), QColor(0x9a, 0xa6, 0xb4));
    return img;
}

QImage iconExit() {
    QImage img = canvas(16, 16, true);
    QPainter p(&img);
    begin(p);
    QPainterPath x;
    x.moveTo(3.5, 3.5);
    x.lineTo(12.5, 12.5);
    x.moveTo(12.5, 3.5);
    x.lineTo(3.5, 12.5);
    p.setBrush(Qt::NoBrush);
    // The same path is stroked twice, wide and dark, then narrower and bright. This leaves a dark
    // rim of (4.2 − 2.4) / 2 = 0.9 px on each side of the cross.
    p.setPen(QPen(QColor(0x9c, 0x16, 0x16), 4.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(x);
    p.setPen(QPen(QColor(0xe2, 0x3b, 0x3b), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(x);
    return img;
}

QImage iconAbout() {
    QImage img = canvas(16, 16, true);
    QPainter p(&img);
    begin(p);
    // The gradient centre sits up and left of the circle's centre at (8, 8), which puts a
    // highlight there.
    QRadialGradient g(QPointF(6, 5), 10);
    g.setColorAt(0.0, QColor(0x5a, 0xa6, 0xf0));
    g.setColorAt(1.0, QColor(0x1a, 0x5c, 0xc0));
    p.setPen(QPen(QColor(0x14, 0x48, 0x98), 1));
    p.setBrush(g);
    // A radius of 7 plus half of the 1 px pen reaches 7.5 from the centre, so the circle spans 0.5
    // to 15.5 inside the 16 px image.
    p.drawEllipse(QPointF(8, 8), 7.5 - 0.5, 7.5 - 0.5);
    p.setRenderHint(QPainter::Antialiasing, false);
    // White whole-pixel blocks: a dot, a stem with a one-pixel left serif, and a base.
    p.fillRect(QRect(7, 3, 2, 2), Qt::white);
    p.fillRect(QRect(7, 6, 2, 6), Qt::white);
    p.fillRect(QRect(6, 6, 1, 1), Qt::white);
    p.fillRect(QRect(6, 11, 4, 1), Qt::white);
    return img;
}

// 48 px document icon: sheet, a glyph above, a coloured label band with a word.
QImage docIcon(const QColor &accent, const QString &word, void (*glyph)(QPainter &, const QColor &)) {
    QImage img = canvas(48, 48, true);
    QPainter p(&img);
    begin(p);
    drawSheet(p, 6.5, 2.5, 39.5, 45.5, 10, 1);
    glyph(p, accent);
    QPainterPath band;
    band.addRoundedRect(QRectF(2, 28, 36, 14), 2.5, 2.5);
    p.fillPath(band, accent);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // Words longer than three characters get a smaller size: "HTML" is drawn at 10 px and "CSV" at
    // 11 px.
    f.setPixelSize(word.size() > 3 ? 10 : 11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 28, 36, 14), Qt::AlignCenter, word);
    return img;
}

void csvGlyph(QPainter &p, const QColor &accent) {
    // A small table: header row in the accent colour, grid lines on half pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The header fill spans rows 8 to 11, between the first two horizontal rules.
    p.fillRect(QRect(11, 8, 22, 4), accent.lighter(135));
    p.setPen(QColor(0x8a, 0x96, 0xa4));
    // Five rules 4 px apart make four rows, and four verticals 7 px apart make three columns.
    for (int yy : {8, 12, 16, 20, 24})
        p.drawLine(11, yy, 32, yy);
    for (int xx : {11, 18, 25, 32})
        p.drawLine(xx, 8, xx, 24);
    p.setRenderHint(QPainter::Antialiasing, true);
}

void htmlGlyph(QPainter &p, const QColor &accent) {
    // Two angle brackets with a slanted stroke between them.
    QPainterPath g;
    g.moveTo(16, 10);
    g.lineTo(11, 16);
    g.lineTo(16, 22);
    g.moveTo(28, 10);
    g.lineTo(33, 16);
    g.lineTo(28, 22);
    g.moveTo(24.5, 8.5);
    g.lineTo(19.5, 23.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accent, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(g);
}

// Each file-type icon is the shared document layout plus its own accent, label and glyph.
QImage iconCsv() { return docIcon(QColor(0x1e, 0x8e, 0x4a), QStringLiteral("CSV"), csvGlyph); }
QImage iconHtml() { return docIcon(QColor(0xe0, 0x6c, 0x12), QStringLiteral("HTML"), htmlGlyph); }

// "Last logon": a user silhouette with a clock badge over its shoulder.
void drawLastLogon(QPainter &p, const QPointF &o, qreal s) {
    p.save();
    p.translate(o);
    // Everything below is drawn in a 64-unit design space. The banner passes 64, so there the
    // scale is 1.
    p.scale(s / 64.0, s / 64.0);
    // The gradient runs from y 10 to 62, roughly the top of the head to the bottom of the body, so
    // head and body share one continuous shade.
    QLinearGradient ug(0, 10, 0, 62);
    ug.setColorAt(0.0, QColor(0x7c, 0x93, 0xb0));
    ug.setColorAt(1.0, QColor(0x4a, 0x62, 0x82));
    p.setPen(Qt::NoPen);
    p.setBrush(ug);
    p.drawEllipse(QPointF(24, 22), 11, 11);
    QPainterPath body;
    body.moveTo(4, 62);
    body.cubicTo(4, 44, 12, 37, 24, 37);
    body.cubicTo(36, 37, 44, 44, 44, 62);
    body.closeSubpath();
    p.drawPath(body);

    const QPointF c(46, 20);
    p.setBrush(Qt::white);
    // A white disc of radius 17 reaches past the ring's outer edge at 14 + 3.5 / 2 = 15.75. It
    // separates the badge from the silhouette behind it.
    p.drawEllipse(c, 17, 17);
    QRadialGradient cg(c - QPointF(4, 4), 18);
    cg.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    cg.setColorAt(1.0, QColor(0xe3, 0xf3, 0xf3));
    p.setBrush(cg);
    p.setPen(QPen(kTeal, 3.5));
    p.drawEllipse(c, 14, 14);
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap));
    // i takes the values 0, 3, 6 and 9, so the rotations are 0°, 90°, 180° and 270°: ticks at the
    // four quarter-hour marks.
    for (int i = 0; i < 12; i += 3) {
        p.save();
        p.translate(c);
        p.rotate(i * 30);
        p.drawLine(QPointF(0, -11), QPointF(0, -9));
        p.restore();
    }
    p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
    // The longer hand points straight up. The shorter one points right and slightly down.
    p.drawLine(c, c + QPointF(0, -8));
    p.drawLine(c, c + QPointF(6, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(c, 2, 2);
    p.restore();
}

QImage banner() {
    // An opaque 565 × 74 image, saved later without alpha.
    QImage img = canvas(565, 74, false);
    QPainter p(&img);
    begin(p);
    QLinearGradient bg(0, 0, 565, 0);
    bg.setColorAt(0.0, QColor(0xfb, 0xfc, 0xfe));
    bg.setColorAt(1.0, QColor(0xe4, 0xee, 0xf7));
    p.fillRect(img.rect(), bg);
    // Accent rule along the bottom edge.
    QLinearGradient rule(0, 0, 565, 0);
    rule.setColorAt(0.0, kBlue);
    rule.setColorAt(1.0, kTeal);
    // A 3 px rule on rows 71 to 73, the last rows of the 74 px height.
    p.fillRect(QRect(0, 71, 565, 3), rule);

    drawLogo(p, QRectF(10, 9, 52, 52));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(11);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(small);
    p.setPen(QColor(0x5d, 0x6e, 0x82));
    p.drawText(QPointF(76, 25), QStringLiteral("KORVAN SOFTWARE"));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(27);
    p.setFont(title);
    p.setPen(kInk);
    p.drawText(QPointF(75, 55), QStringLiteral("Korvan Sentaro"));

    // The badge is drawn at scale 1 and occupies x 484 to 548.
    drawLastLogon(p, QPointF(484, 4), 64);
    return img;
}

QImage aboutPicture() {
    QImage img = canvas(377, 321, false);
    QPainter p(&img);
    begin(p);
    p.fillRect(img.rect(), Qt::white);

    QLinearGradient head(0, 0, 377, 70);
    head.setColorAt(0.0, kBlue);
    head.setColorAt(1.0, kTeal);
    p.fillRect(QRect(0, 0, 377, 70), head);
    // A 2 px darker line under the 70 px head band.
    p.fillRect(QRect(0, 70, 377, 2), QColor(0x0d, 0x6e, 0x74));

    // The logo sits on a white plate so it stays distinct from the band.
    QPainterPath plate;
    // The plate spans 13.5 to 64.5, and the 46 px logo inside it spans 16 to 62, leaving a 2.5 px
    // rim on each side.
    plate.addRoundedRect(QRectF(13.5, 9.5, 51, 51), 11, 11);
    p.fillPath(plate, QColor(255, 255, 255, 235));
    drawLogo(p, QRectF(16, 12, 46, 46));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(small);
    p.setPen(QColor(0xd8, 0xee, 0xf2));
    p.drawText(QPointF(78, 28), QStringLiteral("KORVAN SOFTWARE"));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(24);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QPointF(77, 53), QStringLiteral("Korvan Sentaro"));

    // Light grey shade toward the bottom, under the separator and the OK button.
    QLinearGradient foot(0, 272, 0, 321);
    foot.setColorAt(0.0, Qt::white);
    foot.setColorAt(1.0, QColor(0xe6, 0xe9, 0xee));
    // Shades the bottom 49 rows, 272 to 320, of the 321 px height.
    p.fillRect(QRect(0, 272, 377, 49), foot);
    return img;
}

} // namespace

int main(int argc, char **argv) {
    // Defaults to offscreen rendering so the tool runs without a display, but keeps any platform
    // the caller has set.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before any font or text is used in the drawers.
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The result is not checked: if the directory cannot be made, each save reports its own
    // failure.
    QDir().mkpath(dir);
    bool ok = save(iconLogo(), dir, "icon128.png", true);
    // save is called before "&& ok" so every file is still attempted after an earlier failure,
    // which short-circuiting would otherwise skip.
    ok = save(iconReport(), dir, "icon132.png", true) && ok;
    ok = save(iconExit(), dir, "icon135.png", true) && ok;
    ok = save(iconAbout(), dir, "icon140.png", true) && ok;
    ok = save(iconCsv(), dir, "icon145.png", true) && ok;
    ok = save(iconHtml(), dir, "icon149.png", true) && ok;
    ok = save(banner(), dir, "bitmap130.png", false) && ok;
    ok = save(aboutPicture(), dir, "bitmap143.png", false) && ok;
    // The tool fails if any single file could not be written.
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
