// Canvas core: options, modes, coordinates, undo history, loading, selection requests,
// painting, wheel and cursor.
#include "widgets/canvas_p.h"

#include "core/config_value.h"
#include "core/image_pyramid.h"
#include "core/logger.h"

#include <QApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace markora {

namespace detail {

QRectF pointBounds(const Shape& shape)
{
    const QVector<QPointF>& pts = shape.points;
    if (pts.isEmpty())
        return {};
    double left = pts[0].x(), right = left, top = pts[0].y(), bottom = top;
    for (const QPointF& p : pts) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    if (shape.shape_type() == QLatin1String("circle") && pts.size() >= 2) {
        // The disc of the first two points; further points (from other programs' files) are
        // kept inside the box too, although the circle is drawn from the first two alone.
        const QPointF c = pts[0];
        const double r = std::hypot(pts[1].x() - c.x(), pts[1].y() - c.y());
        left = std::min(left, c.x() - r);
        right = std::max(right, c.x() + r);
        top = std::min(top, c.y() - r);
        bottom = std::max(bottom, c.y() + r);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool touches(const QRectF& a, const QRectF& b)
{
    // Plain comparisons: zero-width boxes (a horizontal line, a point) still touch.
    return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom()
        && a.bottom() >= b.top();
}

bool samePoints(const QVector<QPointF>& a, const QVector<QPointF>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].x() != b[i].x() || a[i].y() != b[i].y())
            return false;
    }
    return true;
}

} // namespace detail

namespace {

/// How long a drag rests before its repaints, which look at the moved shapes only, are
/// followed by one that looks at every shape.
constexpr int LAYER_CHECK_MS = 150;

QString jsonText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

CanvasOptions CanvasOptions::fromConfig(const Json& config)
{
    CanvasOptions options;
    if (const auto epsilon = config::number(config::member(config, "epsilon")))
        options.epsilon = *epsilon;
    const Json& canvas = config::member(config, "canvas");
    if (canvas.is_object()) {
        if (canvas.contains("double_click"))
            options.double_click = canvas["double_click"];
        if (const auto backups = config::integer(config::member(canvas, "num_backups")))
            options.num_backups = *backups;
        if (canvas.contains("crosshair"))
            options.crosshair = canvas["crosshair"];
        if (const auto eps = config::number(config::member(canvas, "assist_epsilon")))
            options.assist_epsilon = *eps;
        if (const auto tolerance = config::integer(config::member(canvas, "wand_tolerance")))
            options.wand_tolerance = *tolerance;
    }
    return options;
}

Canvas::Canvas(const Options& options, QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<CanvasPrivate>())
{
    d->epsilon = options.epsilon;
    d->num_backups = std::max(0, options.num_backups);
    d->assistEpsilon = std::max(0.0, options.assist_epsilon);
    d->wandTolerance = std::clamp(options.wand_tolerance, 0, 255);
    if (options.double_click.is_null()) {
        d->double_click.reset();
    } else if (options.double_click.is_string() && options.double_click.get<std::string>() == "close") {
        d->double_click = QStringLiteral("close");
    } else {
        throw std::invalid_argument("Unexpected value for double_click event: "
                                    + jsonText(options.double_click).toStdString());
    }

    for (const QString& type : Shape::SHAPE_TYPES)
        d->_crosshair[type] = false;
    if (options.crosshair.is_object()) {
        for (auto it = options.crosshair.begin(); it != options.crosshair.end(); ++it) {
            if (it.value().is_boolean())
                d->_crosshair[QString::fromStdString(it.key())] = it.value().get<bool>();
        }
    } else if (!options.crosshair.is_null()) {
        LOG_WARNING(QStringLiteral("canvas.crosshair is not a map; no crosshair is drawn"));
    }

    // Lets signal spies and queued connections carry the selection under its signature name.
    qRegisterMetaType<ShapeList>("markora::ShapeList");
    qRegisterMetaType<ShapeList>("ShapeList");
    d->line = std::make_shared<Shape>();
    d->menus = {new QMenu(this), new QMenu(this)};
    d->layerCheck = new QTimer(this);
    d->layerCheck->setSingleShot(true);
    d->layerCheck->setInterval(LAYER_CHECK_MS);
    connect(d->layerCheck, &QTimer::timeout, this, [this] { update(); });
    // Comes from the threads of a background repaint; the layer stops calling it before the
    // canvas goes, and a request still queued then goes with the canvas.
    d->shapeLayer.setNotify([this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); });
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
}

Canvas::~Canvas()
{
    restoreCursor();
}

// ---- Modes ----

bool Canvas::fillDrawing() const
{
    return d->_fill_drawing;
}

void Canvas::setFillDrawing(bool value)
{
    d->_fill_drawing = value;
}

QString Canvas::createMode() const
{
    return d->_createMode;
}

bool Canvas::drawing() const
{
    return d->mode == CREATE;
}

bool Canvas::editing() const
{
    return d->mode == EDIT;
}

void Canvas::setCreateMode(const QString& value)
{
    if (!isCreateMode(value))
        throw std::invalid_argument("Unsupported createMode: " + value.toStdString());
    if (value == d->_createMode)
        return;
    cancelAssist();
    d->_createMode = value;
    // A shape begun in another mode breaks the assumptions of this mode's steps.
    if (d->current)
        dropCurrent();
}

void Canvas::setEditing(bool value)
{
    d->mode = value ? EDIT : CREATE;
    if (value) {
        cancelAssist();
        repaint();
    } else {
        unHighlight();
        deSelectShape();
    }
}

// ---- Shapes and selection ----

const ShapeList& Canvas::shapes() const
{
    return d->shapes;
}

const ShapeList& Canvas::selectedShapes() const
{
    return d->selectedShapes;
}

const ShapeList& Canvas::selectedShapesCopy() const
{
    return d->selectedShapesCopy;
}

void Canvas::installSelection(const ShapeList& shapes_)
{
    for (const ShapePtr& shape : qAsConst(d->selectedShapes))
        shape->selected = false;
    d->selectedShapes = shapes_;
    for (const ShapePtr& shape : shapes_)
        shape->selected = true;
}

// ---- Undo history ----

bool Canvas::isShapeRestorable() const
{
    return d->shapesBackups.size() >= 2;
}

void Canvas::storeShapes()
{
    // Snapshot copies are never edited (an undo installs copies of the shared ones), so a
    // snapshot keeps the previous one's copy of every shape that has not changed since: a store
    // after an edit compares instead of copying. Shapes are matched by position from both
    // ends, which pairs them up across an edit, an insertion or a removal in one place.
    static const ShapeList none;
    const ShapeList& previous = d->shapesBackups.isEmpty() ? none : d->shapesBackups.constLast();
    const int n = d->shapes.size();
    const int m = previous.size();
    int head = 0;
    while (head < n && head < m && d->shapes[head]->identical(*previous[head]))
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head
           && d->shapes[n - 1 - tail]->identical(*previous[m - 1 - tail]))
        ++tail;
    ShapeList snapshot;
    snapshot.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i < head)
            snapshot.append(previous[i]);
        else if (i >= n - tail)
            snapshot.append(previous[m - (n - i)]);
        else
            snapshot.append(d->shapes[i]->copy());
    }
    if (d->shapesBackups.size() > d->num_backups)
        d->shapesBackups = d->shapesBackups.mid(d->shapesBackups.size() - (d->num_backups + 1));
    d->shapesBackups.append(std::move(snapshot));
    if (d->_storeAfterRestore)
        d->_storeAfterRestore = false;
    else
        d->shapesRedo.clear();
}

void Canvas::restoreShape()
{
    if (!isShapeRestorable())
        return;
    d->shapesRedo.append(d->shapesBackups.takeLast());
    // As deep as the undo history: every redo step was an undo step once.
    if (d->shapesRedo.size() > d->num_backups + 1)
        d->shapesRedo.removeFirst();
    installRestored(d->shapesBackups.takeLast());
}

bool Canvas::isShapeRedoable() const
{
    return !d->shapesRedo.isEmpty();
}

void Canvas::redoShape()
{
    if (!isShapeRedoable())
        return;
    // The present state goes back to the undo history under the redone one, which the caller's
    // loadShapes stores on top, so an undo right after brings the present state back.
    installRestored(d->shapesRedo.takeLast());
}

void Canvas::installRestored(ShapeList shapes_)
{
    // The stored copies become the live shapes, which are edited in place: the snapshots that
    // share one of them (unchanged between them) get a copy of their own.
    std::unordered_map<const Shape*, ShapePtr> kept;
    for (const ShapePtr& shape : qAsConst(shapes_)) {
        if (shape.use_count() > 1)
            kept.emplace(shape.get(), nullptr);
    }
    if (!kept.empty()) {
        for (QList<ShapeList>* history : {&d->shapesBackups, &d->shapesRedo}) {
            for (ShapeList& snapshot : *history) {
                for (int i = 0; i < snapshot.size(); ++i) {
                    const auto found = kept.find(snapshot.at(i).get());
                    if (found == kept.end())
                        continue;
                    if (!found->second)
                        found->second = found->first->copy();
                    snapshot[i] = found->second;
                }
            }
        }
    }
    d->shapes = std::move(shapes_);
    d->selectedShapes.clear();
    for (const ShapePtr& shape : d->shapes)
        shape->selected = false;
    d->_storeAfterRestore = true;
    update();
}

// ---- Visibility ----

bool Canvas::isVisible(const ShapePtr& shape) const
{
    return d->hidden.empty() || d->hidden.find(shape.get()) == d->hidden.end();
}

void Canvas::setShapeVisible(const ShapePtr& shape, bool value)
{
    if (value) {
        if (d->hidden.erase(shape.get()) == 0)
            return; // already visible: nothing to repaint
    } else {
        d->hidden[shape.get()] = shape;
    }
    update();
}

// ---- Loading ----

void Canvas::loadPixmap(const QPixmap& pixmap_, bool clear_shapes)
{
    // A null pixmap is the empty image: held, but nothing to paint.
    loadImage(pixmap_.isNull() ? nullptr : std::make_shared<MemoryPyramid>(pixmap_.toImage()), clear_shapes);
}

void Canvas::loadPreview(const QImage& preview, QSize fullSize, bool clear_shapes)
{
    d->dropImage();
    d->preview = preview;
    d->imageSize = fullSize;
    d->_noImage = false;
    if (clear_shapes) {
        d->shapes = ShapeList();
        if (!d->selectedShapes.isEmpty())
            deSelectShape();
    }
    update();
}

void Canvas::loadImage(std::shared_ptr<const ImagePyramid> pyramid, bool clear_shapes)
{
    d->dropImage();
    if (pyramid) {
        d->imageSize = pyramid->size();
        d->pyramid = std::move(pyramid);
    }
    d->_noImage = false;
    if (clear_shapes) {
        cancelAssist();
        d->shapes = ShapeList();
        if (!d->selectedShapes.isEmpty())
            deSelectShape();
    }
    update();
}

void Canvas::loadShapes(const ShapeList& shapes_, bool replace)
{
    if (replace)
        d->shapes = shapes_;
    else
        d->shapes.append(shapes_);
    storeShapes();
    d->current.reset();
    d->hShape.reset();
    d->hVertex.reset();
    d->hEdge.reset();
    update();
}

void Canvas::setImageFilter(ImageFilter filter)
{
    d->imageFilter = std::move(filter);
    d->shownTiles.clear();
    ++d->imageGeneration;
    update();
}

void CanvasPrivate::dropImage()
{
    pyramid.reset();
    preview = QImage();
    imageSize = QSize();
    // An adjustment belongs to the image it was made for.
    imageFilter = nullptr;
    shownTiles.clear();
    ++imageGeneration;
}

void Canvas::resetState()
{
    cancelAssist();
    restoreCursor();
    d->dropImage();
    d->_noImage = true;
    d->shapesBackups.clear();
    d->shapesRedo.clear();
    d->_storeAfterRestore = false;
    update();
}

bool Canvas::hasImage() const
{
    return !d->_noImage;
}

QSize Canvas::imageSize() const
{
    return d->imageSize;
}

// ---- Scale ----

double Canvas::scale() const
{
    return d->scale;
}

void Canvas::setScale(double value)
{
    d->scale = value;
}

// ---- Coordinates ----

QPointF Canvas::offsetToCenter() const
{
    const double s = d->scale;
    const double w = d->imageSize.width() * s;
    const double h = d->imageSize.height() * s;
    const double areaW = width();
    const double areaH = height();
    const double x = areaW > w ? (areaW - w) / (2 * s) : 0.0;
    const double y = areaH > h ? (areaH - h) / (2 * s) : 0.0;
    return {x, y};
}

QPointF Canvas::transformPos(const QPointF& point) const
{
    return point / d->scale - offsetToCenter();
}

bool Canvas::outOfPixmap(const QPointF& point) const
{
    if (d->_noImage || d->imageSize.isEmpty())
        return true;
    const double w = d->imageSize.width();
    const double h = d->imageSize.height();
    // Written as a negation so that NaN counts as outside.
    return !(0 <= point.x() && point.x() <= w - 1 && 0 <= point.y() && point.y() <= h - 1);
}

// ---- Highlight ----

void Canvas::unHighlight()
{
    if (d->hShape) {
        d->hShape->highlightClear();
        update();
    }
    d->prevhShape = d->hShape;
    d->prevhVertex = d->hVertex;
    d->prevhEdge = d->hEdge;
    d->hShape.reset();
    d->hVertex.reset();
    d->hEdge.reset();
}

bool Canvas::selectedVertex() const
{
    return d->hVertex.has_value();
}

bool Canvas::selectedEdge() const
{
    return d->hEdge.has_value();
}

// ---- Cursor ----

void Canvas::overrideCursor(Qt::CursorShape cursor)
{
    restoreCursor();
    d->_cursor = cursor;
    QApplication::setOverrideCursor(QCursor(cursor));
    d->_cursorOverridden = true;
}

void Canvas::restoreCursor()
{
    // Only our own override is popped: another one on Qt's stack is not ours to remove.
    if (!d->_cursorOverridden)
        return;
    QApplication::restoreOverrideCursor();
    d->_cursorOverridden = false;
}

void Canvas::enterEvent(QEvent*)
{
    overrideCursor(d->_cursor);
}

void Canvas::leaveEvent(QEvent*)
{
    unHighlight();
    restoreCursor();
}

void Canvas::focusOutEvent(QFocusEvent* event)
{
    restoreCursor();
    QWidget::focusOutEvent(event);
}

// ---- Selection requests ----

void Canvas::selectShapes(const ShapeList& shapes_)
{
    setHiding();
    emit selectionChanged(shapes_);
    update();
}

void Canvas::deSelectShape()
{
    if (d->selectedShapes.isEmpty())
        return;
    setHiding(false);
    emit selectionChanged(ShapeList());
    d->hShapeIsSelected = false;
    update();
}

void Canvas::setHiding(bool enable)
{
    d->_hideBackround = enable ? d->hideBackround : false;
}

void Canvas::hideBackroundShapes(bool value)
{
    d->hideBackround = value;
    if (!d->selectedShapes.isEmpty()) {
        setHiding(true);
        update();
    }
}

// ---- Context menus ----

void Canvas::setContextMenus(QMenu* edit, QMenu* copyMove)
{
    d->menus = {edit, copyMove};
}

// ---- Size ----

QSize Canvas::sizeHint() const
{
    return minimumSizeHint();
}

QSize Canvas::minimumSizeHint() const
{
    if (!d->imageSize.isEmpty())
        return d->imageSize * d->scale;
    return QWidget::minimumSizeHint();
}

// ---- Painting ----

namespace {

/// Screen pixels that pens and vertex marks reach beyond a shape's points, per point size and
/// beyond it: the view is widened by this much so that shapes just outside still paint their edge.
constexpr double MARK_REACH_PER_POINT_SIZE = 4;
constexpr double MARK_REACH_EXTRA = 4;
constexpr QRgb CROSSHAIR_COLOR = qRgb(0, 0, 0);
/// The rubber band's inside: a tint that leaves the shapes under it readable.
constexpr int BAND_FILL_ALPHA = 40;

} // namespace

void Canvas::paintEvent(QPaintEvent* event)
{
    if (d->_noImage || d->imageSize.isEmpty()) {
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
    const QRectF view(exposed.left() / s - offset.x(), exposed.top() / s - offset.y(),
                      exposed.width() / s, exposed.height() / s);

    paintImage(p, exposed, view, offset);
    paintCrosshair(p);
    paintShapes(p, exposed, view, offset);
    paintDrawingPreview(p);
    paintAssist(p);
    p.end();
}

QImage CanvasPrivate::shownTile(const TileIndex& tile)
{
    const quint64 key = (quint64(tile.level) << 56) | (quint64(tile.row) << 28) | quint64(tile.column);
    if (const QImage* cached = shownTiles.object(key))
        return *cached;
    QImage pixels = pyramid->tile(tile);
    if (imageFilter)
        pixels = imageFilter(pixels);
    // The formats QPainter draws without converting on every paint.
    if (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32_Premultiplied)
        pixels = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
    const int kib = std::max(1, static_cast<int>(pixels.sizeInBytes() / 1024));
    shownTiles.insert(key, new QImage(pixels), kib);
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
    for (const TileIndex& tile : pyramid.tilesInView(pyramid.levelForScale(s), view)) {
        const QImage pixels = d->shownTile(tile);
        const QRect target = onScreen(pyramid.tileRect(tile));
        if (target.isEmpty())
            continue;
        p.drawImage(target, pixels);
        ++d->paintedTiles;
    }
    p.restore();
}

void Canvas::paintCrosshair(QPainter& p)
{
    const QPointF cross = d->prevMovePoint;
    if (!drawing() || !d->_crosshair[d->_createMode] || !detail::isSet(cross) || outOfPixmap(cross))
        return;
    p.setPen(QPen(QColor(CROSSHAIR_COLOR), 1));
    const int x = static_cast<int>(cross.x());
    const int y = static_cast<int>(cross.y());
    p.drawLine(QPoint(0, y), QPoint(width() - 1, y));
    p.drawLine(QPoint(x, 0), QPoint(x, height() - 1));
}

void Canvas::paintShapes(QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset)
{
    const double s = d->scale;
    Shape::defaults.scale = s;

    // The layer keeps all that shows of the widget, so that a scroll paints only what it reveals.
    const QRect area = visibleRegion().boundingRect().united(exposed);
    const std::vector<Shape*> moved = std::exchange(d->movedByDrag, {});
    if (!moved.empty() && d->shapes.isSharedWith(d->layerShapes)) {
        for (Shape* shape : moved)
            shape->fill = shape->selected || shape == d->hShape.get();
        if (d->shapeLayer.paintChanged(p, moved, exposed, area, s, offset)) {
            d->layerCheck->start();
            paintOverShapes(p);
            return;
        }
    }
    d->layerCheck->stop();
    if (d->shapeLayer.showBackground(p, exposed, area, s, offset)) {
        paintOverShapes(p);
        return;
    }
    d->layerShapes = d->shapes;
    const QRectF shown(area.left() / s - offset.x(), area.top() / s - offset.y(), area.width() / s,
                       area.height() / s);
    const double margin =
        (Shape::defaults.point_size * MARK_REACH_PER_POINT_SIZE + MARK_REACH_EXTRA) / s + 1;
    const QRectF paintArea = shown.united(view).adjusted(-margin, -margin, margin, margin);
    const std::vector<int> inView = d->syncedIndex().query(paintArea);
    std::vector<Shape*> toPaint;
    toPaint.reserve(inView.size());
    for (const int i : inView) {
        const ShapePtr& shape = d->shapes.at(i);
        if ((shape->selected || !d->_hideBackround) && isVisible(shape)) {
            // Bounds the canvas was not told of (points written directly) may put the shape
            // elsewhere: it is painted all the same, where it is, and clipped away if outside.
            shape->fill = shape->selected || shape == d->hShape;
            toPaint.push_back(shape.get());
        }
    }
    if (!d->shapeLayer.paint(p, toPaint, exposed, area, s, offset)) {
        // The rest of a sliced full repaint comes with the next paint, after pending input.
        QTimer::singleShot(0, this, [this] { update(); });
    }
    paintOverShapes(p);
}

void Canvas::paintOverShapes(QPainter& p)
{
    if (d->band) {
        p.save();
        QPen pen(Shape::defaults.select_line_color.isValid() ? Shape::defaults.select_line_color
                                                              : QColor(Qt::white));
        pen.setCosmetic(true);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        QColor inside = pen.color();
        inside.setAlpha(BAND_FILL_ALPHA);
        p.setBrush(inside);
        p.drawRect(d->band->normalized());
        p.restore();
    }

    if (d->current) {
        d->current->paint(p);
        d->line->paint(p);
    }
    for (const ShapePtr& copy : qAsConst(d->selectedShapesCopy))
        copy->paint(p);
}

void Canvas::paintDrawingPreview(QPainter& p)
{
    const ShapePtr& current = d->current;
    if (!fillDrawing() || d->_createMode != QLatin1String("polygon") || !current || current->size() < 2)
        return;
    ShapePtr preview = current->copy();
    if (d->line->size() >= 2)
        preview->addPoint((*d->line)[1]);
    preview->fill = true;
    preview->paint(p);
}

// ---- Wheel ----

void Canvas::wheelEvent(QWheelEvent* event)
{
    if (drawing() && assistWheel(event))
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QPoint delta = event->angleDelta();
    if (mods == Qt::ControlModifier) {
        emit zoomRequest(delta.y(), event->position().toPoint());
    } else {
        emit scrollRequest(delta.x(), Qt::Horizontal);
        emit scrollRequest(delta.y(), Qt::Vertical);
    }
    event->accept();
}

// ---- Event dispatch ----

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = transformPos(event->localPos());
    if (d->_noImage)
        return;
    d->prevMovePoint = pos;
    restoreCursor();
    if (drawing() && assistMouseMove(event, pos))
        return;
    if (drawing())
        drawingMouseMove(pos);
    else
        editMouseMove(event, pos);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = transformPos(event->localPos());
    if (d->_noImage)
        return;
    if (drawing() && assistMousePress(event, pos))
        return;
    if (drawing())
        drawingMousePress(event, pos);
    else
        editMousePress(event, pos);
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (drawing() && assistKeyPress(event)) {
        // Taken by an assisted mode.
    } else if (drawing()) {
        drawingKeyPress(event);
    } else {
        editKeyPress(event);
    }
    event->accept();
}

void Canvas::keyReleaseEvent(QKeyEvent* event)
{
    if (drawing())
        drawingKeyRelease(event);
    else
        editKeyRelease(event);
    event->accept();
}

} // namespace markora
