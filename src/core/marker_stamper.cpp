/*
 * Draws cached marker images at whole device pixels, picking the one rendered for the matching
 * sub-pixel phase. The constructor tests the painter once and sets the scale only if every
 * condition holds, so a scale of zero means unusable. place() splits a world point into pixel and
 * phase, and stamp() draws it between begin() and end(). The transforms are copied at
 * construction, so a later change to the painter's transform goes unnoticed.
 */
#include "core/marker_stamper.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace markora::detail {

namespace {

/// floor(v / MARKER_PHASES) for a whole number of phases.
qint64 wholePixels(qint64 phases)
{
    // Integer division cuts towards zero, so negatives are rounded away from it first: -1 phase
    // lies in pixel -1, not 0, which keeps the remaining phase from going negative.
    return phases >= 0 ? phases / MARKER_PHASES : -((-phases + MARKER_PHASES - 1) / MARKER_PHASES);
}

} // namespace

MarkerStamper::MarkerStamper(QPainter& painter)
    : _painter(painter)
    , _world(painter.transform())
    , _device(painter.deviceTransform())
{
    // The device transform holds the world transform plus any redirection offset or pixel ratio.
    const double s = _device.m11();
    if (!painter.testRenderHint(QPainter::Antialiasing) || _device.type() > QTransform::TxScale || s <= 0
        || _device.m22() != s || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return;
    // With the world transform lifted for a moment, only the painter's own device offset is left
    // to read.
    painter.setTransform(QTransform());
    const QTransform base = painter.deviceTransform();
    painter.setTransform(_world);
    if (base.type() > QTransform::TxTranslate || base.dx() != std::floor(base.dx())
        || base.dy() != std::floor(base.dy()))
        return;
    _base = QPointF(base.dx(), base.dy());
    _scale = s;
}

bool MarkerStamper::place(const QPointF& world, Placement& at) const
{
    // The painter adds the base offset again when it draws untransformed, so it is taken out here.
    const QPointF p = _device.map(world) - _base;
    const double qx = std::floor(p.x() * MARKER_PHASES + 0.5);
    const double qy = std::floor(p.y() * MARKER_PHASES + 0.5);
    // Written as a negated test so that NaN fails too, before the casts to integers.
    if (!(std::abs(qx) < 1e9 && std::abs(qy) < 1e9))
        return false;
    const qint64 ix = static_cast<qint64>(qx);
    const qint64 iy = static_cast<qint64>(qy);
    const qint64 wx = wholePixels(ix);
    const qint64 wy = wholePixels(iy);
    at.whole = QPoint(int(wx), int(wy));
    at.phase = QPoint(int(ix - wx * MARKER_PHASES), int(iy - wy * MARKER_PHASES));
    return true;
}

void MarkerStamper::begin()
{
    _painter.setTransform(QTransform());
}

void MarkerStamper::end()
{
    _painter.setTransform(_world);
}

void MarkerStamper::stamp(const Placement& at, MarkerKey key)
{
    key.phaseX = at.phase.x();
    key.phaseY = at.phase.y();
    const Marker& m = marker(key);
    _painter.drawImage(at.whole - m.origin, m.image);
}

} // namespace markora::detail
