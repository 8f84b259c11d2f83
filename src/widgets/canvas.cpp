// Canvas core: options, modes, coordinates, undo history, loading, selection requests,
// painting, wheel and cursor.
#include "widgets/canvas.h"

#include "core/logger.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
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

namespace {

// Repaints that leave every shape as it was (the crosshair or the shape in progress following
// the pointer, a hover that changes no highlight) reuse the shapes as last painted instead of
// painting thousands of them again. The layer lives as a child object of the canvas.
class ShapeLayer : public QObject
{
public:
    struct Entry
    {
        Shape* shape;
        quint64 key;
        QRect area; // widget pixels the shape may touch
    };
    using QObject::QObject;
    QImage image;
    QRect rect;           // the widget area the image covers
    quint64 viewKey = 0;  // zoom, offset and class-wide style
    std::vector<Entry> entries; // in painting order

    /// Widget pixels to paint again so that the image shows `next`: empty when nothing changed,
    /// the whole rectangle when the change is not local (an order change, a shape listed twice).
    QRegion changedArea(const std::vector<Entry>& next) const;
};

const QString SHAPE_LAYER_NAME = QStringLiteral("markora-shape-layer");
constexpr qint64 SHAPE_LAYER_MAX_PIXELS = 4096LL * 2560;

// Fingerprint of everything the shapes' painting depends on.
struct PaintKey
{
    quint64 h = 0x84222325cbf29ce4ULL;
    void add(quint64 v)
    {
        h ^= v;
        h *= 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    void add(double v)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits);
    }
    void add(const QColor& c) { add(quint64(c.rgba64())); }
    void add(const Shape& shape)
    {
        add(quint64(qHash(shape.shape_type())));
        add(quint64(shape._closed) | quint64(shape.selected) << 1 | quint64(shape.fill) << 2);
        add(quint64(shape._highlightIndex ? quint64(uint(*shape._highlightIndex)) : 1ULL << 40));
        add(quint64(uint(shape._highlightMode)));
        for (const auto& [mode, setting] : shape._highlightSettings) {
            add(quint64(uint(mode)) << 32 | uint(setting.second));
            add(setting.first);
        }
        add(shape.lineColor());
        add(shape.fillColor());
        add(shape.selectLineColor());
        add(shape.selectFillColor());
        add(shape.vertexFillColor());
        add(shape.hvertexFillColor());
        add(quint64(shape.points.size()));
        for (const QPointF& p : shape.points) {
            add(p.x());
            add(p.y());
        }
    }
};

QRegion ShapeLayer::changedArea(const std::vector<Entry>& next) const
{
    QRegion changed;
    if (next.size() == entries.size()) {
        // The usual case: the same shapes in the same order, at most a few of them changed.
        bool sameShapes = true;
        for (size_t i = 0; i < next.size() && sameShapes; ++i) {
            const Entry& old = entries[i];
            const Entry& e = next[i];
            sameShapes = old.shape == e.shape;
            if (sameShapes && (old.key != e.key || old.area != e.area))
                changed += QRegion(old.area) + e.area;
        }
        if (sameShapes)
            return changed.intersected(rect);
        changed = QRegion();
    }

    QHash<const Shape*, const Entry*> before;
    before.reserve(int(entries.size()));
    for (const Entry& e : entries)
        before.insert(e.shape, &e);
    QHash<const Shape*, int> after;
    after.reserve(int(next.size()));
    for (int i = 0; i < int(next.size()); ++i)
        after.insert(next[size_t(i)].shape, i);
    if (before.size() != int(entries.size()) || after.size() != int(next.size()))
        return rect; // a shape listed twice: no cheap way to tell what changed

    // Shapes kept on both sides must keep their order, or overlaps would stack differently.
    int lastKept = -1;
    for (const Entry& e : entries) {
        const auto found = after.constFind(e.shape);
        if (found == after.constEnd()) {
            changed += e.area;
            continue;
        }
        if (*found < lastKept)
            return rect;
        lastKept = *found;
    }
    for (const Entry& e : next) {
        const Entry* old = before.value(e.shape, nullptr);
        if (!old)
            changed += e.area;
        else if (old->key != e.key || old->area != e.area)
            changed += QRegion(old->area) + e.area;
    }
    return changed.intersected(rect);
}

void setPaintHints(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    p.setRenderHint(QPainter::HighQualityAntialiasing);
    QT_WARNING_POP
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

} // namespace

void Canvas::paintEvent(QPaintEvent* event)
{
    if (_noImage || pixmap.isNull()) {
        QWidget::paintEvent(event);
        return;
    }

    QPainter p(this);
    setPaintHints(p);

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
    PaintKey viewKey;
    viewKey.add(scale);
    viewKey.add(offset.x());
    viewKey.add(offset.y());
    const Shape::Defaults& style = Shape::defaults;
    for (const QColor& c : {style.line_color, style.fill_color, style.select_line_color,
                            style.select_fill_color, style.vertex_fill_color, style.hvertex_fill_color})
        viewKey.add(c);
    viewKey.add(quint64(uint(style.point_type)));
    viewKey.add(style.point_size);

    std::vector<Shape*> toPaint;
    toPaint.reserve(static_cast<size_t>(shapes.size()));
    for (const ShapePtr& shape : qAsConst(shapes)) {
        if ((shape->selected || !_hideBackround) && isVisible(shape)) {
            shape->fill = shape->selected || shape == hShape;
            if (detail::touches(detail::pointBounds(*shape), paintArea))
                toPaint.push_back(shape.get());
        }
    }
    const bool layered = !toPaint.empty() && p.device()->devicePixelRatioF() == 1.0 &&
                         qint64(exposed.width()) * exposed.height() <= SHAPE_LAYER_MAX_PIXELS;
    if (!layered) {
        for (Shape* shape : toPaint)
            shape->paint(p);
    } else {
        std::vector<ShapeLayer::Entry> entries;
        entries.reserve(toPaint.size());
        // How far pen and markers (an enlarged one too) reach beyond the points, in widget pixels.
        const double pen = std::max(1.0, std::nearbyint(2.0 / scale)) * scale;
        for (Shape* shape : toPaint) {
            double factor = 1;
            for (const auto& setting : shape->_highlightSettings)
                factor = std::max(factor, std::abs(setting.second.first));
            const double reach = Shape::defaults.point_size * factor / 2 + pen + 2;
            PaintKey key;
            key.add(*shape);
            const QRectF b = detail::pointBounds(*shape);
            const QRectF area((b.left() + offset.x()) * scale - reach, (b.top() + offset.y()) * scale - reach,
                              b.width() * scale + 2 * reach, b.height() * scale + 2 * reach);
            entries.push_back({shape, key.h, area.toAlignedRect()});
        }

        auto* layer = dynamic_cast<ShapeLayer*>(
            findChild<QObject*>(SHAPE_LAYER_NAME, Qt::FindDirectChildrenOnly));
        if (!layer) {
            layer = new ShapeLayer(this);
            layer->setObjectName(SHAPE_LAYER_NAME);
        }
        QRegion redo(exposed);
        if (!layer->image.isNull() && layer->rect == exposed && layer->viewKey == viewKey.h)
            redo = layer->changedArea(entries);
        if (redo.rectCount() > 64)
            redo = QRegion(exposed);
        if (!redo.isEmpty()) {
            if (layer->image.size() != exposed.size())
                layer->image = QImage(exposed.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter lp(&layer->image);
            lp.translate(-exposed.topLeft());
            lp.setClipRegion(redo);
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            lp.fillRect(exposed, Qt::transparent);
            lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
            setPaintHints(lp);
            lp.scale(scale, scale);
            lp.translate(offset);
            for (const ShapeLayer::Entry& e : entries) {
                if (redo.intersects(e.area))
                    e.shape->paint(lp);
            }
            lp.end();
            layer->rect = exposed;
            layer->viewKey = viewKey.h;
        }
        layer->entries = std::move(entries);
        const QTransform world = p.transform();
        p.resetTransform();
        p.drawImage(exposed.topLeft(), layer->image);
        p.setTransform(world);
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
