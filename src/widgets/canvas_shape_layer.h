#pragma once
// The canvas's shapes as last painted, kept as an image so that repaints that leave every
// shape as it was (the crosshair or the shape in progress following the pointer, a hover that
// changes no highlight) do not paint thousands of shapes again.
#include "core/shape.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <vector>

class QPainter;

namespace markora::detail {

/// Antialiased, high-quality painting as every canvas layer uses it.
void setPaintHints(QPainter& p);

class ShapeLayer
{
public:
    /// Paints `shapes` (in painting order, already culled to the view) onto `p`, whose
    /// transform maps image to widget coordinates, repainting only what changed since the
    /// last call. `exposed` is the widget area being painted.
    void paint(QPainter& p, const std::vector<Shape*>& shapes, const QRect& exposed, double scale,
               const QPointF& offset);

private:
    struct Entry
    {
        Shape* shape;
        quint64 key;
        QRect area; // widget pixels the shape may touch
    };
    /// Widget pixels to paint again so that the image shows `next`: empty when nothing changed,
    /// the whole rectangle when the change is not local (an order change, a shape listed twice).
    QRegion changedArea(const std::vector<Entry>& next) const;
    std::vector<Entry> entriesOf(const std::vector<Shape*>& shapes, double scale, const QPointF& offset) const;

    QImage image;
    QRect rect;                 // the widget area the image covers
    quint64 viewKey = 0;        // zoom, offset and class-wide style
    std::vector<Entry> entries; // in painting order
};

} // namespace markora::detail
