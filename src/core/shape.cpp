/*
 * Holds one annotation: its points or mask, its own colours and its highlight, with the editing,
 * hit-testing and drawing that go with them. The type decides how the points are read: rectangles
 * and circles come from the first two, polygons and line strips from them all, while masks are
 * tested and drawn from their pixels. Hit tests build a fresh path on each call, so no cached
 * outline needs refreshing after an edit. Painting settles the vertex colour first, then tries to
 * stamp the markers and falls back to a painter path. Comparison looks at the points first, since
 * unedited copies still share them.
 */
#include "core/shape.h"

#include "core/geometry.h"
#include "core/keypoints_painting.h"
#include "core/marker_stamper.h"
#include "core/mask_painting.h"
#include "core/skeleton.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace markora {

const QColor DEFAULT_LINE_COLOR(0, 255, 0, 128);
const QColor DEFAULT_FILL_COLOR(0, 255, 0, 128);
const QColor DEFAULT_SELECT_LINE_COLOR(255, 255, 255, 255);
const QColor DEFAULT_SELECT_FILL_COLOR(0, 255, 0, 155);
const QColor DEFAULT_VERTEX_FILL_COLOR(0, 255, 0, 255);
const QColor DEFAULT_HVERTEX_FILL_COLOR(255, 255, 255, 255);

const QStringList Shape::POINT_TYPES {
    QStringLiteral("polygon"),
    QStringLiteral("rectangle"),
    QStringLiteral("point"),
    QStringLiteral("line"),
    QStringLiteral("circle"),
    QStringLiteral("linestrip"),
    QStringLiteral("keypoints"),
};
// A type's position here is its ShapeType value, because setShapeType() casts the index. The order
// must match the enum, and the list must stay below POINT_TYPES, which it is built from.
const QStringList Shape::SHAPE_TYPES = Shape::POINT_TYPES + QStringList {QStringLiteral("mask")};

// Must stay below the colour constants, since objects in one source file are initialised from top
// to bottom.
Shape::Defaults Shape::defaults {
    DEFAULT_LINE_COLOR,
    DEFAULT_FILL_COLOR,
    DEFAULT_SELECT_LINE_COLOR,
    DEFAULT_SELECT_FILL_COLOR,
    DEFAULT_VERTEX_FILL_COLOR,
    DEFAULT_HVERTEX_FILL_COLOR,
};

HighlightSettings::HighlightSettings(std::initializer_list<Entry> entries)
{
    // Goes through operator[], so entries end up sorted and a repeated mode keeps the last setting
    // given.
    for (const Entry& entry : entries)
        (*this)[entry.first] = entry.second;
}

const HighlightSettings::Setting& HighlightSettings::at(int mode) const
{
    for (const Entry& entry : *this)
        if (entry.first == mode)
            return entry.second;
    // Painting looks a mode up only when a vertex is highlighted, so an unknown mode shows itself
    // there and not in highlightVertex().
    throw std::out_of_range("no highlight setting for mode " + std::to_string(mode));
}

HighlightSettings::Setting& HighlightSettings::at(int mode)
{
    return const_cast<Setting&>(static_cast<const HighlightSettings&>(*this).at(mode));
}

HighlightSettings::Setting& HighlightSettings::operator[](int mode)
{
    for (int i = 0; i < _size; ++i)
        if (_entries[i].first == mode)
            return _entries[i].second;
    // Only a new mode can fail here; one already held was returned above, even when the table is
    // full.
    if (_size == static_cast<int>(_entries.size()))
        throw std::length_error("highlight settings hold two modes");
    // Kept in ascending mode order, as the map it replaces iterated.
    int at = _size++;
    // Larger modes move up one slot to make room: adding 0 to a table that holds 1 moves 1 to the
    // second slot. A reference obtained earlier may then show another mode's setting.
    for (; at > 0 && _entries[at - 1].first > mode; --at)
        _entries[at] = _entries[at - 1];
    _entries[at] = {mode, Setting()};
    return _entries[at].second;
}

Shape::Shape(std::optional<QString> label, std::optional<QColor> line_color, const QString& shape_type, Json flags,
    std::optional<int> group_id)
    : label(std::move(label))
    , group_id(group_id)
    , flags(std::move(flags))
    , line_color(std::move(line_color))
{
    // Sets the name and the enum together, and throws out of the constructor when the name is
    // unknown.
    setShapeType(shape_type);
}

// A colour the shape lacks is looked up in the style at each call, so a changed style shows
// without touching the shape. The five getters below work the same way.
QColor Shape::lineColor(const Defaults& style) const
{
    return line_color.value_or(style.line_color);
}
QColor Shape::fillColor(const Defaults& style) const
{
    return fill_color.value_or(style.fill_color);
}
QColor Shape::selectLineColor(const Defaults& style) const
{
    return select_line_color.value_or(style.select_line_color);
}
QColor Shape::selectFillColor(const Defaults& style) const
{
    return select_fill_color.value_or(style.select_fill_color);
}
QColor Shape::vertexFillColor(const Defaults& style) const
{
    return vertex_fill_color.value_or(style.vertex_fill_color);
}
QColor Shape::hvertexFillColor(const Defaults& style) const
{
    return hvertex_fill_color.value_or(style.hvertex_fill_color);
}

void Shape::setShapeType(const QString& type)
{
    // Only a null string means the default; an empty one that is not null goes on to the search
    // and is refused.
    if (type.isNull()) {
        _shape_type = QStringLiteral("polygon");
        _type = ShapeType::Polygon;
        return;
    }
    const int index = SHAPE_TYPES.indexOf(type);
    // Thrown before either member is assigned, so a shape keeps its former type on failure.
    if (index < 0)
        throw std::invalid_argument(QStringLiteral("Unexpected shape_type: %1").arg(type).toStdString());
    _shape_type = type;
    _type = static_cast<ShapeType>(index);
}

void Shape::syncMaskBox()
{
    const QRect box = mask.box();
    // QRect's right() is the last column inside, one short of the edge, so the width is added
    // instead: left 10 and width 5 give 15.
    points = {QPointF(box.left(), box.top()), QPointF(box.left() + box.width(), box.top() + box.height())};
}

// ---- Points ----

void Shape::addPoint(const QPointF& point)
{
    // Coming back to the first point closes the outline instead of storing that point twice.
    if (!points.isEmpty() && point == points.first())
        close();
    else
        points.append(point);
}

bool Shape::canAddPoint() const
{
    return _type == ShapeType::Polygon || _type == ShapeType::LineStrip;
}

std::optional<QPointF> Shape::popPoint()
{
    // Taking a point away leaves _closed as it was.
    if (points.isEmpty())
        return std::nullopt;
    return points.takeLast();
}

void Shape::insertPoint(int i, const QPointF& point)
{
    // Like inserting into a list: negative indices count from the end, out-of-range ones clamp.
    const int n = points.size();
    // With four points, -1 inserts before the last one, -9 becomes 0, and 9 becomes 4, which
    // appends.
    if (i < 0)
        i = std::max(0, i + n);
    points.insert(std::min(i, n), point);
}

void Shape::removePoint(int i)
{
    // Unlike insertPoint(), an index out of range throws here instead of being clamped.
    points.remove(index(i));
}

int Shape::index(int i) const
{
    const int n = points.size();
    // Only one turn is added for a negative index: with four points -1 is 3, while -5 stays
    // negative and throws.
    const int j = i < 0 ? i + n : i;
    if (j < 0 || j >= n)
        throw std::out_of_range("shape point index out of range");
    return j;
}

QPointF& Shape::operator[](int i)
{
    // Access for writing detaches the vector first, so copies that shared the points keep theirs.
    // The reference holds only until points are added or removed.
    return points[index(i)];
}

const QPointF& Shape::operator[](int i) const
{
    return points[index(i)];
}

// ---- Geometry ----

QRectF Shape::getRectFromLine(const QPointF& pt1, const QPointF& pt2)
{
    // The corners are taken in the order given: (10, 10) and (4, 6) make a width of -6 and a
    // height of -4.
    return QRectF(pt1.x(), pt1.y(), pt2.x() - pt1.x(), pt2.y() - pt1.y());
}

std::optional<QRectF> Shape::getCircleRectFromLine(const QVector<QPointF>& line)
{
    if (line.size() != 2)
        return std::nullopt;
    const QPointF c = line[0];
    // The first point is the centre and the second lies on the circle: (0, 0) and (3, 4) give
    // radius 5 and the square from (-5, -5) with side 10.
    const double r = distance(c - line[1]);
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

namespace {

// A rectangle or circle from another program may carry more than two points; it is drawn and
// hit-tested from its first two, the ones that define it.
QVector<QPointF> definingPair(const QVector<QPointF>& points)
{
    // A shorter list comes back as it is, so callers check for two points before they dereference
    // the circle's rectangle.
    return points.mid(0, 2);
}

} // namespace

QPainterPath Shape::makePath() const
{
    QPainterPath path;
    if (isMask()) {
        path.addRect(QRectF(mask.box()));
    } else if (isKeypoints()) {
        path.addRect(labelledKeypointsBounds(*this));
    } else if (_type == ShapeType::Rectangle) {
        // While a rectangle or circle has a single point the path stays empty, so it has no area
        // to hit.
        if (points.size() >= 2)
            path.addRect(getRectFromLine(points[0], points[1]));
    } else if (_type == ShapeType::Circle) {
        if (points.size() >= 2)
            path.addEllipse(*getCircleRectFromLine(definingPair(points)));
    } else if (!points.isEmpty()) {
        path.moveTo(points[0]);
        for (int i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
    }
    return path;
}

QRectF Shape::boundingRect() const
{
    return makePath().boundingRect();
}

bool Shape::containsPoint(const QPointF& point) const
{
    // Pixel c covers c up to c + 1, so the position is floored: -0.3 belongs to column -1, where a
    // plain cast would give 0.
    if (isMask())
        return mask.at(int(std::floor(point.x())), int(std::floor(point.y())));
    // Qt treats an open path as closed when testing a point, so a polygon needs no closing line in
    // makePath().
    return makePath().contains(point);
}

void Shape::moveBy(const QPointF& offset)
{
    QVector<QPointF> moved;
    moved.reserve(points.size());
    for (const QPointF& p : qAsConst(points))
        moved.append(p + offset);
    points = std::move(moved);
    if (isMask() && !points.isEmpty()) {
        // The pixels follow the dragged corner to the nearest whole pixel.
        const QPoint to(int(std::lround(points[0].x())), int(std::lround(points[0].y())));
        // The shift is measured from the mask's box and not from the offset, so small drags add
        // up. From 10, two moves of 0.4 put the corner at 10.4 and then 10.8; the pixels stay at
        // 10, then go to 11.
        mask.translate(to - mask.box().topLeft());
    }
}

void Shape::moveVertexBy(int i, const QPointF& offset)
{
    (*this)[i] += offset;
}

std::optional<int> Shape::nearestVertex(const QPointF& point, double epsilon) const
{
    std::optional<int> best;
    if (isMask())
        return best; // a mask is reshaped by painting, not by its box's corners
    double bestDist = 0;
    for (int i = 0; i < points.size(); ++i) {
        if (visibilityAt(i) == KEYPOINT_UNLABELLED)
            continue;
        const double dist = distance(points[i] - point);
        // A vertex exactly `epsilon` away still counts, and of two equally near the lower index
        // wins.
        if (dist <= epsilon && (!best || dist < bestDist)) {
            best = i;
            bestDist = dist;
        }
    }
    return best;
}

std::optional<int> Shape::nearestEdge(const QPointF& point, double epsilon) const
{
    std::optional<int> best;
    if (isMask() || isKeypoints())
        return best; // neither a mask's box nor a skeleton's edges take new vertices
    double bestDist = 0;
    const int n = points.size();
    for (int i = 0; i < n; ++i) {
        // Edge i runs from the point before i to point i, and edge 0 starts at the last point. The
        // result is thus the index at which insertPoint() puts a new vertex on that edge.
        const QPointF& from = points[(i + n - 1) % n];
        const double dist = distancetoline(point, {from, points[i]});
        if (dist <= epsilon && (!best || dist < bestDist)) {
            best = i;
            bestDist = dist;
        }
    }
    return best;
}

// ---- Highlight ----

Shape Shape::paintingCopy() const
{
    // A keypoints shape's label names the template whose edges it is drawn with.
    Shape copy(isKeypoints() ? label : std::nullopt, line_color, _shape_type);
    // Carries over what painting reads and leaves out the group, flags and other_data, so this is
    // no substitute for copy(). A new member that affects painting must be added here too.
    copy.points = points;
    copy.visibility = visibility;
    copy.mask = mask; // shares its tiles; an edit on the GUI thread copies the tiles it writes
    copy.fill = fill;
    copy.selected = selected;
    copy.fill_color = fill_color;
    copy.select_line_color = select_line_color;
    copy.select_fill_color = select_fill_color;
    copy.vertex_fill_color = vertex_fill_color;
    copy.hvertex_fill_color = hvertex_fill_color;
    copy._highlightIndex = _highlightIndex;
    copy._highlightMode = _highlightMode;
    copy._highlightSettings = _highlightSettings;
    copy._closed = _closed;
    copy._vertex_fill_color = _vertex_fill_color;
    return copy;
}

void Shape::highlightVertex(int i, int action)
{
    // Stored unchecked. A negative index counts from the end when painting, and one out of range
    // marks no vertex.
    _highlightIndex = i;
    _highlightMode = action;
}

// ---- Painting ----

namespace {

int penWidthAt(double scale)
{
    // Rounds halves to even, so 2.5 gives 2 and 0.5 gives 0 (then 1).
    return std::max(1, static_cast<int>(std::nearbyint(2.0 / scale)));
}

} // namespace

void Shape::paint(QPainter& painter, const Defaults& style)
{
    paint(painter, points, true, style);
}

// `outline` replaces only the line traced through the points of a polygon or similar type.
// Rectangles, circles and the vertex markers still come from the shape's own points.
void Shape::paint(QPainter& painter, const QVector<QPointF>& outline, bool vertices, const Defaults& style)
{
    // Comes before the test for empty points because a mask is drawn from its pixels.
    if (isMask()) {
        paintMask(painter, style);
        return;
    }
    if (points.isEmpty() || outline.isEmpty())
        return;

    const QColor color = selected ? selectLineColor(style) : lineColor(style);
    QPen pen(color);
    pen.setWidth(penWidthAt(style.scale));
    painter.setPen(pen);
    // Must be set before stampVertices(), which reads it and, being const, cannot set it. One
    // highlighted vertex changes the colour of them all; only the size and form are its own.
    _vertex_fill_color = _highlightIndex ? hvertexFillColor(style) : vertexFillColor(style);
    if (isKeypoints())
        return paintKeypoints(painter, *this, _vertex_fill_color, vertices, style);

    QPainterPath linePath;
    const bool rectangle = _type == ShapeType::Rectangle;
    const bool circle = _type == ShapeType::Circle;
    if (rectangle) {
        if (points.size() >= 2)
            linePath.addRect(getRectFromLine(points[0], points[1]));
    } else if (circle) {
        if (points.size() >= 2)
            linePath.addEllipse(*getCircleRectFromLine(definingPair(points)));
    } else {
        linePath.reserve(outline.size() + 2);
        linePath.moveTo(outline[0]);
        for (const QPointF& p : outline)
            linePath.lineTo(p);
        // A line strip stays open even when _closed is set.
        if (_closed && _type != ShapeType::LineStrip)
            linePath.lineTo(outline[0]);
    }
    painter.drawPath(linePath);

    // stampVertices() refuses before it draws anything, so this fallback never paints a marker
    // twice.
    if (vertices && !stampVertices(painter, pen, style)) {
        QPainterPath vertexPath;
        for (int i = 0; i < points.size(); ++i)
            drawVertex(vertexPath, i, style);
        painter.drawPath(vertexPath);
        painter.fillPath(vertexPath, _vertex_fill_color);
    }

    // Comes last, so the fill also lies over the markers and the inner half of the outline.
    if (fill)
        painter.fillPath(linePath, selected ? selectFillColor(style) : fillColor(style));
}

void Shape::paintMask(QPainter& painter, const Defaults& style) const
{
    paint_mask(painter, mask, selected ? selectFillColor(style) : fillColor(style),
        selected ? selectLineColor(style) : lineColor(style));
}

bool Shape::stampVertices(QPainter& painter, const QPen& pen, const Defaults& style) const
{
    detail::MarkerStamper stamper(painter);
    if (!stamper.usable())
        return false;
    const double s = stamper.scale();
    const int n = points.size();
    // -1 (matching no vertex) when nothing is highlighted.
    const int highlighted = _highlightIndex ? (*_highlightIndex < 0 ? *_highlightIndex + n : *_highlightIndex) : -1;
    // The size is divided by the style's scale and later multiplied by the stamper's: a point size
    // of 8 at scale 2 gives 4 here, and 8 again when s is 2.
    const double d = style.point_size / style.scale;
    const int baseForm = style.point_type;
    double highlightFactor = 1;
    int highlightForm = baseForm;
    // The settings are read only for a vertex that exists, so a leftover index or mode does no
    // harm here.
    if (highlighted >= 0 && highlighted < n) {
        const auto& settings = _highlightSettings.at(_highlightMode);
        highlightFactor = settings.first;
        highlightForm = settings.second;
    }
    const auto supported = [](int form) { return form == P_SQUARE || form == P_ROUND; };
    // Forms other than these two are left to drawVertex(), which throws for them.
    if (!supported(baseForm) || !supported(highlightForm))
        return false;
    const double penSize = pen.widthF() * s;
    const double largest = d * s * std::max(1.0, highlightFactor) + penSize;
    // Written as negated comparisons so that a NaN size is refused as well as one too large or not
    // positive.
    if (!(largest < detail::MARKER_MAX_EXTENT) || !(d > 0))
        return false;

    // Every vertex is placed before the first is stamped, as a single failure hands the whole set
    // to the path. Up to 64 placements need no heap memory.
    QVarLengthArray<detail::MarkerStamper::Placement, 64> at(n);
    for (int i = 0; i < n; ++i)
        if (!stamper.place(points[i], at[i]))
            return false;

    const QRgb penRgba = pen.color().rgba();
    const QRgb fillRgba = _vertex_fill_color.rgba();
    // As with one path of all markers: every outline first, then every inside over them.
    stamper.begin();
    for (const bool outline : {true, false}) {
        for (int i = 0; i < n; ++i) {
            const bool big = i == highlighted;
            stamper.stamp(at[i],
                {big ? highlightForm : baseForm, d * s * (big ? highlightFactor : 1.0), penSize, penRgba, fillRgba,
                    outline, 0, 0});
        }
    }
    stamper.end();
    return true;
}

void Shape::drawVertex(QPainterPath& path, int i, const Defaults& style)
{
    double d = style.point_size / style.scale;
    int form = style.point_type;
    const int n = points.size();
    const int at = index(i);
    const QPointF point = points[at];
    // Both indices are brought into the range from 0 before comparing, so a highlight of -1
    // matches the last vertex.
    if (_highlightIndex && (*_highlightIndex < 0 ? *_highlightIndex + n : *_highlightIndex) == at) {
        const auto& [factor, highlightForm] = _highlightSettings.at(_highlightMode);
        d *= factor;
        form = highlightForm;
    }
    _vertex_fill_color = _highlightIndex ? hvertexFillColor(style) : vertexFillColor(style);

    if (form == P_SQUARE)
        path.addRect(point.x() - d / 2, point.y() - d / 2, d, d);
    else if (form == P_ROUND)
        path.addEllipse(point, d / 2, d / 2);
    else
        throw std::logic_error("unsupported vertex shape");
}

ShapePtr Shape::copy() const
{
    // The copy shares point data and mask tiles with this shape until one of them writes, so an
    // undo step costs little.
    return std::make_shared<Shape>(*this);
}

bool Shape::identical(const Shape& other) const
{
    return sameFields(other, true);
}

// Leaves out the fill and selected flags and the highlighted vertex with its mode; all else is
// compared as in identical().
bool Shape::sameButView(const Shape& other) const
{
    return sameFields(other, false);
}

bool Shape::sameFields(const Shape& other, bool view) const
{
    // Points first: they are what edits change, and a copy shares them until then, which
    // makes the usual answer one pointer comparison.
    const int n = points.size();
    // Compares bytes, so the slightest move counts, where QPointF's own comparison allows for
    // rounding. The sizes are compared first, which keeps memcmp() within both arrays.
    if (n != other.points.size()
        || (!points.isSharedWith(other.points)
            && std::memcmp(points.constData(), other.points.constData(), sizeof(QPointF) * size_t(n)) != 0))
        return false;
    if (view
        && (fill != other.fill || selected != other.selected || _highlightIndex != other._highlightIndex
            || _highlightMode != other._highlightMode))
        return false;
    if (_closed != other._closed || group_id != other.group_id || visibility != other.visibility)
        return false;
    // A mask's points give only its box, so two masks with equal points may still differ in their
    // pixels.
    if (isMask() && mask != other.mask)
        return false;
    if (line_color != other.line_color || fill_color != other.fill_color || select_line_color != other.select_line_color
        || select_fill_color != other.select_fill_color || vertex_fill_color != other.vertex_fill_color
        || hvertex_fill_color != other.hvertex_fill_color || _vertex_fill_color != other._vertex_fill_color)
        return false;
    // Given both ends of each range, std::equal also finds tables of different length unequal.
    if (!std::equal(_highlightSettings.begin(), _highlightSettings.end(), other._highlightSettings.begin(),
            other._highlightSettings.end()))
        return false;
    // The enum is enough for the type, since setShapeType() sets it together with the name. The
    // JSON values come last, so an earlier difference saves walking through them.
    return label == other.label && _type == other._type && flags == other.flags && other_data == other.other_data;
}

} // namespace markora
