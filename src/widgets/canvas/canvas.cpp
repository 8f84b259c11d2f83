// Canvas core: options, the tools and the modes, coordinates, loading, selection, cursor,
// and the events handed to the active tool.
#include "widgets/canvas/canvas_p.h"

#include "widgets/canvas/tools/tool_registry.h"

#include "core/config_value.h"
#include "core/image_pyramid.h"
#include "core/logger.h"

#include "core/geometry.h"
#include "core/keypoints_painting.h"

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

// Computes a shape's box in the coordinates of its points. Keypoints are measured by their own
// helper, a shape without points gives a default rectangle, and a circle is widened to its whole
// disc.
QRectF pointBounds(const Shape& shape)
{
    // Unlabelled keypoints sit at [0, 0] or where they were before; neither is drawn.
    if (shape.isKeypoints())
        return labelledKeypointsBounds(shape);
    const QVector<QPointF>& pts = shape.points;
    if (pts.isEmpty())
        return {};
    // The extremes start at the first point, not at zero, so a shape lying far from the origin
    // does not get a box stretched back to it.
    double left = pts[0].x(), right = left, top = pts[0].y(), bottom = top;
    for (const QPointF& p : pts) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    if (shape.type() == ShapeType::Circle && pts.size() >= 2) {
        // The disc of the first two points; further points (from other programs' files) are
        // kept inside the box too, although the circle is drawn from the first two alone.
        const QPointF c = pts[0];
        // Centre (10, 10) and second point (13, 14) give a radius of 5, so the box grows to 5..15
        // on both axes.
        const double r = std::hypot(pts[1].x() - c.x(), pts[1].y() - c.y());
        left = std::min(left, c.x() - r);
        right = std::max(right, c.x() + r);
        top = std::min(top, c.y() - r);
        bottom = std::max(bottom, c.y() + r);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Tells whether two boxes overlap or share a border. QRectF::intersects() cannot replace it,
// because that returns false as soon as either rectangle has no width or no height.
bool touches(const QRectF& a, const QRectF& b)
{
    // Plain comparisons: zero-width boxes (a horizontal line, a point) still touch.
    return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() && a.bottom() >= b.top();
}

// Compares point lists exactly, in order. QPointF's own operator== is tolerant of tiny
// differences, so comparing the vectors directly could report a very small move as no change.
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
/// Shapes whose selection changed beyond this many are not told to the next paint one by one.
constexpr size_t MAX_LOOK_CHANGED = 256;

QString jsonText(const Json& value)
{
    // dump() would put quotes around a string and escape its content, so strings are taken out
    // directly; other values appear as JSON text.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

// Starts from the defaults and overrides only what the configuration supplies. The double-click
// and crosshair entries are copied as raw JSON, and their form is checked later, in the Canvas
// constructor.
CanvasOptions CanvasOptions::fromConfig(const Json& config)
{
    CanvasOptions options;
    if (const auto epsilon = config::number(config::member(config, "epsilon")))
        options.epsilon = *epsilon;
    const Json& canvas = config::member(config, "canvas");
    if (canvas.is_object()) {
        // Tests for presence, not for a value: an explicit null also replaces the default, and the
        // constructor reads null as "a double click does not close".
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

// Brings the numeric options into range, checks the JSON ones, then builds the tools, the undo
// stack, the menus and the repaint timer. Throws std::invalid_argument on an unknown double-click
// setting.
Canvas::Canvas(const Options& options, QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<CanvasPrivate>())
{
    d->epsilon = options.epsilon;
    // Negative counts become 0. The undo limit set below is one more than this, so it is at least
    // 1; QUndoStack takes a limit of 0 as unlimited.
    d->num_backups = std::max(0, options.num_backups);
    d->assistEpsilon = std::max(0.0, options.assist_epsilon);
    d->wandTolerance = std::clamp(options.wand_tolerance, 0, 255);
    d->tileFetcher = std::make_unique<detail::TileFetcher>(
        this, [this](quint64 generation, const TileIndex& tile, const QImage& pixels) {
            // A tile can arrive after the image or its filter has changed. Each such change raises
            // imageGeneration, so a tile asked for under an older number is dropped here instead
            // of being shown with the new image.
            if (generation != d->imageGeneration || !d->pyramid)
                return;
            d->keepShown(tile, pixels);
            update();
        });
    // Accepts null or the string "close" and nothing else. The throw leaves the constructor
    // unfinished, so ~Canvas(), which needs the undo stack created further down, does not run.
    if (options.double_click.is_null()) {
        d->doubleClickCloses = false;
    } else if (options.double_click.is_string() && options.double_click.get<std::string>() == "close") {
        d->doubleClickCloses = true;
    } else {
        throw std::invalid_argument(
            "Unexpected value for double_click event: " + jsonText(options.double_click).toStdString());
    }

    // Each known shape type gets an entry that is off, then the configured map overrides it.
    // Values that are not booleans are skipped, leaving the type at false.
    for (const QString& type : Shape::SHAPE_TYPES)
        d->crosshair[type] = false;
    if (options.crosshair.is_object()) {
        for (auto it = options.crosshair.begin(); it != options.crosshair.end(); ++it) {
            if (it.value().is_boolean())
                d->crosshair[QString::fromStdString(it.key())] = it.value().get<bool>();
        }
    } else if (!options.crosshair.is_null()) {
        LOG_WARNING(QStringLiteral("canvas.crosshair is not a map; no crosshair is drawn"));
    }

    // Lets signal spies and queued connections carry the selection under its signature name.
    qRegisterMetaType<ShapeList>("markora::ShapeList");
    qRegisterMetaType<ShapeList>("ShapeList");
    makeTools();
    d->undoStack = new QUndoStack(this);
    // As many undo steps as the snapshots the history kept before it was a stack.
    d->undoStack->setUndoLimit(d->num_backups + 1);
    d->menus = {new QMenu(this), new QMenu(this)};
    // Single-shot, so one start leads to one update() after the interval, and starting it again
    // while it runs postpones that update.
    d->layerCheck = new QTimer(this);
    d->layerCheck->setSingleShot(true);
    d->layerCheck->setInterval(LAYER_CHECK_MS);
    connect(d->layerCheck, &QTimer::timeout, this, [this] { update(); });
    // Comes from the threads of a background repaint; the layer stops calling it before the
    // canvas goes, and a request still queued then goes with the canvas.
    d->shapeLayer.setNotify([this] {
        // QWidget::update() belongs to the GUI thread. The queued call moves the request there,
        // and using the canvas as context ties the pending call to its lifetime.
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    });
    // Without tracking, Qt sends move events only while a button is held, and the tools would get
    // no movement to hover by.
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
}

Canvas::~Canvas()
{
    // The override cursor lives on the application's stack, not in this widget, so it would stay
    // in force after the canvas is gone.
    restoreCursor();
    // The stack empties itself as it goes, after this canvas's state: nobody hears of that.
    d->undoStack->blockSignals(true);
}

// The context has to exist first, since each tool is made with a reference to it. There is one
// edit tool, plus the creation tools stored under their mode names.
void Canvas::makeTools()
{
    d->context = std::make_unique<ToolContext>(*this, *d);
    d->editTool = std::make_unique<EditTool>(*d->context);
    for (const ToolEntry& entry : markora::createTools())
        d->createTools[entry.mode] = entry.make(*d->context);
}

// ---- Modes ----

bool Canvas::fillDrawing() const
{
    return d->fillDrawing;
}

void Canvas::setFillDrawing(bool value)
{
    d->fillDrawing = value;
}

QString Canvas::createMode() const
{
    return d->createMode;
}

// Looks in the same registry makeTools() fills createTools from, so a mode accepted here has a
// tool behind it.
bool Canvas::isCreateMode(const QString& mode)
{
    const std::vector<ToolEntry>& entries = markora::createTools();
    return std::any_of(entries.begin(), entries.end(), [&mode](const ToolEntry& entry) { return entry.mode == mode; });
}

int Canvas::wandTolerance() const
{
    return d->wandTolerance;
}

// The message carries the value after clamping: a request for 300 stores and reports 255.
void Canvas::setWandTolerance(int value)
{
    d->wandTolerance = std::clamp(value, 0, 255);
    emit statusMessage(tr("魔棒容差：%1").arg(d->wandTolerance));
}

QString Canvas::keypointsLabel() const
{
    return d->keypointsLabel;
}

void Canvas::setKeypointsLabel(const QString& label)
{
    // Setting the same label again must not reach the cancel below, or it would throw away
    // keypoints being placed.
    if (label == d->keypointsLabel)
        return;
    // Keypoints half placed belong to the template they began with.
    if (d->createMode == QLatin1String("keypoints"))
        d->createTool().cancel();
    d->keypointsLabel = label;
}

bool Canvas::drawing() const
{
    return d->mode == CREATE;
}

bool Canvas::editing() const
{
    return d->mode == EDIT;
}

// An unknown mode throws before anything changes, so the current mode and its unfinished work
// survive the error. Choosing the current mode again also leaves the work alone.
void Canvas::setCreateMode(const QString& value)
{
    if (!isCreateMode(value))
        throw std::invalid_argument("Unsupported createMode: " + value.toStdString());
    if (value == d->createMode)
        return;
    // Work begun in another mode breaks the assumptions of this mode's steps.
    d->createTool().cancel();
    // Changed only after the cancel, so that the cancel goes to the tool being left and not to the
    // one being entered.
    d->createMode = value;
}

// Switches between editing and drawing. Entering edit mode makes the creation tool drop its state
// and paints at once; entering create mode clears the hover, and also the selection unless the
// creation tool wants to keep it.
void Canvas::setEditing(bool value)
{
    d->mode = value ? EDIT : CREATE;
    if (value) {
        d->createTool().imageChanged();
        repaint();
    } else {
        unHighlight();
        if (!d->createTool().keepsSelection(d->selectedShapes))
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
    return d->editTool->copies();
}

// ---- Visibility ----

bool Canvas::isVisible(const ShapePtr& shape) const
{
    // Only hidden shapes are recorded, by object address, so a shape is visible until it is
    // hidden, and a copy of a hidden shape is visible. The empty test spares the lookup in the
    // usual case.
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

// Swaps in another preview of the image being previewed. Returns false and changes nothing if the
// real image is already loaded, no preview is up, the full sizes differ or the new preview is
// null.
bool Canvas::updatePreview(const QImage& preview, QSize fullSize)
{
    if (d->pyramid || d->preview.isNull() || d->imageSize != fullSize || preview.isNull())
        return false;
    d->preview = preview;
    update();
    return true;
}

void Canvas::loadPreview(const QImage& preview, QSize fullSize, bool clear_shapes)
{
    // Has to come first: it clears the preview and the size that the next lines set.
    d->dropImage();
    d->preview = preview;
    // The full image's size, not the preview's, so that coordinates and the size hint already
    // match the image that will follow.
    d->imageSize = fullSize;
    d->noImage = false;
    if (clear_shapes) {
        d->shapes = ShapeList();
        if (!d->selectedShapes.isEmpty())
            deSelectShape();
    }
    update();
}

// Shows a new image, or with a null pyramid the empty one. In that case hasImage() is true, yet
// the size is empty and outOfPixmap() holds for every point. Shapes are kept unless clear_shapes
// is set.
void Canvas::loadImage(std::shared_ptr<const ImagePyramid> pyramid, bool clear_shapes)
{
    if (!clear_shapes && pyramid && d->pyramid) {
        // The same samples under other settings: the tiles' buffers are composed again in place.
        if (const auto likeness = pyramid->likeness(*d->pyramid); likeness != ImagePyramid::Likeness::None) {
            // This path skips dropImage(), so the tile buffers stay and the view need not start
            // from nothing.
            d->reshowImage(std::move(pyramid), likeness);
            update();
            return;
        }
    }
    d->dropImage();
    if (pyramid) {
        // The size is read before the pointer is moved from on the next line.
        d->imageSize = pyramid->size();
        d->pyramid = std::move(pyramid);
    }
    d->noImage = false;
    if (clear_shapes) {
        // The tools are told before the shape list is emptied, and the selection goes last,
        // through deSelectShape(), so that listeners hear of it.
        d->forEachTool([](CanvasTool& tool) { tool.imageChanged(); });
        d->shapes = ShapeList();
        if (!d->selectedShapes.isEmpty())
            deSelectShape();
    }
    update();
}

// Replaces the shape list or appends to it, then stores the result as a history change. Unless the
// caller names the kind, a replacement counts as Reorder and an addition as Paste.
void Canvas::loadShapes(const ShapeList& shapes_, bool replace, std::optional<ShapeChange> change)
{
    if (replace)
        d->shapes = shapes_;
    else
        d->shapes.append(shapes_);
    storeShapes(change.value_or(replace ? ShapeChange::Reorder : ShapeChange::Paste));
    d->forEachTool([](CanvasTool& tool) { tool.shapesReloaded(); });
    // The hover may refer to a shape the new list no longer holds, and its vertex or edge has no
    // meaning without that shape.
    d->hover.shape.reset();
    d->hover.vertex.reset();
    d->hover.edge.reset();
    update();
}

void Canvas::setImageFilter(ImageFilter filter)
{
    d->imageFilter = std::move(filter);
    // The cached tiles were made with the previous filter. Clearing them covers what is held, and
    // the new generation rejects tiles still on their way.
    d->shownTiles.clear();
    ++d->imageGeneration;
    update();
}

bool Canvas::tilesPending() const
{
    return d->tileFetcher->busy();
}

// Forgets the image and all that was derived from it, without touching the shapes or noImage;
// callers set noImage according to what follows.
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

// Puts a similar pyramid in place of the current one while keeping the size and the tile buffers.
// Only the tiles' content is marked for renewal, and only where it can differ.
void CanvasPrivate::reshowImage(std::shared_ptr<const ImagePyramid> next, ImagePyramid::Likeness likeness)
{
    // An adjustment belongs to the pixels it was made for.
    const bool filtered = static_cast<bool>(imageFilter);
    imageFilter = nullptr;
    pyramid = std::move(next);
    ++imageGeneration;
    // With equal pixels and no filter the tiles are already right. If a filter was set, they show
    // filtered pixels and must be made again even though the source pixels are the same.
    if (likeness == ImagePyramid::Likeness::Pixels && !filtered)
        return;
    // An empty rectangle says that no part of the tile is made, so it is composed anew into the
    // buffer it already has.
    for (const quint64 key : shownTiles.keys())
        shownTiles.object(key)->made = QRect();
}

// Returns to the state without an image: the tools drop their work, our cursor is removed, and the
// undo history goes together with the snapshot and change records that accompany it.
void Canvas::resetState()
{
    d->forEachTool([](CanvasTool& tool) { tool.imageChanged(); });
    restoreCursor();
    d->dropImage();
    // dropImage() does not set this. It is what makes the move and press handlers ignore the
    // mouse.
    d->noImage = true;
    d->undoStack->clear();
    d->snapshot.clear();
    d->recorded = false;
    d->touched.clear();
    d->touchedMany = false;
    update();
}

bool Canvas::hasImage() const
{
    return !d->noImage;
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

// Only stores the factor; no repaint is requested here. It must not be zero, because
// transformPos() and offsetToCenter() divide by it.
void Canvas::setScale(double value)
{
    d->scale = value;
}

// ---- Coordinates ----

QPointF Canvas::offsetToCenter() const
{
    // The margin is in image pixels, hence the division by the scale. An image 200 wide at scale 2
    // covers 400 of an 800 wide widget: (800 - 400) / 4 = 100. On an axis where the image fills
    // the widget the margin is 0.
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
    // Widget to image coordinates. With the scale 2 and margin 100 of that example, widget x 300
    // becomes 300 / 2 - 100 = 50.
    return point / d->scale - offsetToCenter();
}

bool Canvas::outOfPixmap(const QPointF& point) const
{
    if (d->noImage || d->imageSize.isEmpty())
        return true;
    // The limit is the last pixel's index: in an image 100 wide, x = 99 is inside and 99.5 is
    // outside.
    const double w = d->imageSize.width();
    const double h = d->imageSize.height();
    // Written as a negation so that NaN counts as outside.
    return !(0 <= point.x() && point.x() <= w - 1 && 0 <= point.y() && point.y() <= h - 1);
}

// Finds where the segment from start to end meets the four sides of the rectangle. Each hit
// carries the distance from that side's midpoint to end, for ranking, together with the side's
// index and the crossing point.
QList<Canvas::EdgeCandidate> Canvas::intersectingEdges(
    const QPointF& start, const QPointF& end, const std::array<QPointF, 4>& corners)
{
    const double x1 = start.x(), y1 = start.y();
    const double x2 = end.x(), y2 = end.y();
    QList<EdgeCandidate> candidates;
    for (int i = 0; i < 4; ++i) {
        const double x3 = corners[i].x(), y3 = corners[i].y();
        const double x4 = corners[(i + 1) % 4].x(), y4 = corners[(i + 1) % 4].y();
        // ua is the position along the segment and ub along the side, both 0 to 1 at a real
        // crossing. From (5, 5) to (15, 5) against the side (10, 0)-(10, 10), denom is 100 and
        // both numerators are 50, so both are 0.5 and the point is (10, 5).
        const double denom = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
        const double nua = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
        const double nub = (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3);
        // Zero means the segment is parallel to this side or has no length; skipping it also
        // avoids the division by zero.
        if (denom == 0)
            continue;
        const double ua = nua / denom;
        const double ub = nub / denom;
        if (0 <= ua && ua <= 1 && 0 <= ub && ub <= 1) {
            const QPointF point(x1 + ua * (x2 - x1), y1 + ua * (y2 - y1));
            const QPointF mid((x3 + x4) / 2, (y3 + y4) / 2);
            candidates.append({distance(mid - end), i, point});
        }
    }
    return candidates;
}

// Gives the border point for a line leaving the image from p1 towards p2. p1 is first clamped into
// the image, so the crossing is sought from an inside point.
QPointF Canvas::intersectionPoint(const QPointF& p1, const QPointF& p2) const
{
    const double w = d->imageSize.width();
    const double h = d->imageSize.height();
    const std::array<QPointF, 4> corners {QPointF(0, 0), QPointF(w - 1, 0), QPointF(w - 1, h - 1), QPointF(0, h - 1)};
    const double x1 = std::min(std::max(p1.x(), 0.0), w - 1);
    const double y1 = std::min(std::max(p1.y(), 0.0), h - 1);
    const QPointF start(x1, y1);

    const QList<EdgeCandidate> candidates = intersectingEdges(start, p2, corners);
    // An image one pixel wide or high can leave no candidate; the clamped start is inside.
    if (candidates.isEmpty())
        return start;
    // Takes the side whose midpoint is nearest to p2. A line through a corner hits two sides, and
    // on equal distances the lower index wins, which keeps the result definite.
    const EdgeCandidate best = *std::min_element(candidates.begin(), candidates.end(),
        [](const EdgeCandidate& a, const EdgeCandidate& b) { return a.d < b.d || (a.d == b.d && a.index < b.index); });

    // In a 100 by 100 image, start (99, 50) and p2 (120, 70) meet the right side at the start
    // itself. Returning that would pin the point, so y follows p2 within the side, giving (99,
    // 70).
    if (best.point.x() == x1 && best.point.y() == y1) {
        // Leaving right at the start, which lies on the border: slide along that side.
        const QPointF c3 = corners[best.index];
        const QPointF c4 = corners[(best.index + 1) % 4];
        if (c3.x() == c4.x())
            return {c3.x(), std::min(std::max(0.0, p2.y()), std::max(c3.y(), c4.y()))};
        return {std::min(std::max(0.0, p2.x()), std::max(c3.x(), c4.x())), c3.y()};
    }
    return best.point;
}

// ---- Highlight ----

void Canvas::unHighlight()
{
    // Moves the current hover into the prev fields and empties it. A second call in a row
    // therefore empties the prev fields too.
    Hover& h = d->hover;
    if (h.shape) {
        h.shape->highlightClear();
        update();
    }
    h.prevShape = h.shape;
    h.prevVertex = h.vertex;
    h.prevEdge = h.edge;
    h.shape.reset();
    h.vertex.reset();
    h.edge.reset();
}

// Reads the hover, not the selection: true while a vertex is recorded as hovered, whatever shapes
// are selected.
bool Canvas::selectedVertex() const
{
    return d->hover.vertex.has_value();
}

bool Canvas::selectedEdge() const
{
    return d->hover.edge.has_value();
}

// ---- Cursor ----

void Canvas::overrideCursor(Qt::CursorShape cursor)
{
    // Removing our previous override first keeps at most one of ours on Qt's stack, so a single
    // restore is enough.
    restoreCursor();
    // Kept after restoreCursor(), so that enterEvent() can put the same cursor back when the
    // pointer returns.
    d->cursor = cursor;
    QApplication::setOverrideCursor(QCursor(cursor));
    d->cursorOverridden = true;
}

void Canvas::restoreCursor()
{
    // Only our own override is popped: another one on Qt's stack is not ours to remove.
    if (!d->cursorOverridden)
        return;
    QApplication::restoreOverrideCursor();
    d->cursorOverridden = false;
}

void Canvas::enterEvent(QEvent*)
{
    overrideCursor(d->cursor);
}

void Canvas::leaveEvent(QEvent*)
{
    unHighlight();
    restoreCursor();
    emit pointerLeft();
}

void Canvas::focusOutEvent(QFocusEvent* event)
{
    restoreCursor();
    QWidget::focusOutEvent(event);
}

// ---- Selection ----

void Canvas::installSelection(const ShapeList& shapes_)
{
    // Old flags are cleared before new ones are set, so a shape in both selections ends up
    // selected. Both groups are noted, because both change their look.
    for (const ShapePtr& shape : qAsConst(d->selectedShapes)) {
        shape->selected = false;
        d->lookChanged.push_back(shape.get());
    }
    d->selectedShapes = shapes_;
    for (const ShapePtr& shape : shapes_) {
        shape->selected = true;
        d->lookChanged.push_back(shape.get());
    }
    // Past the limit the single flag stands for the whole list, which bounds its growth. A shape
    // in both the old and the new selection counts twice here.
    if (d->lookChanged.size() > MAX_LOOK_CHANGED) {
        d->lookChanged.clear();
        d->lookChangedMany = true;
    }
}

void Canvas::selectShapes(const ShapeList& shapes_)
{
    installSelection(shapes_);
    // Sent after the selection is installed, so a listener that asks selectedShapes() gets the new
    // one. It is sent even if the selection is the same as before.
    emit selectionChanged(shapes_);
    showKeypointsList();
    update();
}

void Canvas::deSelectShape()
{
    // Nothing selected means no signal and no repaint, so callers may call this freely.
    if (d->selectedShapes.isEmpty())
        return;
    installSelection(ShapeList());
    emit selectionChanged(ShapeList());
    showKeypointsList();
    d->hover.shapeIsSelected = false;
    update();
}

// ---- Context menus ----

void Canvas::setContextMenus(QMenu* edit, QMenu* copyMove)
{
    // The pointers are only stored. The menus made in the constructor remain children of the
    // canvas and are deleted with it.
    d->menus = {edit, copyMove};
}

// ---- Size ----

QSize Canvas::sizeHint() const
{
    return minimumSizeHint();
}

QSize Canvas::minimumSizeHint() const
{
    // A 200 by 100 image at scale 1.5 asks for 300 by 150. Without an image size the widget's own
    // hint applies.
    if (!d->imageSize.isEmpty())
        return d->imageSize * d->scale;
    return QWidget::minimumSizeHint();
}

// ---- Events, handed to the active tool ----

void Canvas::wheelEvent(QWheelEvent* event)
{
    // The active tool has the first say; a wheel turn it uses neither zooms nor scrolls.
    if (d->activeTool().wheel(*event))
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QPoint delta = event->angleDelta();
    // An exact comparison: Ctrl together with another modifier scrolls instead of zooming.
    if (mods == Qt::ControlModifier) {
        emit zoomRequest(delta.y(), event->position().toPoint());
    } else {
        emit scrollRequest(delta.x(), Qt::Horizontal);
        emit scrollRequest(delta.y(), Qt::Vertical);
    }
    event->accept();
}

// Has to run before the tool handles the event, because the tool may move the hover elsewhere and
// the shape being left would then miss its repaint.
void Canvas::noteHoverLook()
{
    // The tools change the hovered shape's highlight; the next paint looks at it.
    if (d->hover.shape)
        d->lookChanged.push_back(d->hover.shape.get());
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = transformPos(event->localPos());
    if (d->noImage)
        return;
    d->prevMovePoint = pos;
    // Done before the tool runs, so the tool starts from the plain cursor and can set its own for
    // this position.
    restoreCursor();
    noteHoverLook();
    d->activeTool().move(*event, pos);
    // Comes after the tool, so listeners find the state already updated for this position.
    emit pointerMoved(pos);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = transformPos(event->localPos());
    if (d->noImage)
        return;
    noteHoverLook();
    d->activeTool().press(*event, pos);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    noteHoverLook();
    d->activeTool().release(*event, transformPos(event->localPos()));
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    noteHoverLook();
    d->activeTool().doubleClick(*event, transformPos(event->localPos()));
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    d->activeTool().keyPress(*event);
    // Accepted whether or not the tool used the key, so key presses do not travel on to the parent
    // widget.
    event->accept();
}

void Canvas::keyReleaseEvent(QKeyEvent* event)
{
    d->activeTool().keyRelease(*event);
    event->accept();
}

} // namespace markora
