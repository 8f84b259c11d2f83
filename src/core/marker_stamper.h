#pragma once
// Markers stamped from the vertex marker cache onto one painter. A stamp goes to a whole device
// pixel with the marker pre-rendered at the sub-pixel phase of its centre, so it lands where the
// marker's path would; that holds only under a plain scale + translate to whole device pixels,
// antialiased and source-over, which the stamper checks once for the painter.
#include "core/vertex_marker_cache.h"

#include <QPoint>
#include <QPointF>
#include <QTransform>

class QPainter;

namespace markora::detail {

class MarkerStamper
{
public:
    /// Where a marker centred at a world point lands on the device.
    struct Placement
    {
        QPoint whole;
        QPoint phase; ///< 0 to MARKER_PHASES - 1 on each axis
    };

    explicit MarkerStamper(QPainter& painter);

    /// Whether stamps land where the marker path would on this painter.
    bool usable() const { return _scale > 0; }
    /// Device pixels per world unit.
    double scale() const { return _scale; }
    /// The device placement of a marker centred at `world`; false when it is too far out to place.
    bool place(const QPointF& world, Placement& at) const;

    /// Stamps between begin() and end() draw in device pixels; end() gives the painter its
    /// transform back.
    void begin();
    void end();
    /// The marker of `key` (its phase taken from `at`) at `at`.
    void stamp(const Placement& at, MarkerKey key);

private:
    QPainter& _painter;
    QTransform _world;
    QTransform _device;
    QPointF _base; ///< the device offset of the painter's untransformed origin
    double _scale = 0;
};

} // namespace markora::detail
