#include "core/vertex_marker_cache.h"

#include "core/shape.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace markora::detail {

// Found by argument-dependent lookup from QHash, so it lives beside MarkerKey.
uint qHash(const MarkerKey& k, uint seed = 0)
{
    return ::qHash(k.size, seed) ^ ::qHash(k.penSize, seed * 31 + 7) ^ ::qHash((quint64(k.pen) << 32) | k.fill)
        ^ uint(k.form * 131 + (k.outline ? 17 : 0) + k.phaseX * 5 + k.phaseY * 97);
}

namespace {

/// Bound of the cache: past it the cache starts again, so an odd zoom cannot grow it forever.
constexpr int MARKER_CACHE_LIMIT = 4096;
/// Pixels of room around a marker for its antialiased edge.
constexpr int MARKER_IMAGE_MARGIN = 2;

QPainterPath markerPath(int form, const QPointF& centre, double d)
{
    QPainterPath path;
    if (form == Shape::P_SQUARE)
        path.addRect(centre.x() - d / 2, centre.y() - d / 2, d, d);
    else
        path.addEllipse(centre, d / 2, d / 2);
    return path;
}

} // namespace

const Marker& marker(const MarkerKey& key)
{
    // One per thread: shapes are also painted on background threads.
    thread_local QHash<MarkerKey, Marker> cache;
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    if (cache.size() >= MARKER_CACHE_LIMIT)
        cache.clear();

    const int half = static_cast<int>(std::ceil((key.size + key.penSize) / 2)) + MARKER_IMAGE_MARGIN;
    Marker m;
    m.origin = QPoint(half, half);
    m.image = QImage(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
    m.image.fill(Qt::transparent);
    QPainter p(&m.image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(half + double(key.phaseX) / MARKER_PHASES, half + double(key.phaseY) / MARKER_PHASES);
    const QPainterPath path = markerPath(key.form, centre, key.size);
    if (key.outline) {
        QPen pen {QColor::fromRgba(key.pen)};
        pen.setWidthF(key.penSize);
        p.strokePath(path, pen);
    } else {
        p.fillPath(path, QColor::fromRgba(key.fill));
    }
    p.end();
    return *cache.insert(key, std::move(m));
}

} // namespace markora::detail
