// Painting the canvas: the image tiles in view, the crosshair, the shapes through the shape
// layer, and the tools' overlays on top.
#include "widgets/canvas/canvas_p.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace markora {

namespace {

/// Screen pixels that pens and vertex marks reach beyond a shape's points, per point size and
/// beyond it: the view is widened by this much so that shapes just outside still paint their edge.
constexpr double MARK_REACH_PER_POINT_SIZE = 4;
constexpr double MARK_REACH_EXTRA = 4;
constexpr QRgb CROSSHAIR_COLOR = qRgb(0, 0, 0);
/// Level pixels made beyond the view on each side, for the smooth scaling's neighbours and the
/// rounding of the view's edges.
constexpr int PART_MARGIN = 2;

/// The part of `tile` that `view` (in full-image pixels) shows, in the tile's own pixels.
QRect partInView(const ImagePyramid& pyramid, const TileIndex& tile, const QRectF& view)
{
    const double factor = static_cast<double>(qint64(1) << tile.level);
    const QRect pixels = pyramid.tilePixels(tile);
    const QRect shown(
        QPoint(int(std::floor(view.left() / factor)) - PART_MARGIN, int(std::floor(view.top() / factor)) - PART_MARGIN),
        QPoint(
            int(std::ceil(view.right() / factor)) + PART_MARGIN, int(std::ceil(view.bottom() / factor)) + PART_MARGIN));
    return shown.intersected(pixels).translated(-pixels.topLeft());
}

} // namespace

void Canvas::paintEvent(QPaintEvent* event)
{
    if (d->noImage || d->imageSize.isEmpty()) {
        QWidget::paintEvent(event);
        return;
    }

    QPainter p(this);
    detail::setPaintHints(p);

    const double s = d->scale;
    const QPointF offset = offsetToCenter();
    p.scale(s, s);
    p.translate(offset);

    // The exposed rectangle in image coordinates: only what intersects it is drawn.
    const QRect exposed = event->rect();
    const QRectF view(
        exposed.left() / s - offset.x(), exposed.top() / s - offset.y(), exposed.width() / s, exposed.height() / s);

    paintImage(p, exposed, view, offset);
    paintCrosshair(p);
    // The configured style at this paint's scale, handed to every painter.
    Shape::Defaults style = Shape::defaults;
    style.scale = s;
    paintShapes(p, exposed, view, offset, style);
    paintOverShapes(p, style);
    p.end();
}

QImage CanvasPrivate::shownTile(const TileIndex& tile)
{
    return shownPart(tile, QRect(QPoint(0, 0), pyramid->tilePixels(tile).size()));
}

QImage CanvasPrivate::shownPart(const TileIndex& tile, const QRect& area)
{
    detail::ShownTile* shown = shownTiles.object(tile.key());
    if (shown && shown->made.contains(area))
        return shown->pixels;
    const QSize size = pyramid->tilePixels(tile).size();
    // A filter works on whole tiles; a tile held whole costs nothing more to show whole.
    if (imageFilter || !pyramid->composesParts())
        return keepShown(tile, pyramid->tile(tile));
    if (!shown || shown->pixels.size() != size || shown->pixels.format() != QImage::Format_RGB32) {
        QImage pixels(size, QImage::Format_RGB32);
        if (pixels.isNull())
            return QImage();
        shown = new detail::ShownTile {pixels, QRect()};
        if (!shownTiles.insert(tile.key(), shown, std::max(1, static_cast<int>(pixels.sizeInBytes() / 1024))))
            return keepShown(tile, pyramid->tile(tile));
    }
    const QRect wanted = area.intersected(QRect(QPoint(0, 0), size));
    const QRect made = shown->made.isEmpty() ? wanted : shown->made.united(wanted);
    for (const QRect& missing : QRegion(made).subtracted(QRegion(shown->made)))
        pyramid->composeTilePart(tile, missing, shown->pixels);
    shown->made = made;
    return shown->pixels;
}

QImage CanvasPrivate::tileAtHand(const TileIndex& tile, const QRect& area, QVector<TileIndex>& asked)
{
    if (const detail::ShownTile* cached = shownTiles.object(tile.key()); cached && cached->made.contains(area))
        return cached->pixels;
    // The smallest level is one tile, read at once: it stands in for every missing tile. A tile
    // a slow pyramid holds already (samples shown under new settings) is made at once too.
    if (!pyramid->slowTiles() || tile.level == pyramid->levelCount() - 1 || pyramid->tileHeld(tile))
        return shownPart(tile, area);
    asked.append(tile);
    return QImage();
}

QImage CanvasPrivate::keepShown(const TileIndex& tile, QImage pixels)
{
    if (imageFilter)
        pixels = imageFilter(pixels);
    // The formats QPainter draws without converting on every paint.
    if (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32_Premultiplied)
        pixels = pixels.convertToFormat(
            pixels.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int kib = std::max(1, static_cast<int>(pixels.sizeInBytes() / 1024));
    shownTiles.insert(tile.key(), new detail::ShownTile {pixels, pixels.rect()}, kib);
    return pixels;
}

void Canvas::paintImage(QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset)
{
    const double s = d->scale;
    d->paintedTiles = 0;
    // Drawn in device pixels, each tile's edges rounded the same way on both sides of a seam,
    // so that neighbouring tiles neither overlap nor leave a gap at any scale.
    const auto onScreen = [s, offset](const QRectF& area) {
        const QPointF topLeft = (area.topLeft() + offset) * s;
        const QPointF bottomRight = (area.bottomRight() + offset) * s;
        return QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
            QPoint(qRound(bottomRight.x()) - 1, qRound(bottomRight.y()) - 1));
    };
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Enlarged beyond one image pixel per screen pixel, pixels stay sharp squares to annotate by.
    p.setRenderHint(QPainter::SmoothPixmapTransform, s < 1.0);
    p.setClipRect(exposed);
    if (!d->pyramid) {
        if (!d->preview.isNull())
            p.drawImage(onScreen(QRectF(QPointF(0, 0), QSizeF(d->imageSize))), d->preview);
        p.restore();
        return;
    }
    const ImagePyramid& pyramid = *d->pyramid;
    QVector<TileIndex> asked;
    QVector<std::pair<QRect, QImage>> atHand;
    const int level = pyramid.levelForScale(s);
    for (const TileIndex& tile : pyramid.tilesInView(level, view)) {
        const QRect target = onScreen(pyramid.tileRect(tile));
        if (target.isEmpty())
            continue;
        if (QImage pixels = d->tileAtHand(tile, partInView(pyramid, tile, view), asked); !pixels.isNull())
            atHand.append({target, std::move(pixels)});
    }
    if (!asked.isEmpty()) {
        // Until they arrive, the missing tiles show the smallest level stretched.
        const TileIndex whole {pyramid.levelCount() - 1, 0, 0};
        p.drawImage(onScreen(pyramid.tileRect(whole)), d->shownTile(whole));
    }
    d->tileFetcher->want(d->pyramid, d->imageGeneration, asked);
    for (const auto& [target, pixels] : atHand) {
        p.drawImage(target, pixels);
        ++d->paintedTiles;
    }
    p.restore();
}

void Canvas::paintCrosshair(QPainter& p)
{
    const QPointF cross = d->prevMovePoint;
    if (!drawing() || !d->crosshair[d->createMode] || !detail::isSet(cross) || outOfPixmap(cross))
        return;
    // Drawn in screen pixels, through the middle of the image pixel under the pointer: the
    // lines span the image from edge to edge, one crisp screen pixel thick at any zoom.
    const double s = d->scale;
    const QPointF offset = offsetToCenter();
    const QRectF image((QPointF() + offset) * s, QSizeF(d->imageSize) * s);
    const QPointF middle = (QPointF(std::floor(cross.x()) + 0.5, std::floor(cross.y()) + 0.5) + offset) * s;
    const double x = std::floor(middle.x()) + 0.5;
    const double y = std::floor(middle.y()) + 0.5;
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(CROSSHAIR_COLOR), 1));
    p.drawLine(QPointF(image.left(), y), QPointF(image.right() - 1, y));
    p.drawLine(QPointF(x, image.top()), QPointF(x, image.bottom() - 1));
    p.restore();
}

void Canvas::paintShapes(
    QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset, const Shape::Defaults& style)
{
    const double s = d->scale;

    // The layer keeps all that shows of the widget, so that a scroll paints only what it reveals.
    const QRect area = visibleRegion().boundingRect().united(exposed);
    if (paintChangedShapes(p, exposed, area, style, offset))
        return;
    d->layerCheck->stop();
    if (d->shapeLayer.showBackground(p, exposed, area, style, offset))
        return;
    d->layerShapes = d->shapes;
    const QRectF shown(area.left() / s - offset.x(), area.top() / s - offset.y(), area.width() / s, area.height() / s);
    const double margin = (Shape::defaults.point_size * MARK_REACH_PER_POINT_SIZE + MARK_REACH_EXTRA) / s + 1;
    const QRectF paintArea = shown.united(view).adjusted(-margin, -margin, margin, margin);
    const std::vector<int> inView = d->syncedIndex().query(paintArea);
    std::vector<Shape*> toPaint;
    std::vector<int> order;
    toPaint.reserve(inView.size());
    order.reserve(inView.size());
    for (size_t k = 0; k < inView.size(); ++k) {
        if (k + detail::PAINT_PREFETCH_AHEAD < inView.size())
            detail::prefetchForPaint(d->shapes.at(inView[k + detail::PAINT_PREFETCH_AHEAD]).get());
        const int i = inView[k];
        const ShapePtr& shape = d->shapes.at(i);
        if (isVisible(shape)) {
            // Bounds the canvas was not told of (points written directly) may put the shape
            // elsewhere: it is painted all the same, where it is, and clipped away if outside.
            shape->fill = shape->selected || shape == d->hover.shape;
            toPaint.push_back(shape.get());
            order.push_back(i);
        }
    }
    if (!d->shapeLayer.paint(p, toPaint, exposed, area, style, offset, order)) {
        // The rest of a sliced full repaint comes with the next paint, after pending input.
        QTimer::singleShot(0, this, [this] { update(); });
    }
}

bool Canvas::paintChangedShapes(
    QPainter& p, const QRect& exposed, const QRect& area, const Shape::Defaults& style, const QPointF& offset)
{
    std::vector<Shape*> changed = std::exchange(d->movedByDrag, {});
    const bool many = std::exchange(d->lookChangedMany, false);
    for (Shape* shape : std::exchange(d->lookChanged, {}))
        changed.push_back(shape);
    const Shape* hovered = d->hover.shape.get();
    const Shape* painted = std::exchange(d->layerHover, hovered);
    if (painted != hovered) {
        for (const Shape* shape : {painted, hovered})
            if (shape)
                changed.push_back(const_cast<Shape*>(shape));
    }
    if (many || changed.empty() || !d->shapes.isSharedWith(d->layerShapes))
        return false;
    // Painted since the list was last looked at in full, so the shapes the entries name are
    // alive: those of the list.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::vector<int> order;
    order.reserve(changed.size());
    detail::ShapeIndex& index = d->syncedIndex();
    for (Shape* shape : changed) {
        const std::optional<int> at = index.positionOf(shape);
        if (!at)
            return false;
        order.push_back(*at);
    }
    // The entries are found by place, in ascending order.
    std::vector<size_t> byPlace(changed.size());
    std::iota(byPlace.begin(), byPlace.end(), size_t(0));
    std::sort(byPlace.begin(), byPlace.end(), [&order](size_t a, size_t b) { return order[a] < order[b]; });
    std::vector<Shape*> shapes;
    std::vector<int> places;
    for (const size_t k : byPlace) {
        Shape* shape = changed[k];
        if (!isVisible(d->shapes.at(order[k])))
            return false;
        shape->fill = shape->selected || shape == hovered;
        shapes.push_back(shape);
        places.push_back(order[k]);
    }
    if (!d->shapeLayer.paintChanged(p, shapes, exposed, area, style, offset, places))
        return false;
    d->layerCheck->start();
    return true;
}

void Canvas::paintOverShapes(QPainter& p, const Shape::Defaults& style)
{
    // The shape in progress shows in edit mode too, as it did before the mode changed.
    d->editTool->paintOverlay(p, style);
    d->createTool().paintOverlay(p, style);
}

} // namespace markora
