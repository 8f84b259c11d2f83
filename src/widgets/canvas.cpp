// Canvas core: options, modes, coordinates, undo history, loading, selection requests,
// painting, wheel and cursor.
#include "widgets/canvas.h"

#include "core/logger.h"

#include <QApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace markora {

namespace detail {

QRectF pointBounds(const Shape& shape)
{
    const QVector<QPointF>& pts = shape.points;
    if (pts.isEmpty())
        return {};
    if (shape.shape_type() == QLatin1String("circle") && pts.size() == 2) {
        const QPointF c = pts[0];
        const double r = std::hypot(pts[1].x() - c.x(), pts[1].y() - c.y());
        return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
    }
    double left = pts[0].x(), right = left, top = pts[0].y(), bottom = top;
    for (const QPointF& p : pts) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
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
    if (!config.is_object())
        return options;
    if (config.contains("epsilon") && config["epsilon"].is_number())
        options.epsilon = config["epsilon"].get<double>();
    if (config.contains("canvas") && config["canvas"].is_object()) {
        const Json& canvas = config["canvas"];
        if (canvas.contains("double_click"))
            options.double_click = canvas["double_click"];
        if (canvas.contains("num_backups") && canvas["num_backups"].is_number_integer())
            options.num_backups = canvas["num_backups"].get<int>();
        if (canvas.contains("crosshair"))
            options.crosshair = canvas["crosshair"];
    }
    return options;
}

Canvas::Canvas(const Options& options, QWidget* parent)
    : QWidget(parent)
    , epsilon(options.epsilon)
    , num_backups(std::max(0, options.num_backups))
{
    if (options.double_click.is_null()) {
        double_click.reset();
    } else if (options.double_click.is_string() && options.double_click.get<std::string>() == "close") {
        double_click = QStringLiteral("close");
    } else {
        throw std::invalid_argument("Unexpected value for double_click event: "
                                    + jsonText(options.double_click).toStdString());
    }

    for (const QString& type : Shape::SHAPE_TYPES)
        _crosshair[type] = false;
    if (options.crosshair.is_object()) {
        for (auto it = options.crosshair.begin(); it != options.crosshair.end(); ++it) {
            if (it.value().is_boolean())
                _crosshair[QString::fromStdString(it.key())] = it.value().get<bool>();
        }
    } else if (!options.crosshair.is_null()) {
        LOG_WARNING(QStringLiteral("canvas.crosshair is not a map; no crosshair is drawn"));
    }

    // Lets signal spies and queued connections carry the selection under its signature name.
    qRegisterMetaType<ShapeList>("markora::ShapeList");
    qRegisterMetaType<ShapeList>("ShapeList");
    line = std::make_shared<Shape>();
    menus = {new QMenu(this), new QMenu(this)};
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
}

Canvas::~Canvas()
{
    restoreCursor();
}

// ---- Modes ----

void Canvas::setCreateMode(const QString& value)
{
    if (!Shape::SHAPE_TYPES.contains(value))
        throw std::invalid_argument("Unsupported createMode: " + value.toStdString());
    if (value == _createMode)
        return;
    _createMode = value;
    // A shape begun in another mode breaks the assumptions of this mode's steps.
    if (current)
        dropCurrent();
}

void Canvas::setEditing(bool value)
{
    mode = value ? EDIT : CREATE;
    if (value) {
        repaint();
    } else {
        unHighlight();
        deSelectShape();
    }
}

// ---- Undo history ----

void Canvas::storeShapes()
{
    ShapeList snapshot;
    snapshot.reserve(shapes.size());
    for (const ShapePtr& shape : shapes)
        snapshot.append(shape->copy());
    if (shapesBackups.size() > num_backups)
        shapesBackups = shapesBackups.mid(shapesBackups.size() - (num_backups + 1));
    shapesBackups.append(std::move(snapshot));
}

void Canvas::restoreShape()
{
    if (!isShapeRestorable())
        return;
    shapesBackups.removeLast();
    shapes = shapesBackups.takeLast();
    selectedShapes.clear();
    for (const ShapePtr& shape : shapes)
        shape->selected = false;
    update();
}

// ---- Visibility ----

bool Canvas::isVisible(const ShapePtr& shape) const
{
    const auto it = visible.find(shape);
    return it == visible.end() || it->second;
}

void Canvas::setShapeVisible(const ShapePtr& shape, bool value)
{
    visible[shape] = value;
    update();
}

// ---- Loading ----

void Canvas::loadPixmap(const QPixmap& pixmap_, bool clear_shapes)
{
    pixmap = pixmap_;
    _noImage = false;
    if (clear_shapes) {
        shapes = ShapeList();
        if (!selectedShapes.isEmpty())
            deSelectShape();
    }
    update();
}

void Canvas::loadShapes(const ShapeList& shapes_, bool replace)
{
    if (replace)
        shapes = shapes_;
    else
        shapes.append(shapes_);
    storeShapes();
    current.reset();
    hShape.reset();
    hVertex.reset();
    hEdge.reset();
    update();
}

void Canvas::resetState()
{
    restoreCursor();
    pixmap = QPixmap();
    _scaledPixmap = QPixmap();
    _noImage = true;
    shapesBackups.clear();
    update();
}

// ---- Coordinates ----

QPointF Canvas::offsetToCenter() const
{
    const double s = scale;
    const double w = pixmap.width() * s;
    const double h = pixmap.height() * s;
    const double areaW = width();
    const double areaH = height();
    const double x = areaW > w ? (areaW - w) / (2 * s) : 0.0;
    const double y = areaH > h ? (areaH - h) / (2 * s) : 0.0;
    return {x, y};
}

QPointF Canvas::transformPos(const QPointF& point) const
{
    return point / scale - offsetToCenter();
}

bool Canvas::outOfPixmap(const QPointF& point) const
{
    if (_noImage || pixmap.isNull())
        return true;
    const double w = pixmap.width();
    const double h = pixmap.height();
    // Written as a negation so that NaN counts as outside.
    return !(0 <= point.x() && point.x() <= w - 1 && 0 <= point.y() && point.y() <= h - 1);
}

// ---- Highlight ----

void Canvas::unHighlight()
{
    if (hShape) {
        hShape->highlightClear();
        update();
    }
    prevhShape = hShape;
    prevhVertex = hVertex;
    prevhEdge = hEdge;
    hShape.reset();
    hVertex.reset();
    hEdge.reset();
}

// ---- Cursor ----

void Canvas::overrideCursor(Qt::CursorShape cursor)
{
    restoreCursor();
    _cursor = cursor;
    QApplication::setOverrideCursor(QCursor(cursor));
    _cursorOverridden = true;
}

void Canvas::restoreCursor()
{
    // Only our own override is popped: another one on Qt's stack is not ours to remove.
    if (!_cursorOverridden)
        return;
    QApplication::restoreOverrideCursor();
    _cursorOverridden = false;
}

void Canvas::enterEvent(QEvent*)
{
    overrideCursor(_cursor);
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
    if (selectedShapes.isEmpty())
        return;
    setHiding(false);
    emit selectionChanged(ShapeList());
    hShapeIsSelected = false;
    update();
}

void Canvas::setHiding(bool enable)
{
    _hideBackround = enable ? hideBackround : false;
}

void Canvas::hideBackroundShapes(bool value)
{
    hideBackround = value;
    if (!selectedShapes.isEmpty()) {
        setHiding(true);
        update();
    }
}

// ---- Size ----

QSize Canvas::sizeHint() const
{
    return minimumSizeHint();
}

QSize Canvas::minimumSizeHint() const
{
    if (!pixmap.isNull())
        return pixmap.size() * scale;
    return QWidget::minimumSizeHint();
}

// ---- Painting ----

void Canvas::paintEvent(QPaintEvent* event)
{
    if (_noImage || pixmap.isNull()) {
        QWidget::paintEvent(event);
        return;
    }

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    p.setRenderHint(QPainter::HighQualityAntialiasing);
    QT_WARNING_POP
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QPointF offset = offsetToCenter();
    p.scale(scale, scale);
    p.translate(offset);

    // The exposed rectangle in image coordinates: only what intersects it is drawn.
    const QRect exposed = event->rect();
    const QRectF view(exposed.left() / scale - offset.x(), exposed.top() / scale - offset.y(),
                      exposed.width() / scale, exposed.height() / scale);

    const QSize shrunk = (QSizeF(pixmap.size()) * scale).toSize();
    if (scale < 1.0 && !shrunk.isEmpty()) {
        if (_scaledKey != pixmap.cacheKey() || _scaledScale != scale) {
            _scaledPixmap = pixmap.scaled(shrunk, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            _scaledKey = pixmap.cacheKey();
            _scaledScale = scale;
        }
        const QPoint topLeft = (offset * scale).toPoint();
        const QRect target = QRect(topLeft, shrunk).intersected(exposed);
        p.save();
        p.resetTransform();
        p.drawPixmap(target.topLeft(), _scaledPixmap, target.translated(-topLeft));
        p.restore();
    } else {
        const QRect source = view.toAlignedRect().intersected(pixmap.rect());
        if (!source.isEmpty())
            p.drawPixmap(QRectF(source), pixmap, QRectF(source));
    }

    const QPointF cross = prevMovePoint;
    if (drawing() && _crosshair[_createMode] && detail::isSet(cross) && !outOfPixmap(cross)) {
        p.setPen(QPen(QColor(0, 0, 0), 1));
        const int x = static_cast<int>(cross.x());
        const int y = static_cast<int>(cross.y());
        p.drawLine(QPoint(0, y), QPoint(width() - 1, y));
        p.drawLine(QPoint(x, 0), QPoint(x, height() - 1));
    }

    Shape::defaults.scale = scale;

    // Pen and vertex marks reach beyond a shape's points by a few screen pixels.
    const double margin = (Shape::defaults.point_size * 4 + 4) / scale + 1;
    const QRectF paintArea = view.adjusted(-margin, -margin, margin, margin);
    for (const ShapePtr& shape : qAsConst(shapes)) {
        if ((shape->selected || !_hideBackround) && isVisible(shape)) {
            shape->fill = shape->selected || shape == hShape;
            if (detail::touches(detail::pointBounds(*shape), paintArea))
                shape->paint(p);
        }
    }
    if (current) {
        current->paint(p);
        line->paint(p);
    }
    for (const ShapePtr& copy : qAsConst(selectedShapesCopy))
        copy->paint(p);

    if (fillDrawing() && _createMode == QLatin1String("polygon") && current && current->size() >= 2) {
        ShapePtr preview = current->copy();
        if (line->size() >= 2)
            preview->addPoint((*line)[1]);
        preview->fill = true;
        preview->paint(p);
    }
    p.end();
}

// ---- Wheel ----

void Canvas::wheelEvent(QWheelEvent* event)
{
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
    if (_noImage)
        return;
    prevMovePoint = pos;
    restoreCursor();
    if (drawing())
        drawingMouseMove(pos);
    else
        editMouseMove(event, pos);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = transformPos(event->localPos());
    if (_noImage)
        return;
    if (drawing())
        drawingMousePress(event, pos);
    else
        editMousePress(event, pos);
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (drawing())
        drawingKeyPress(event);
    else
        editKeyPress(event);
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
