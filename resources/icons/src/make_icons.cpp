// Draws Markora's icon set: flat glyphs with one dark outline colour and one accent each,
// on a 64 x 64 grid (the application icon on 256 x 256), legible from 24 pixels up.
// Build and run with scripts/make-icons.sh; the PNGs are committed beside this file's folder.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace {

// These colours are shared by the glyphs below, but the translucent fills repeat the same numbers
// by hand because they need an alpha value: QColor(67, 160, 71, 150) is GREEN at about 59%
// opacity. A change to GREEN, RED or BLUE here has to be repeated in those literals.
const QColor INK("#263238");
const QColor PAPER("#fafafa");
const QColor BLUE("#1e88e5");
const QColor GREEN("#43a047");
const QColor RED("#e53935");
const QColor AMBER("#ffb300");
const QColor PURPLE("#8e24aa");
const QColor TEAL("#00897b");
const QColor GREY("#90a4ae");
constexpr double W = 5.0; // outline width on the 64 grid

// Round caps and joins push the painted edge half the width beyond the coordinates. With the
// default 5, a line ending at x = 56 paints to 58.5, so shapes must stay that far inside the 0 to
// 64 grid or they are cut off.
QPen ink(double width = W, const QColor& color = INK)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Fills a triangle whose point is at tip, aimed along angleDeg. The y axis points down, so 0 aims
// right, 90 down and 180 left. The base lies size behind the tip and is 1.5 times size wide: tip
// (58, 32), angle 0 and size 20 give base corners (38, 47) and (38, 17). The painter's pen and
// brush stay changed afterwards, so a caller that draws more must set its own.
void arrowHead(QPainter& p, QPointF tip, double angleDeg, double size, const QColor& color)
{
    const double a = qDegreesToRadians(angleDeg);
    const QPointF dir(std::cos(a), std::sin(a));
    const QPointF normal(-dir.y(), dir.x());
    QPolygonF head;
    head << tip << tip - dir * size + normal * size * 0.75 << tip - dir * size - normal * size * 0.75;
    // The outline in the head's own colour rounds the corners and adds 1.5 units on every side, so
    // the painted point lies slightly beyond tip.
    p.setPen(ink(3.0, color));
    p.setBrush(color);
    p.drawPolygon(head);
}

// The lens is centred on (27, 27); the zoom glyphs place their plus and minus around that point,
// so the two must move together.
void magnifier(QPainter& p, const QColor& glass = QColor("#e3f2fd"))
{
    // The handle goes first because it starts inside the lens: (39, 39) is about 17 units from the
    // centre, within the radius of 18. The opaque glass then covers that end, leaving a neat joint
    // at the rim.
    p.setPen(ink(7));
    p.drawLine(QPointF(39, 39), QPointF(56, 56));
    p.setPen(ink());
    p.setBrush(glass);
    p.drawEllipse(QPointF(27, 27), 18, 18);
}

// Draws a sheet with its top right corner cut off, then the crease over it. The fold is 30% of the
// width and is used in both directions, so the crease is square: a 32 wide page folds 9.6 units.
// On return the brush is Qt::NoBrush, so a caller has to set one before filling anything.
void page(QPainter& p, const QRectF& r, const QColor& fill = PAPER)
{
    const double fold = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(ink());
    p.setBrush(fill);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(r.right() - fold, r.top()) << QPointF(r.right() - fold, r.top() + fold)
                               << QPointF(r.right(), r.top() + fold));
}

// Only the outline and label stretch with r; the margins, bevel and slot are fixed sizes. The
// rectangle must therefore be more than 28 wide, and tall enough for a 15 unit shutter above a 22
// unit label. At 44 by 44 the gap between those two is 7 units, of which the outlines take 5.
void floppy(QPainter& p, const QRectF& r)
{
    QPainterPath body;
    body.moveTo(r.topLeft());
    body.lineTo(r.right() - 10, r.top());
    body.lineTo(r.right(), r.top() + 10);
    body.lineTo(r.bottomRight());
    body.lineTo(r.bottomLeft());
    body.closeSubpath();
    p.setPen(ink());
    p.setBrush(BLUE);
    p.drawPath(body);
    // shutter and label
    p.setBrush(PAPER);
    // The shutter's right edge works out at r.right() - 16 for any width, and the slot below ends
    // at r.right() - 19, so the slot keeps its 3 unit margin when the disk is resized.
    p.drawRect(QRectF(r.left() + 12, r.top(), r.width() - 28, 15));
    p.setBrush(INK);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(r.right() - 24, r.top() + 3, 5, 9));
    p.setPen(ink());
    p.setBrush(PAPER);
    p.drawRect(QRectF(r.left() + 9, r.bottom() - 22, r.width() - 18, 22));
}

// r is measured along each axis, not along the arm: r = 10 makes each arm reach about 14.1 units
// from c, plus half the pen width. Check that figure when fitting a cross inside a disc.
void crossMark(QPainter& p, QPointF c, double r, double width, const QColor& color)
{
    p.setPen(ink(width, color));
    p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
    p.drawLine(c + QPointF(r, -r), c + QPointF(-r, r));
}

// Call this after drawing the shape, so that the dots cover its corners and line ends. The 3 unit
// outline makes each dot 1.5 larger than radius, and the pen and brush are left changed.
void vertexDots(QPainter& p, const QPolygonF& poly, double radius, const QColor& fill)
{
    p.setPen(ink(3));
    p.setBrush(fill);
    for (const QPointF& pt : poly)
        p.drawEllipse(pt, radius, radius);
}

using Draw = std::function<void(QPainter&)>;

// Builds the table that main walks through: the key becomes the PNG's file name and the function
// paints that glyph in 64 grid coordinates, whatever the image size. Each function starts with a
// fresh painter, so it may change pen and brush freely, but it must set them itself before
// drawing. Adding an entry is enough to get another file, and reusing a key replaces the earlier
// glyph.
std::map<QString, Draw> icons()
{
    std::map<QString, Draw> m;

    m["quit"] = [](QPainter& p) {
        p.setPen(ink(7, RED));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 120 and sweeping 300 degrees ends at 60, which leaves a 60 degree gap
        // centred on the top for the vertical bar.
        p.drawArc(QRectF(10, 12, 44, 44), 120 * 16, 300 * 16);
        p.drawLine(QPointF(32, 6), QPointF(32, 32));
    };
    m["open"] = [](QPainter& p) {
        QPainterPath back;
        back.moveTo(6, 52);
        back.lineTo(6, 12);
        back.lineTo(24, 12);
        back.lineTo(29, 18);
        back.lineTo(50, 18);
        back.lineTo(50, 26);
        p.setPen(ink());
        p.setBrush(QColor("#ffca28"));
        // The path is left open: filling closes it with a straight edge from (50, 26) to (6, 52),
        // but no outline is drawn there. The front panel painted next hides that edge.
        p.drawPath(back);
        QPolygonF front;
        front << QPointF(6, 52) << QPointF(15, 27) << QPointF(59, 27) << QPointF(50, 52);
        p.setBrush(AMBER);
        p.drawPolygon(front);
    };
    m["next"] = [](QPainter& p) {
        p.setPen(ink(8, BLUE));
        // The shaft stops at 40, just past the base of the head at 38, so its round cap is buried
        // in the head. Running it to the tip would blunt the point.
        p.drawLine(QPointF(8, 32), QPointF(40, 32));
        arrowHead(p, QPointF(58, 32), 0, 20, BLUE);
    };
    m["prev"] = [](QPainter& p) {
        p.setPen(ink(8, BLUE));
        p.drawLine(QPointF(56, 32), QPointF(24, 32));
        arrowHead(p, QPointF(6, 32), 180, 20, BLUE);
    };
    m["save"] = [](QPainter& p) { floppy(p, QRectF(8, 8, 48, 48)); };
    m["save-as"] = [](QPainter& p) {
        floppy(p, QRectF(4, 4, 44, 44));
        // pencil across the corner
        p.save();
        p.translate(46, 46);
        // A negative angle turns anticlockwise on screen, so the pencil's local x axis points up
        // and to the right. Its tip at local (-22, 0) lands near (30.4, 61.6), at the lower left.
        // The save and restore pair keeps this transform from affecting later drawing.
        p.rotate(-45);
        p.setPen(ink(3));
        p.setBrush(AMBER);
        p.drawRect(QRectF(-14, -5, 24, 10));
        p.setBrush(QColor("#ffe0b2"));
        QPolygonF tip;
        tip << QPointF(-14, -5) << QPointF(-22, 0) << QPointF(-14, 5);
        p.drawPolygon(tip);
        p.restore();
    };
    m["delete"] = [](QPainter& p) {
        p.setPen(ink());
        p.setBrush(RED);
        QPolygonF can;
        can << QPointF(14, 18) << QPointF(50, 18) << QPointF(46, 58) << QPointF(18, 58);
        p.drawPolygon(can);
        p.drawLine(QPointF(8, 16), QPointF(56, 16));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(24, 6, 16, 10), 3, 3);
        p.setPen(ink(3.5, PAPER));
        for (double x : {25.0, 32.0, 39.0})
            p.drawLine(QPointF(x, 26), QPointF(x, 50));
    };
    m["close"] = [](QPainter& p) {
        page(p, QRectF(8, 5, 38, 50));
        p.setPen(ink());
        p.setBrush(RED);
        // The badge must follow the page, whose lower right corner it covers, and the cross must
        // follow the badge.
        p.drawEllipse(QPointF(46, 46), 14, 14);
        crossMark(p, QPointF(46, 46), 5.5, 4, PAPER);
    };
    m["objects"] = [](QPainter& p) {
        QPolygonF poly;
        poly << QPointF(10, 20) << QPointF(34, 8) << QPointF(56, 26) << QPointF(46, 56) << QPointF(16, 50);
        p.setPen(ink(4.5, INK));
        // The partly transparent fill lets whatever is behind the icon show through, while the
        // outline and dots stay solid.
        p.setBrush(QColor(67, 160, 71, 150));
        p.drawPolygon(poly);
        vertexDots(p, poly, 5, GREEN);
    };
    // The other shape types, drawn as the polygon is: a green shape with its vertices.
    m["rectangle"] = [](QPainter& p) {
        p.setPen(ink(4.5, INK));
        p.setBrush(QColor(67, 160, 71, 150));
        p.drawRect(QRectF(10, 14, 44, 36));
        // Only two opposite corners get dots, unlike the polygon. They are written out separately
        // from the rectangle: 10 + 44 = 54 and 14 + 36 = 50, so both lines must change together.
        vertexDots(p, QPolygonF() << QPointF(10, 14) << QPointF(54, 50), 5, GREEN);
    };
    m["circle"] = [](QPainter& p) {
        p.setPen(ink(4.5, INK));
        p.setBrush(QColor(67, 160, 71, 150));
        p.drawEllipse(QPointF(32, 32), 23, 23);
        p.setPen(ink(3, INK));
        // The radius line ends at 32 + 23 = 55, on the circle's edge, and the dots mark the centre
        // and that edge point.
        p.drawLine(QPointF(32, 32), QPointF(55, 32));
        vertexDots(p, QPolygonF() << QPointF(32, 32) << QPointF(55, 32), 5, GREEN);
    };
    m["line"] = [](QPainter& p) {
        p.setPen(ink(5, INK));
        p.drawLine(QPointF(12, 52), QPointF(52, 12));
        vertexDots(p, QPolygonF() << QPointF(12, 52) << QPointF(52, 12), 6, GREEN);
    };
    m["point"] = [](QPainter& p) {
        p.setPen(ink(2.5, GREY));
        p.drawLine(QPointF(32, 8), QPointF(32, 22));
        p.drawLine(QPointF(32, 42), QPointF(32, 56));
        p.drawLine(QPointF(8, 32), QPointF(22, 32));
        p.drawLine(QPointF(42, 32), QPointF(56, 32));
        // With its outline the dot reaches 10.5 units from the centre and the four ticks stop at
        // 10, so it has to be drawn last to cover their inner ends.
        vertexDots(p, QPolygonF() << QPointF(32, 32), 9, GREEN);
    };
    m["linestrip"] = [](QPainter& p) {
        const QPolygonF strip = QPolygonF() << QPointF(8, 48) << QPointF(22, 18) << QPointF(40, 44) << QPointF(56, 14);
        p.setPen(ink(5, INK));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(strip);
        vertexDots(p, strip, 5, GREEN);
    };
    // Keypoints: a figure's joints joined by its skeleton, one of them hollow as hidden ones are.
    m["keypoints"] = [](QPainter& p) {
        const QPointF head(32, 9), neck(32, 22), leftHand(10, 34), rightHand(54, 30), hip(32, 38), leftFoot(18, 57),
            rightFoot(46, 57);
        p.setPen(ink(3.5, INK));
        // The first element spells out std::pair so that the list's element type can be deduced;
        // the bare braces after it convert to that type and would not compile on their own.
        for (const auto& [from, to] : {std::pair {head, neck}, {neck, leftHand}, {neck, rightHand}, {neck, hip},
                 {hip, leftFoot}, {hip, rightFoot}})
            p.drawLine(from, to);
        // rightHand is left out on purpose, since it is drawn below as the hollow joint. The bones
        // come before the joints so that the circles hide the line ends.
        vertexDots(p, QPolygonF() << head << neck << leftHand << hip << leftFoot << rightFoot, 5, GREEN);
        p.setPen(ink(3, GREEN));
        p.setBrush(PAPER);
        p.drawEllipse(rightHand, 5, 5);
    };
    // Assisted outlines: a box whose object outlines itself, scissors on an edge, a wand.
    m["ai-box"] = [](QPainter& p) {
        QPen dashed = ink(3.5, BLUE);
        // Dash lengths are multiples of the pen width: 2.0 and 1.6 at width 3.5 give 7 unit dashes
        // and 5.6 unit gaps. The round caps take 3.5 out of each gap, leaving about 2.1 visible,
        // so a wider cap or smaller gap soon closes the line up.
        dashed.setDashPattern({2.0, 1.6});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(6, 10, 46, 46));
        QPainterPath blob;
        blob.moveTo(16, 40);
        blob.cubicTo(QPointF(12, 24), QPointF(30, 16), QPointF(38, 24));
        blob.cubicTo(QPointF(48, 32), QPointF(46, 48), QPointF(32, 49));
        blob.cubicTo(QPointF(24, 50), QPointF(18, 47), QPointF(16, 40));
        p.setPen(ink(4, INK));
        p.setBrush(QColor(67, 160, 71, 170));
        p.drawPath(blob);
        QPolygonF spark;
        // Alternating radii of 10 and 3.5 every 45 degrees give a four-pointed star. The -90 puts
        // the first point straight up, at (52, 2), and the next one, an inner corner, at about
        // (54.5, 9.5).
        for (int i = 0; i < 8; ++i) {
            const double r = i % 2 == 0 ? 10.0 : 3.5;
            const double a = qDegreesToRadians(45.0 * i - 90);
            spark << QPointF(52 + r * std::cos(a), 12 + r * std::sin(a));
        }
        p.setPen(ink(2, INK));
        p.setBrush(AMBER);
        p.drawPolygon(spark);
    };
    m["scissors"] = [](QPainter& p) {
        QPainterPath edge;
        edge.moveTo(4, 58);
        edge.cubicTo(QPointF(20, 40), QPointF(30, 52), QPointF(60, 30));
        QPen dotted = ink(4, TEAL);
        // The dash is only 0.4 units long, but the pen's round caps turn it into a dot 4 units
        // across, with a dot about every 8.4 units. Flat caps would leave thin slivers instead.
        dotted.setDashPattern({0.1, 2.0});
        p.setPen(dotted);
        p.setBrush(Qt::NoBrush);
        p.drawPath(edge);
        p.setPen(ink(4));
        p.setBrush(GREY);
        QPolygonF blade1, blade2;
        blade1 << QPointF(22, 30) << QPointF(54, 6) << QPointF(28, 36);
        blade2 << QPointF(30, 22) << QPointF(58, 12) << QPointF(34, 30);
        p.drawPolygon(blade1);
        p.drawPolygon(blade2);
        p.setBrush(RED);
        p.drawEllipse(QPointF(14, 40), 8, 8);
        p.drawEllipse(QPointF(24, 14), 8, 8);
        p.setBrush(PAPER);
        p.drawEllipse(QPointF(14, 40), 3.5, 3.5);
        p.drawEllipse(QPointF(24, 14), 3.5, 3.5);
        p.setBrush(INK);
        // The pivot comes last so that it sits on top of both blades where they cross.
        p.drawEllipse(QPointF(30, 30), 2, 2);
    };
    m["wand"] = [](QPainter& p) {
        p.save();
        p.translate(24, 40);
        p.rotate(-45);
        p.setPen(ink(3.5));
        p.setBrush(INK);
        p.drawRoundedRect(QRectF(-26, -4.5, 36, 9), 3, 3);
        p.setBrush(PAPER);
        p.drawRoundedRect(QRectF(4, -4.5, 12, 9), 2, 2);
        // The transform must be undone here, because the star and sparkles below use plain grid
        // coordinates.
        p.restore();
        QPolygonF star;
        // The same method as the spark, with ten corners 36 degrees apart for a five-pointed star;
        // the first point is at (44, 4).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 15.0 : 6.5;
            const double a = qDegreesToRadians(36.0 * i - 90);
            star << QPointF(44 + r * std::cos(a), 19 + r * std::sin(a));
        }
        p.setPen(ink(3));
        p.setBrush(AMBER);
        p.drawPolygon(star);
        p.setPen(ink(3, PURPLE));
        p.drawLine(QPointF(12, 10), QPointF(12, 18));
        p.drawLine(QPointF(8, 14), QPointF(16, 14));
        p.drawLine(QPointF(56, 44), QPointF(56, 52));
        p.drawLine(QPointF(52, 48), QPointF(60, 48));
    };
    m["edit"] = [](QPainter& p) {
        p.save();
        p.translate(32, 32);
        p.rotate(-45);
        p.setPen(ink());
        p.setBrush(AMBER);
        p.drawRect(QRectF(-14, -8, 36, 16));
        p.setBrush(QColor("#f48fb1"));
        p.drawRoundedRect(QRectF(22, -8, 8, 16), 2, 2);
        p.setBrush(QColor("#ffe0b2"));
        QPolygonF tip;
        tip << QPointF(-14, -8) << QPointF(-28, 0) << QPointF(-14, 8);
        p.drawPolygon(tip);
        p.setBrush(INK);
        p.setPen(Qt::NoPen);
        QPolygonF lead;
        // At x = -23 the wooden tip is about 2.86 units high on each side of the axis, so 2.6
        // keeps the lead inside it. It is filled without a pen, as an outline would spill over the
        // wood.
        lead << QPointF(-23, -2.6) << QPointF(-28, 0) << QPointF(-23, 2.6);
        p.drawPolygon(lead);
        p.restore();
    };
    m["cancel"] = [](QPainter& p) {
        p.setPen(ink());
        p.setBrush(RED);
        p.drawEllipse(QPointF(32, 32), 25, 25);
        crossMark(p, QPointF(32, 32), 10, 7, PAPER);
    };
    m["copy"] = [](QPainter& p) {
        page(p, QRectF(6, 6, 32, 40), QColor("#e3f2fd"));
        // The front page is opaque and drawn second, so it hides the part of the tinted page it
        // overlaps.
        page(p, QRectF(24, 18, 32, 40));
    };
    m["undo"] = [](QPainter& p) {
        QPainterPath path;
        path.moveTo(20, 24);
        path.lineTo(38, 24);
        path.cubicTo(QPointF(60, 24), QPointF(60, 54), QPointF(38, 54));
        path.lineTo(22, 54);
        p.setPen(ink(8, PURPLE));
        // The curve is open, and with a brush set its inside would be filled as if it were closed.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        arrowHead(p, QPointF(4, 24), 180, 20, PURPLE);
    };
    // The undo arrow mirrored: the same gesture forward.
    m["redo"] = [](QPainter& p) {
        QPainterPath path;
        // Each x here is 64 minus the one in undo, such as 44 for 20 and 4 for 60, and the arrow
        // angle turns from 180 to 0. Change both glyphs together to keep them symmetrical.
        path.moveTo(44, 24);
        path.lineTo(26, 24);
        path.cubicTo(QPointF(4, 24), QPointF(4, 54), QPointF(26, 54));
        path.lineTo(42, 54);
        p.setPen(ink(8, PURPLE));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        arrowHead(p, QPointF(60, 24), 0, 20, PURPLE);
    };
    m["eye"] = [](QPainter& p) {
        QPainterPath lid;
        lid.moveTo(4, 32);
        // A quadratic curve passes halfway to its control point, so a control at y = 2 puts the
        // top of the lid at 17, and the lower one at 62 puts the bottom at 47. The iris with its
        // outline spans 18.5 to 45.5 and just fits between them.
        lid.quadTo(32, 2, 60, 32);
        lid.quadTo(32, 62, 4, 32);
        p.setPen(ink());
        p.setBrush(PAPER);
        p.drawPath(lid);
        p.setBrush(TEAL);
        p.drawEllipse(QPointF(32, 32), 11, 11);
        p.setPen(Qt::NoPen);
        p.setBrush(INK);
        p.drawEllipse(QPointF(32, 32), 5, 5);
    };
    m["help"] = [](QPainter& p) {
        p.setPen(ink());
        p.setBrush(BLUE);
        p.drawEllipse(QPointF(32, 32), 26, 26);
        QPainterPath q;
        q.moveTo(23, 25);
        q.cubicTo(QPointF(23, 13), QPointF(41, 13), QPointF(41, 24));
        q.cubicTo(QPointF(41, 32), QPointF(32, 31), QPointF(32, 39));
        p.setPen(ink(6.5, PAPER));
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(PAPER);
        // Drawn without a pen so that the dot keeps its radius of 4.2. It starts at y = 43.8,
        // while the hook's round end reaches 42.25, which leaves a gap of about 1.5 units.
        p.drawEllipse(QPointF(32, 48), 4.2, 4.2);
    };
    m["zoom"] = [](QPainter& p) { magnifier(p); };
    m["zoom-in"] = [](QPainter& p) {
        magnifier(p);
        p.setPen(ink(5.5, GREEN));
        p.drawLine(QPointF(19, 27), QPointF(35, 27));
        p.drawLine(QPointF(27, 19), QPointF(27, 35));
    };
    m["zoom-out"] = [](QPainter& p) {
        magnifier(p);
        p.setPen(ink(5.5, RED));
        p.drawLine(QPointF(19, 27), QPointF(35, 27));
    };
    m["fit-window"] = [](QPainter& p) {
        p.setPen(ink(4));
        p.setBrush(QColor("#e3f2fd"));
        p.drawRoundedRect(QRectF(6, 10, 52, 44), 4, 4);
        const QPointF c(32, 32);
        for (const QPointF& corner : {QPointF(14, 18), QPointF(50, 18), QPointF(50, 46), QPointF(14, 46)}) {
            // Each arrow runs along the line from the centre to a corner, from 35% of the way out
            // to 82%, and the head covers the rest. For corner (14, 18) the shaft goes from (25.7,
            // 27.1) to about (17.2, 20.5), ending inside the 9 unit head.
            const QPointF from = c + (corner - c) * 0.35;
            // The pen is set again on every pass because arrowHead replaces it with its own 3 unit
            // one.
            p.setPen(ink(4, BLUE));
            p.drawLine(from, corner - (corner - c) * 0.18);
            const double angle = qRadiansToDegrees(std::atan2(corner.y() - c.y(), corner.x() - c.x()));
            arrowHead(p, corner, angle, 9, BLUE);
        }
    };
    m["fit-width"] = [](QPainter& p) {
        p.setPen(ink(4));
        p.setBrush(QColor("#e3f2fd"));
        p.drawRoundedRect(QRectF(6, 14, 52, 36), 4, 4);
        p.setPen(ink(5, BLUE));
        p.drawLine(QPointF(20, 32), QPointF(44, 32));
        arrowHead(p, QPointF(13, 32), 180, 10, BLUE);
        arrowHead(p, QPointF(51, 32), 0, 10, BLUE);
    };
    m["color"] = [](QPainter& p) {
        p.setPen(ink());
        // An alpha of 210 lets the discs tint each other where they overlap, so the drawing order
        // affects the mixed colours.
        p.setBrush(QColor(229, 57, 53, 210));
        p.drawEllipse(QPointF(32, 22), 15, 15);
        p.setBrush(QColor(67, 160, 71, 210));
        p.drawEllipse(QPointF(21, 41), 15, 15);
        p.setBrush(QColor(30, 136, 229, 210));
        p.drawEllipse(QPointF(43, 41), 15, 15);
    };
    m["labels"] = [](QPainter& p) {
        QPainterPath tag;
        tag.moveTo(6, 12);
        tag.lineTo(30, 12);
        tag.lineTo(58, 40);
        tag.lineTo(38, 60);
        tag.lineTo(6, 28);
        tag.closeSubpath();
        p.setPen(ink());
        p.setBrush(TEAL);
        p.drawPath(tag);
        p.setBrush(PAPER);
        p.drawEllipse(QPointF(17, 23), 4.5, 4.5);
    };
    m["done"] = [](QPainter& p) {
        p.setPen(ink(9, GREEN));
        p.drawPolyline(QPolygonF() << QPointF(9, 34) << QPointF(25, 50) << QPointF(55, 16));
    };
    m["icon"] = [](QPainter& p) {
        // A picture (sky, hills, sun) on a rounded tile with a labelled polygon drawn over it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#1565c0"));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        const QRectF photo(9, 9, 46, 46);
        p.setBrush(QColor("#bbdefb"));
        p.drawRoundedRect(photo, 4, 4);
        p.save();
        // Clipping keeps the scenery within the photo's bounds. The restore below lifts the clip
        // again before the polygon and its dots are drawn.
        p.setClipRect(photo);
        p.setBrush(QColor("#ffca28"));
        p.drawEllipse(QPointF(44, 19), 5, 5);
        p.setBrush(QColor("#66bb6a"));
        QPainterPath hills;
        hills.moveTo(9, 46);
        hills.quadTo(22, 30, 34, 42);
        hills.quadTo(44, 34, 55, 40);
        hills.lineTo(55, 55);
        hills.lineTo(9, 55);
        hills.closeSubpath();
        p.drawPath(hills);
        p.restore();
        QPolygonF poly;
        poly << QPointF(15, 24) << QPointF(31, 16) << QPointF(40, 33) << QPointF(28, 47) << QPointF(14, 40);
        p.setPen(QPen(QColor("#e53935"), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(229, 57, 53, 70));
        p.drawPolygon(poly);
        p.setPen(QPen(PAPER, 1.5));
        p.setBrush(QColor("#e53935"));
        for (const QPointF& pt : poly)
            p.drawEllipse(pt, 3.2, 3.2);
    };
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    // This must be set before the application object is built, since Qt picks its platform plugin
    // then. It lets the tool run without a display and overrides any value already in the
    // environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Read after the application object exists, because Qt removes the options it recognises from
    // argc and argv. With no argument the files go to the current directory. The directory is not
    // created here.
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (const auto& [name, draw] : icons()) {
        const int size = name == QLatin1String("icon") ? 256 : 64;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without this the background would be noise
        // rather than transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scales the 64 grid to the image: a factor of 1 for ordinary glyphs and 4 for the
        // application icon, where a 3 unit pen becomes 12 pixels wide.
        painter.scale(size / 64.0, size / 64.0);
        draw(painter);
        // Painting has to be finished before the image is saved, and the painter must let go of
        // the image before it goes out of use.
        painter.end();
        const QString path = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
        // The first failed write ends the run with status 1, so a calling script can notice it.
        // Files written before that stay in place, and glyphs later in key order are not drawn.
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
