#include "core/keypoints_painting.h"

#include "core/shape.h"
#include "core/skeleton.h"

#include <QPainter>
#include <QPainterPath>

namespace markora {

QRectF labelledKeypointsBounds(const Shape& shape)
{
    QRectF bounds;
    bool any = false;
    for (int i = 0; i < shape.points.size(); ++i) {
        if (shape.visibilityAt(i) == KEYPOINT_UNLABELLED)
            continue;
        const QPointF& p = shape.points[i];
        if (!any)
            bounds = QRectF(p, p);
        bounds.setLeft(std::min(bounds.left(), p.x()));
        bounds.setRight(std::max(bounds.right(), p.x()));
        bounds.setTop(std::min(bounds.top(), p.y()));
        bounds.setBottom(std::max(bounds.bottom(), p.y()));
        any = true;
    }
    return bounds;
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

} // namespace

void paintKeypoints(
    QPainter& painter, const Shape& shape, const QColor& vertexFill, bool vertices, const Shape::Defaults& style)
{
    // Edges and hidden points are outlines only, whatever brush the painter came with.
    const QBrush brush = painter.brush();
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(keypointEdges(shape));
    if (!vertices) {
        // Dots too small for markers: round ends of one wide pen, far cheaper than filled circles.
        QVector<QPointF> dots;
        dots.reserve(shape.points.size());
        for (int i = 0; i < shape.points.size(); ++i)
            if (shape.visibilityAt(i) == KEYPOINT_VISIBLE)
                dots.append(shape.points[i]);
        const QPen pen = painter.pen();
        QPen dot = pen;
        dot.setWidthF(style.point_size / style.scale / 2 + pen.widthF());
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
        if (v == KEYPOINT_UNLABELLED || (!vertices && v == KEYPOINT_HIDDEN))
            continue;
        const double r = markerSize(shape, i, style) / (vertices ? 2 : 4);
        (v == KEYPOINT_HIDDEN ? hidden : visible).addEllipse(shape.points[i], r, r);
    }
    painter.drawPath(visible);
    painter.fillPath(visible, vertices ? vertexFill : painter.pen().color());
    painter.drawPath(hidden);
    painter.setBrush(brush);
}

} // namespace markora
