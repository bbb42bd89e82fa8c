// Draws the assistant's ten pictures from simple shapes of our own.
// Usage: draw_pictures OUTPUT_DIR
//        draw_pictures --theme-icons OUTPUT_DIR
// Each picture is drawn at twice the size at which the interface shows it.
// The second form draws the application icon at every size of the desktop's
// icon theme, as OUTPUT_DIR/hicolor/<size>x<size>/apps/lumette.png.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cstdio>
#include <functional>

namespace {

const QColor kBlue("#015BED");
const QColor kLightBlue("#D6E4FC");
const QColor kGreen("#2BB353");
const QColor kOrange("#F0A128");
const QColor kRed("#ED521F");
const QColor kGrey("#CCD0D9");
const QColor kLightGrey("#EEF0F4");
const QColor kDarkGrey("#9BA3B0");
const QColor kWhite("#FFFFFF");
const QColor kMetal("#B8C0CC");

// The round cap matters beyond looks: drawVerifyWarn makes its dot with drawPoint, and a point
// takes the shape of the pen's cap, so a flat or square cap would not give a round dot of the
// pen's width.
QPen thickPen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A token lying on its side: a rounded body, a metal plug on the left and a light.
void drawToken(QPainter& p, const QRectF& body, const QColor& colour) {
    // The parts scale with the body's height. For the body of drawDori, 60 high and starting at x
    // -40, the plug is 33 wide and 36 high and starts at -73. The 4 extra units reach under the
    // body, which is painted afterwards, so its rounded corners leave no gap beside the plug.
    const qreal plugWidth = body.height() * 0.55;
    const QRectF plug(body.left() - plugWidth, body.center().y() - body.height() * 0.3, plugWidth + 4,
                      body.height() * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kMetal);
    p.drawRoundedRect(plug, 4, 4);
    p.setBrush(kWhite);
    // The two contact holes lie one slot height in from the plug's upper and lower edges, which
    // keeps them symmetric: with a plug 36 high a slot is 7.92, so the holes start 7.92 below the
    // top and 15.84 above the bottom.
    const qreal slot = plug.height() * 0.22;
    p.drawRect(QRectF(plug.left() + plugWidth * 0.2, plug.top() + slot, plugWidth * 0.25, slot));
    p.drawRect(QRectF(plug.left() + plugWidth * 0.2, plug.bottom() - 2 * slot, plugWidth * 0.25, slot));
    p.setBrush(colour);
    p.drawRoundedRect(body, body.height() * 0.3, body.height() * 0.3);
    p.setBrush(kWhite);
    const qreal light = body.height() * 0.14;
    p.drawEllipse(QPointF(body.right() - body.height() * 0.45, body.center().y()), light, light);
}

void drawIcon(QPainter& p, const QSize& size) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(QPointF(8, 8), QSizeF(size) - QSizeF(16, 16)), 48, 48);
    // Moving and turning the painter affects whatever is drawn later, so the upright background
    // comes first and the token last. The change does not reach another picture, because render
    // makes a new painter for each.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(-45);
    drawToken(p, QRectF(-40, -36, 130, 72), QColor("#6FA0F5"));
}

void drawNoDriver(QPainter& p, const QSize&) {
    // A stopped gear with a warning badge.
    QPainterPath gear;
    // The teeth reach from radius 100 in to 60 and the disc out to 78, so they overlap. The
    // default odd-even rule would turn those overlaps into holes; with winding fill they stay
    // solid, and simplified() then merges everything into one outline.
    gear.setFillRule(Qt::WindingFill);
    const QPointF centre(190, 140);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        // A QTransform applies the operation added last first: the tooth is turned about the
        // origin and then moved to the gear's centre. In the other order it would swing round the
        // picture's corner.
        turn.translate(centre.x(), centre.y());
        turn.rotate(tooth * 45);
        gear.addPolygon(turn.map(QPolygonF(QRectF(-18, -100, 36, 40))));
    }
    gear.addEllipse(centre, 78, 78);
    gear = gear.simplified();
    QPainterPath hub;
    hub.addEllipse(centre, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    // The hub is cut out of the path, not painted over it, so the hole stays transparent on
    // whatever background shows the picture.
    p.drawPath(gear.subtracted(hub));
    p.setBrush(kLightGrey);
    p.drawEllipse(QRectF(60, 240, 300, 24));
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(290, 190), 56, 56);
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(282, 152, 16, 52), 8, 8);
    p.drawEllipse(QPointF(290, 222), 9, 9);
}

void drawNoDori(QPainter& p, const QSize&) {
    // An empty port on the left, the token waiting on the right, drawn faint.
    p.setPen(Qt::NoPen);
    p.setBrush(kLightGrey);
    p.drawRoundedRect(QRectF(20, 40, 120, 110), 16, 16);
    p.setBrush(kGrey);
    p.drawRoundedRect(QRectF(52, 76, 56, 38), 6, 6);
    p.setPen(QPen(kDarkGrey, 6, Qt::DashLine, Qt::RoundCap));
    p.drawLine(QPointF(150, 95), QPointF(200, 95));
    // The body is 70 high, so its plug is 38.5 wide and starts at x 201.5, level with y 95: just
    // where the dashed line ends at x 200. Moving or resizing the token means moving the line too.
    drawToken(p, QRectF(240, 60, 100, 70), kGrey);
}

void drawDori(QPainter& p, const QSize& size) {
    p.setPen(Qt::NoPen);
    p.setBrush(kLightBlue);
    p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(10, 10, -10, -10));
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(-30);
    // The body spans x -40 to 70 and its plug reaches to -73, so the whole token lies about the
    // origin, now the circle's centre.
    drawToken(p, QRectF(-40, -30, 110, 60), kBlue);
}

void drawNoCert(QPainter& p, const QSize&) {
    // A blank certificate sheet with its ribbon.
    p.setPen(Qt::NoPen);
    p.setBrush(kLightGrey);
    p.drawEllipse(QRectF(150, 300, 300, 30));
    p.setBrush(kWhite);
    p.setPen(QPen(kGrey, 4));
    p.drawRoundedRect(QRectF(190, 40, 220, 270), 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    // Lines of writing 36 apart, at y 84, 120, 156 and 192; the last is shorter, like the end of a
    // paragraph.
    for (int line = 0; line < 4; ++line) p.drawRoundedRect(QRectF(222, 84 + line * 36, line == 3 ? 90 : 156, 12), 6, 6);
    p.setBrush(kDarkGrey);
    p.drawPolygon(
        QPolygonF({QPointF(350, 250), QPointF(340, 300), QPointF(358, 290), QPointF(372, 304), QPointF(378, 252)}));
    // Painted after the ribbon, so that it covers the ribbon's upper ends.
    p.drawEllipse(QPointF(362, 240), 26, 26);
}

// A rosette badge in the given colour; the mark is drawn on it by the caller.
void drawBadge(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    // One colour gives three tones: darker(115) divides its brightness by 1.15 for the ribbons,
    // and lighter(115) multiplies it by 1.15 for the inner disc.
    QColor ribbon = colour.darker(115);
    p.setBrush(ribbon);
    p.drawPolygon(
        QPolygonF({QPointF(90, 150), QPointF(70, 240), QPointF(104, 222), QPointF(126, 250), QPointF(140, 170)}));
    // The first ribbon mirrored about x 130, the rosette's centre: each pair of x values adds up
    // to 260.
    p.drawPolygon(
        QPolygonF({QPointF(170, 150), QPointF(190, 240), QPointF(156, 222), QPointF(134, 250), QPointF(120, 170)}));
    QPainterPath rosette;
    const QPointF centre(130, 110);
    // 24 points 15 degrees apart, in turn at radius 82 and 92, make a zigzag edge with 12 tips.
    for (int point = 0; point < 24; ++point) {
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(point * 15);
        const QPointF at = turn.map(QPointF(0, point % 2 ? -92 : -82));
        // The first point has to open the subpath; a lineTo there would draw an edge from the
        // origin.
        point == 0 ? rosette.moveTo(at) : rosette.lineTo(at);
    }
    rosette.closeSubpath();
    p.setBrush(colour);
    p.drawPath(rosette);
    p.setBrush(colour.lighter(115));
    p.drawEllipse(centre, 64, 64);
}

void drawVerify(QPainter& p, const QSize&) {
    drawBadge(p, kGreen);
    // The pen is set after the badge, because drawBadge leaves the painter without one and the
    // mark would not show.
    p.setPen(thickPen(kWhite, 16));
    p.drawPolyline(QPolygonF({QPointF(100, 112), QPointF(124, 136), QPointF(164, 90)}));
}

void drawVerifyWarn(QPainter& p, const QSize&) {
    drawBadge(p, kOrange);
    p.setPen(thickPen(kWhite, 16));
    p.drawLine(QPointF(130, 76), QPointF(130, 122));
    p.drawPoint(QPointF(130, 148));
}

void drawVerifyError(QPainter& p, const QSize&) {
    drawBadge(p, kRed);
    p.setPen(thickPen(kWhite, 16));
    p.drawLine(QPointF(106, 86), QPointF(154, 134));
    p.drawLine(QPointF(154, 86), QPointF(106, 134));
}

void drawDownload(QPainter& p, const QSize&) {
    p.setPen(Qt::NoPen);
    p.setBrush(kLightBlue);
    p.drawEllipse(QRectF(4, 4, 152, 152));
    p.setPen(thickPen(kBlue, 12));
    p.drawLine(QPointF(80, 36), QPointF(80, 100));
    // The light blue brush is still set, but a polyline is never filled, so the arrow head and the
    // tray stay open strokes.
    p.drawPolyline(QPolygonF({QPointF(54, 76), QPointF(80, 102), QPointF(106, 76)}));
    p.drawPolyline(QPolygonF({QPointF(42, 100), QPointF(42, 120), QPointF(118, 120), QPointF(118, 100)}));
}

void drawLine(QPainter& p, const QSize&) {
    p.setPen(thickPen(kDarkGrey, 2));
    p.drawLine(QPointF(2, 7), QPointF(44, 7));
    p.drawLine(QPointF(36, 2), QPointF(44, 7));
}

// `size` is both the coordinate space `draw` works in and the pixel size that save() writes.
struct Picture {
    const char* file;
    QSize size;
    std::function<void(QPainter&, const QSize&)> draw;
};

// The picture drawn on an image of the target size, scaled from its own.
QImage render(const Picture& picture, const QSize& target) {
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, rubbish would show wherever the
    // drawing leaves the background open.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed back; an image should not be
        // copied or saved while a painter is active on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing code keeps its own coordinates at every target size: the 256 wide icon drawn
        // at 16 pixels is scaled by 0.0625.
        painter.scale(qreal(target.width()) / picture.size.width(), qreal(target.height()) / picture.size.height());
        picture.draw(painter, picture.size);
    }
    return image;
}

bool save(const QString& folder, const Picture& picture) {
    return render(picture, picture.size).save(folder + "/" + picture.file, "PNG");
}

// The sizes the hicolor theme looks in for application icons.
bool saveThemeIcons(const QString& folder) {
    const Picture icon{"lumette.png", {256, 256}, drawIcon};
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString apps = QString("%1/hicolor/%2x%2/apps").arg(folder).arg(side);
        // mkpath also succeeds for a folder that exists, so a repeated run replaces the icons. The
        // first failure ends the run, and sizes written before it stay on disk.
        if (!QDir().mkpath(apps) || !render(icon, {side, side}).save(apps + "/" + icon.file, "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon\n", side, side);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == "--theme-icons")
        return saveThemeIcons(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures [--theme-icons] OUTPUT_DIR\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Apart from drawIcon and drawDori, the drawing functions ignore the size they are given and
    // use fixed coordinates meant for the size in this table. Changing a size here alone crops the
    // picture or leaves an empty margin.
    const Picture pictures[] = {
        {"icon.png", {256, 256}, drawIcon},
        {"No-Driver.png", {420, 276}, drawNoDriver},
        {"No-Dori.png", {356, 190}, drawNoDori},
        {"Dori.png", {228, 228}, drawDori},
        {"No-Cert.png", {600, 360}, drawNoCert},
        {"Verify.png", {260, 260}, drawVerify},
        {"Verify_Warn.png", {260, 260}, drawVerifyWarn},
        {"Verify-Error.png", {260, 260}, drawVerifyError},
        {"Download-Image.png", {160, 160}, drawDownload},
        {"Line.png", {48, 10}, drawLine},
    };
    for (const Picture& picture : pictures) {
        if (!save(folder, picture)) {
            std::fprintf(stderr, "cannot write %s\n", picture.file);
            return 1;
        }
    }
    return 0;
}
