#include "core/keypoints_painting.h"

#include "core/marker_stamper.h"
#include "core/shape.h"
#include "core/skeleton.h"

#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>

namespace markora {

QRectF labelledKeypointsBounds(const Shape& shape)
{
    double left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    const int n = shape.points.size();
    for (int i = 0; i < n; ++i) {
        if (shape.visibilityAt(i) == KEYPOINT_UNLABELLED)
            continue;
        const QPointF& p = shape.points[i];
        if (!any) {
            left = right = p.x();
            top = bottom = p.y();
            any = true;
        }
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

QVector<QLineF> keypointEdges(const Shape& shape)
{
    QVector<QLineF> lines;
    const SkeletonTemplate* skeleton = Skeletons::installed().find(shape.label.value_or(QString()));
    if (!skeleton)
        return lines;
    const int n = shape.points.size();
    lines.reserve(skeleton->edges.size());
    for (const auto& [a, b] : skeleton->edges) {
        if (a >= n || b >= n || shape.visibilityAt(a) == KEYPOINT_UNLABELLED
            || shape.visibilityAt(b) == KEYPOINT_UNLABELLED)
            continue;
        lines.append(QLineF(shape.points[a], shape.points[b]));
    }
    return lines;
}

namespace {

/// The marker diameter of point `i` in image pixels, grown when it is the highlighted one.
double markerSize(const Shape& shape, int i, const Shape::Defaults& style)
{
    double d = style.point_size / style.scale;
    if (shape.highlightedVertex() == i)
        d *= shape.highlightSettings().at(shape.highlightMode()).first;
    return d;
}

/// The diameter, in image pixels, of a visible point drawn as a dot.
double dotSize(const QPen& pen, const Shape::Defaults& style)
{
    return style.point_size / style.scale / 2 + pen.widthF();
}

/// The labelled points as markers from the marker cache, in the order the paths below draw them:
/// the visible points' rings, their insides, then the hidden points' rings (dots: the visible
/// points filled in the pen's colour). False, with nothing drawn, where stamps cannot stand in.
bool stampKeypoints(
    QPainter& painter, const Shape& shape, const QColor& vertexFill, bool vertices, const Shape::Defaults& style)
{
    detail::MarkerStamper stamper(painter);
    if (!stamper.usable())
        return false;
    const double s = stamper.scale();
    const QPen pen = painter.pen();
    const double penSize = vertices ? pen.widthF() * s : 0;
    const QRgb penRgba = pen.color().rgba();
    const QRgb fillRgba = vertices ? vertexFill.rgba() : penRgba;
    const int n = shape.points.size();
    QVarLengthArray<detail::MarkerStamper::Placement, 32> at(n);
    QVarLengthArray<double, 32> size(n);
    for (int i = 0; i < n; ++i) {
        const int v = shape.visibilityAt(i);
        if (v == KEYPOINT_UNLABELLED || (!vertices && v == KEYPOINT_HIDDEN))
            continue;
        size[i] = (vertices ? markerSize(shape, i, style) : dotSize(pen, style)) * s;
        if (!(size[i] > 0 && size[i] + penSize < detail::MARKER_MAX_EXTENT) || !stamper.place(shape.points[i], at[i]))
            return false;
    }
    const auto pass = [&](int visibility, bool outline) {
        for (int i = 0; i < n; ++i)
            if (shape.visibilityAt(i) == visibility)
                stamper.stamp(at[i], {Shape::P_ROUND, size[i], penSize, penRgba, fillRgba, outline, 0, 0});
    };
    stamper.begin();
    if (vertices)
        pass(KEYPOINT_VISIBLE, true);
    pass(KEYPOINT_VISIBLE, false);
    if (vertices)
        pass(KEYPOINT_HIDDEN, true);
    stamper.end();
    return true;
}

} // namespace

void paintKeypoints(
    QPainter& painter, const Shape& shape, const QColor& vertexFill, bool vertices, const Shape::Defaults& style)
{
    // Edges and hidden points are outlines only, whatever brush the painter came with.
    const QBrush brush = painter.brush();
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(keypointEdges(shape));
    if (stampKeypoints(painter, shape, vertexFill, vertices, style)) {
        painter.setBrush(brush);
        return;
    }
    if (!vertices) {
        // Dots too small for markers: round ends of one wide pen, far cheaper than filled circles.
        QVector<QPointF> dots;
        dots.reserve(shape.points.size());
        for (int i = 0; i < shape.points.size(); ++i)
            if (shape.visibilityAt(i) == KEYPOINT_VISIBLE)
                dots.append(shape.points[i]);
        const QPen pen = painter.pen();
        QPen dot = pen;
        dot.setWidthF(dotSize(pen, style));
        dot.setCapStyle(Qt::RoundCap);
        painter.setPen(dot);
        painter.drawPoints(dots.constData(), dots.size());
        painter.setPen(pen);
        painter.setBrush(brush);
        return;
    }
    QPainterPath visible;
    QPainterPath hidden;
    for (int i = 0; i < shape.points.size(); ++i) {
        const int v = shape.visibilityAt(i);
        if (v == KEYPOINT_UNLABELLED)
            continue;
        const double r = markerSize(shape, i, style) / 2;
        (v == KEYPOINT_HIDDEN ? hidden : visible).addEllipse(shape.points[i], r, r);
    }
    painter.drawPath(visible);
    painter.fillPath(visible, vertexFill);
    painter.drawPath(hidden);
    painter.setBrush(brush);
}

} // namespace markora
