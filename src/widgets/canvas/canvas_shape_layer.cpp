#include "widgets/canvas/canvas_shape_layer.h"

#include "widgets/canvas/canvas.h"

#include "core/keypoints_painting.h"
#include "core/skeleton.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace markora::detail {

namespace {

/// Beyond this many widget pixels the layer's image costs more memory than repainting saves.
constexpr qint64 SHAPE_LAYER_MAX_PIXELS = 4096LL * 2560;
/// A region of more rectangles than this clips slower than painting the whole area again.
constexpr int MAX_CHANGED_RECTS = 64;
/// Widest pen a shape's outline uses, in screen pixels at scale 1.
constexpr double OUTLINE_PEN_WIDTH = 2.0;
/// Widget pixels of antialiasing a shape's paint may spill beyond its pen and markers.
constexpr double ANTIALIAS_SPILL = 2.0;
/// A shape whose bounds are smaller than this many widget pixels is painted as a box.
constexpr double DOT_EXTENT = 3.0;
/// Vertex markers need the shape to span this many marker sizes, or they merge into a blob.
constexpr double MARKER_SPAN = 2.0;
/// A shape's outline length over its larger side, about: 3 for a disc, 2 to 4 for boxes.
constexpr double OUTLINE_PER_EXTENT = 3.0;
/// Outline vertices closer than this many widget pixels to the last one kept are skipped.
constexpr double OUTLINE_STEP = 0.5;
/// An outline vertex that lies within this many widget pixels of the straight line from the
/// last vertex kept to the next one is skipped: the outline moves by less than a pixel.
constexpr double OUTLINE_TOLERANCE = 0.25;
/// Outlines of shapes smaller than this many widget pixels are drawn one pixel wide: at that
/// size a wider line fills most of the shape and hides its form, and a one-pixel line is drawn
/// several times faster.
constexpr double HAIRLINE_EXTENT = 16.0;
/// Up to this many changed shapes are looked for one by one among the entries.
constexpr size_t FEW_CHANGED = 4;
/// Entries of the last paint looked through for a shape's old one before it counts as new.
constexpr size_t LOOKAHEAD = 64;
/// Shapes painted between two looks at the clock during a sliced repaint.
constexpr int SLICE_CHECK = 64;
/// Threads a background repaint is shared among, each painting its part of the shapes.
constexpr size_t BACKGROUND_PARTS = 2;
/// Shapes a background thread paints between two chances for the GUI thread to show them.
constexpr size_t BACKGROUND_CHUNK = 64;
/// Niceness of the background painting threads: the GUI thread, at 0, gets most of a core
/// they share.
constexpr int PAINTER_NICENESS = 10;
/// A background thread asks for its progress to be shown at most this often.
constexpr qint64 BACKGROUND_TELL_MS = 40;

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
    /// Everything but the points, which an entry follows by sharing them (see Entry).
    void add(const Shape& shape)
    {
        add(quint64(shape.type()));
        add(quint64(shape.isClosed()) | quint64(shape.selected) << 1 | quint64(shape.fill) << 2);
        add(quint64(shape.highlightedVertex() ? quint64(uint(*shape.highlightedVertex())) : 1ULL << 40));
        add(quint64(uint(shape.highlightMode())));
        if (shape.isMask())
            add(quint64(shape.mask.fingerprint()));
        if (shape.isKeypoints()) {
            // The label names the template whose edges are drawn.
            add(quint64(qHash(shape.label.value_or(QString()))));
            for (const int v : shape.visibility)
                add(quint64(uint(v)));
        }
        for (const auto& [mode, setting] : shape.highlightSettings()) {
            add(quint64(uint(mode)) << 32 | uint(setting.second));
            add(setting.first);
        }
        add(shape.lineColor());
        add(shape.fillColor());
        add(shape.selectLineColor());
        add(shape.selectFillColor());
        add(shape.vertexFillColor());
        add(shape.hvertexFillColor());
    }
};

quint64 keyOf(const Shape& shape)
{
    PaintKey key;
    key.add(shape);
    return key.h;
}

quint64 viewKeyOf(const Shape::Defaults& style, const QPointF& offset)
{
    PaintKey key;
    key.add(style.scale);
    key.add(offset.x());
    key.add(offset.y());
    for (const QColor& c : {style.line_color, style.fill_color, style.select_line_color, style.select_fill_color,
             style.vertex_fill_color, style.hvertex_fill_color})
        key.add(c);
    key.add(quint64(uint(style.point_type)));
    key.add(style.point_size);
    return key.h;
}

/// Moves the pixels of `image` by `shift` in place, clearing what nothing moved onto.
void scrollImage(QImage& image, const QPoint& shift)
{
    const int w = image.width();
    const int h = image.height();
    const int dx = shift.x();
    const int dy = shift.y();
    if (std::abs(dx) >= w || std::abs(dy) >= h) {
        image.fill(Qt::transparent);
        return;
    }
    const int bytes = 4;
    const int kept = (w - std::abs(dx)) * bytes;
    const int from = std::max(0, -dx) * bytes;
    const int to = std::max(0, dx) * bytes;
    // Rows are walked away from where they move, so that none is overwritten before it moves.
    for (int k = 0; k < h; ++k) {
        const int y = dy > 0 ? h - 1 - k : k;
        uchar* row = image.scanLine(y);
        const int source = y - dy;
        if (source < 0 || source >= h) {
            std::memset(row, 0, size_t(w) * bytes);
            continue;
        }
        std::memmove(row + to, image.constScanLine(source) + from, size_t(kept));
        std::memset(dx > 0 ? row : row + kept, 0, size_t(w) * bytes - size_t(kept));
    }
}

} // namespace

/// A full repaint on background threads: each paints its part of the shapes, in order, onto
/// an image of its own; the second part's image over the first's is the whole (painting over
/// is associative, so this is the picture of painting every shape in order onto one image).
struct ShapeLayer::Background
{
    struct Part
    {
        std::mutex lock; ///< held while the thread paints onto the image, and while it is read
        QImage image;
        size_t begin = 0;
        size_t end = 0;
        std::atomic<bool> done {false}; ///< set once the thread no longer touches the image
    };

    /// Copies of the shapes as they were when the repaint started: the GUI thread goes on
    /// changing its own.
    std::vector<Shape> shapes;
    std::vector<double> extents;
    Shape::Defaults style;
    double scale = 1;
    QPointF offset;
    QRect rect;
    quint64 viewKey = 0;
    std::array<Part, BACKGROUND_PARTS> parts;
    std::atomic<bool> cancelled {false};
    std::mutex notifyLock;
    std::function<void()> notify;

    void tell()
    {
        std::lock_guard<std::mutex> hold(notifyLock);
        if (notify)
            notify();
    }
    void cancel()
    {
        cancelled = true;
        std::lock_guard<std::mutex> hold(notifyLock);
        notify = nullptr;
    }
    bool done() const
    {
        return std::all_of(parts.begin(), parts.end(), [](const Part& part) { return part.done.load(); });
    }
    void paintPart(Part& part);
};

void ShapeLayer::Background::paintPart(Part& part)
{
    // Input and the look at the shapes on the GUI thread go first where they meet.
    thread_local const bool lowered = setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), PAINTER_NICENESS) == 0;
    Q_UNUSED(lowered);
    QPainter lp;
    {
        // Made here: touching a new image's memory the first time costs the GUI thread more
        // than the look at the shapes.
        QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        std::lock_guard<std::mutex> hold(part.lock);
        part.image = std::move(image);
        lp.begin(&part.image);
        lp.translate(-rect.topLeft());
        setPaintHints(lp);
        lp.scale(scale, scale);
        lp.translate(offset);
    }
    QElapsedTimer sinceTold;
    sinceTold.start();
    for (size_t i = part.begin; i < part.end && !cancelled;) {
        {
            std::lock_guard<std::mutex> hold(part.lock);
            for (const size_t stop = std::min(part.end, i + BACKGROUND_CHUNK); i < stop; ++i)
                paintShape(lp, shapes[i], extents[i], style);
        }
        if (sinceTold.elapsed() >= BACKGROUND_TELL_MS) {
            tell();
            sinceTold.restart();
        }
    }
    {
        std::lock_guard<std::mutex> hold(part.lock);
        lp.end();
        part.done = true;
    }
    tell();
}

QThreadPool& ShapeLayer::painters()
{
    static QThreadPool pool;
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        pool.setMaxThreadCount(int(BACKGROUND_PARTS));
        pool.setExpiryTimeout(-1); // the threads keep their lower priority for good
    });
    return pool;
}

ShapeLayer::~ShapeLayer()
{
    cancelBackground();
}

std::shared_ptr<ShapeLayer::Background> ShapeLayer::startBackground(
    const std::vector<Entry>& list, const QRect& where, double scale, const QPointF& offset)
{
    auto job = std::make_shared<Background>();
    job->shapes.reserve(list.size());
    job->extents.reserve(list.size());
    size_t points = 0;
    for (const Entry& e : list) {
        job->shapes.push_back(e.shape->paintingCopy());
        job->extents.push_back(e.extent);
        points += size_t(e.points.size());
    }
    job->style = paintStyle;
    job->scale = scale;
    job->offset = offset;
    job->rect = where;
    job->viewKey = viewKey;
    job->notify = notify;
    // Parts of about as many points each: what a shape costs to paint grows with them.
    size_t begin = 0;
    size_t sum = 0;
    for (size_t k = 0; k < BACKGROUND_PARTS; ++k) {
        Background::Part& part = job->parts[k];
        part.begin = begin;
        const size_t goal = points * (k + 1) / BACKGROUND_PARTS;
        size_t end = begin;
        while (end < job->shapes.size() && (k + 1 == BACKGROUND_PARTS || sum < goal))
            sum += size_t(job->shapes[end++].points.size());
        part.end = end;
        begin = end;
    }
    for (Background::Part& part : job->parts)
        painters().start([job, &part] { job->paintPart(part); });
    return job;
}

void ShapeLayer::cancelBackground()
{
    cancelStrip();
    if (!background)
        return;
    background->cancel();
    background.reset();
    image = QImage();
    entries.clear();
}

QRegion ShapeLayer::cancelStrip()
{
    if (!strip)
        return QRegion();
    strip->cancel();
    strip.reset();
    const QRegion unpainted = stripArea;
    stripArea = QRegion();
    return unpainted;
}

void ShapeLayer::takeStrip()
{
    if (!strip || !strip->done())
        return;
    const std::shared_ptr<Background> job = std::exchange(strip, nullptr);
    // What was painted on this thread since the strip started shows the shapes as they are now.
    const QRegion fresh = (stripArea - repaintedSince) & rect;
    stripArea = QRegion();
    repaintedSince = QRegion();
    if (fresh.isEmpty() || job->viewKey != viewKey || image.isNull())
        return;
    QPainter ip(&image);
    ip.translate(-rect.topLeft());
    ip.setClipRegion(fresh);
    ip.setCompositionMode(QPainter::CompositionMode_Source);
    ip.fillRect(job->rect, Qt::transparent);
    ip.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (Background::Part& part : job->parts)
        ip.drawImage(job->rect.topLeft(), part.image);
}

QRegion ShapeLayer::startStrip(
    const std::vector<Entry>& list, const QRegion& revealed, double scale, const QPointF& offset)
{
    const QRect box = revealed.boundingRect();
    std::vector<Entry> inside;
    for (const Entry& e : list) {
        if (box.intersects(e.area) && revealed.intersects(e.area))
            inside.push_back(e);
    }
    if (inside.size() < stripFrom || sliceBudget < 0)
        return revealed;
    strip = startBackground(inside, box, scale, offset);
    stripArea = revealed;
    repaintedSince = QRegion();
    return QRegion();
}

bool ShapeLayer::showBackground(
    QPainter& p, const QRect& exposed, const QRect& area, const Shape::Defaults& style, const QPointF& offset)
{
    if (!background)
        return false;
    Background& job = *background;
    if (job.rect != area || !area.contains(exposed) || job.viewKey != viewKeyOf(style, offset)
        || p.device()->devicePixelRatioF() != 1.0)
        return false; // another view: paint starts over
    if (job.done()) {
        image = std::move(job.parts[0].image);
        QPainter ip(&image);
        for (size_t k = 1; k < BACKGROUND_PARTS; ++k)
            ip.drawImage(0, 0, job.parts[k].image);
        ip.end();
        background.reset();
        return false;
    }
    const QTransform world = p.transform();
    p.resetTransform();
    for (Background::Part& part : job.parts) {
        std::lock_guard<std::mutex> hold(part.lock);
        p.drawImage(exposed.topLeft(), part.image, exposed.translated(-job.rect.topLeft()));
    }
    p.setTransform(world);
    return true;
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

bool ShapeLayer::Entry::samePointsAs(const Entry& other) const
{
    // A read through a writable reference separates them too, so separated points may be equal.
    return points.isSharedWith(other.points)
        || (points.size() == other.points.size()
            && std::memcmp(points.constData(), other.points.constData(), sizeof(QPointF) * size_t(points.size())) == 0);
}

QRegion ShapeLayer::changedArea(const std::vector<Entry>& next, const QRect& valid) const
{
    // Past this many rectangles the caller paints everything again anyway: stop adding (a
    // region of thousands of rectangles costs more to build than the repaint it would save).
    QRegion changed;
    const auto add = [&changed, &valid](const QRect& area) {
        if (!area.intersects(valid))
            return true; // painted afresh anyway
        changed += area;
        return changed.rectCount() <= MAX_CHANGED_RECTS;
    };
    if (next.size() == entries.size()) {
        // The usual case: the same shapes in the same order, at most a few of them changed.
        bool sameShapes = true;
        // Shapes a full repaint under way has yet to paint cannot have changed on the image.
        const size_t painted = slicing() ? size_t(resumeAt) : next.size();
        for (size_t i = 0; i < next.size() && sameShapes; ++i) {
            const Entry& old = entries[i];
            const Entry& e = next[i];
            sameShapes = old.shape == e.shape;
            if (sameShapes && i < painted && !old.same(e) && !(add(old.area) && add(e.area)))
                return rect;
        }
        if (sameShapes)
            return changed.intersected(rect);
        changed = QRegion();
    }
    // Mostly other shapes (another document, a new list): not worth telling apart.
    if (entries.empty() || next.empty())
        return rect;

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
            if (!add(e.area))
                return rect;
            continue;
        }
        if (*found < lastKept)
            return rect;
        lastKept = *found;
    }
    for (const Entry& e : next) {
        const Entry* old = before.value(e.shape, nullptr);
        if (!old) {
            if (!add(e.area))
                return rect;
        } else if (!old->same(e) && !(add(old->area) && add(e.area))) {
            return rect;
        }
    }
    return changed.intersected(rect);
}

ShapeLayer::Entry ShapeLayer::entryOf(Shape* shape, const Entry* old, double scale, const QPointF& offset) const
{
    Entry e {shape, keyOf(*shape), shape->points, {}, {}, 0};
    // Unchanged points keep their bounds.
    e.bounds = old && old->key == e.key && old->samePointsAs(e) ? old->bounds : pointBounds(*shape);
    // How far pen and markers (an enlarged one too) reach beyond the points, in widget pixels.
    const double pen = std::max(1.0, std::nearbyint(OUTLINE_PEN_WIDTH / scale)) * scale;
    double factor = 1;
    for (const auto& setting : shape->highlightSettings())
        factor = std::max(factor, std::abs(setting.second.first));
    const double reach = paintStyle.point_size * factor / 2 + pen + ANTIALIAS_SPILL;
    const QRectF& b = e.bounds;
    const QRectF area((b.left() + offset.x()) * scale - reach, (b.top() + offset.y()) * scale - reach,
        b.width() * scale + 2 * reach, b.height() * scale + 2 * reach);
    e.area = area.toAlignedRect();
    e.extent = std::max(b.width(), b.height()) * scale;
    return e;
}

std::vector<ShapeLayer::Entry> ShapeLayer::entriesOf(
    const std::vector<Shape*>& shapes, const std::vector<int>& order, double scale, const QPointF& offset) const
{
    const bool placed = order.size() == shapes.size();
    std::vector<Entry> next;
    next.reserve(shapes.size());
    // The entries of the last paint are in the same order: each shape's old entry is found by
    // walking them alongside, looking a little ahead past shapes that left the view.
    size_t j = 0;
    for (size_t n = 0; n < shapes.size(); ++n) {
        Shape* shape = shapes[n];
        // The points' header, which the entry's share of them writes: the shape itself came
        // with the walk that listed it.
        if (n + PAINT_PREFETCH_AHEAD / 2 < shapes.size())
            __builtin_prefetch(shapes[n + PAINT_PREFETCH_AHEAD / 2]->points.constData());
        const Entry* old = nullptr;
        for (size_t k = j; k < entries.size() && k < j + LOOKAHEAD; ++k) {
            if (entries[k].shape == shape) {
                old = &entries[k];
                j = k + 1;
                break;
            }
        }
        next.push_back(entryOf(shape, old, scale, offset));
        if (placed)
            next.back().order = order[next.size() - 1];
    }
    return next;
}

void ShapeLayer::repaint(
    const std::vector<Entry>& list, int count, const QRegion& redo, double scale, const QPointF& offset)
{
    if (strip)
        repaintedSince += redo;
    QPainter lp(&image);
    lp.translate(-rect.topLeft());
    lp.setClipRegion(redo);
    lp.setCompositionMode(QPainter::CompositionMode_Source);
    lp.fillRect(rect, Qt::transparent);
    lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
    setPaintHints(lp);
    lp.scale(scale, scale);
    lp.translate(offset);
    const QRect box = redo.boundingRect();
    for (int i = 0; i < count; ++i) {
        const Entry& e = list[size_t(i)];
        if (box.intersects(e.area) && redo.intersects(e.area))
            paintShape(lp, *e.shape, e.extent, paintStyle);
    }
}

void ShapeLayer::show(QPainter& p, const QRect& exposed) const
{
    const QTransform world = p.transform();
    p.resetTransform();
    p.drawImage(exposed.topLeft(), image, exposed.translated(-rect.topLeft()));
    p.setTransform(world);
}

bool ShapeLayer::findEntries(
    const std::vector<Shape*>& changed, const std::vector<int>& order, std::vector<size_t>& found)
{
    found.reserve(changed.size());
    if (ordered && order.size() == changed.size()) {
        for (size_t i = 0; i < changed.size(); ++i) {
            const auto at = std::lower_bound(
                entries.begin(), entries.end(), order[i], [](const Entry& e, int place) { return e.order < place; });
            if (at == entries.end() || at->shape != changed[i])
                return false; // not in view last time: the view's shapes change
            found.push_back(size_t(at - entries.begin()));
        }
        return true;
    }
    // A few are looked for one by one (a dragged shape is where it was at the last drag step),
    // many in one pass over the entries.
    if (changed.size() <= FEW_CHANGED) {
        for (Shape* shape : changed) {
            size_t k
                = lastChanged < entries.size() && entries[lastChanged].shape == shape ? lastChanged : entries.size();
            for (size_t i = 0; k == entries.size() && i < entries.size(); ++i) {
                if (entries[i].shape == shape)
                    k = i;
            }
            if (k == entries.size())
                return false;
            lastChanged = k;
            found.push_back(k);
        }
        return true;
    }
    const std::unordered_set<const Shape*> wanted(changed.begin(), changed.end());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (wanted.count(entries[i].shape))
            found.push_back(i);
    }
    return found.size() == wanted.size();
}

bool ShapeLayer::paintChanged(QPainter& p, const std::vector<Shape*>& changed, const QRect& exposed, const QRect& area,
    const Shape::Defaults& style, const QPointF& offset, const std::vector<int>& order)
{
    paintStyle = style;
    const double scale = style.scale;
    if (image.isNull() || slicing() || background || rect != area || !area.contains(exposed)
        || viewKey != viewKeyOf(style, offset) || p.device()->devicePixelRatioF() != 1.0)
        return false;
    std::vector<size_t> found;
    if (!findEntries(changed, order, found))
        return false;
    std::vector<std::pair<size_t, Entry>> updated;
    updated.reserve(found.size());
    for (const size_t k : found)
        updated.emplace_back(k, entryOf(entries[k].shape, &entries[k], scale, offset));
    QRegion redo;
    for (const auto& [k, e] : updated) {
        if (!e.same(entries[k])) {
            redo += entries[k].area;
            redo += e.area;
            if (redo.rectCount() > MAX_CHANGED_RECTS)
                return false; // the usual paint decides how to paint that much
        }
    }
    for (auto& [k, e] : updated) {
        e.order = entries[k].order;
        entries[k] = std::move(e);
    }
    redo &= rect;
    if (!redo.isEmpty())
        repaint(entries, int(entries.size()), redo, scale, offset);
    show(p, exposed);
    return true;
}

void ShapeLayer::paintShape(QPainter& p, Shape& shape, double extent, const Shape::Defaults& style)
{
    const double scale = style.scale;
    if (shape.points.isEmpty())
        return;
    const bool highlighted = shape.highlightedVertex().has_value();
    if (extent < DOT_EXTENT && !highlighted) {
        // Outline, markers and fill would all land on the same few pixels: one box says as much.
        const QRectF b = pointBounds(shape);
        const double least = 1.0 / scale;
        const QRectF box(b.center().x() - std::max(b.width(), least) / 2,
            b.center().y() - std::max(b.height(), least) / 2, std::max(b.width(), least), std::max(b.height(), least));
        p.fillRect(box, shape.selected ? shape.selectLineColor(style) : shape.lineColor(style));
        return;
    }
    // Markers of vertices closer together on screen than a marker overlap into a band that
    // shows no vertex apart; the outline's length is taken as about three times its extent.
    const double size = style.point_size;
    const bool markers = highlighted || shape.selected
        || (extent >= MARKER_SPAN * size && extent * OUTLINE_PER_EXTENT >= size * shape.points.size());
    const QString& type = shape.shape_type();
    // A skeleton is no outline to simplify: a small one is its edges one pixel wide.
    if (shape.isKeypoints() && !highlighted && extent < HAIRLINE_EXTENT && !markers && !shape.selected) {
        paintKeypointsHairline(p, shape, style);
        return;
    }
    if (highlighted || shape.isMask() || shape.isKeypoints() || type == QLatin1String("rectangle")
        || type == QLatin1String("circle")) {
        shape.paint(p, shape.points, markers, style);
        return;
    }
    const QVector<QPointF>& pts = shape.points;
    const double step = OUTLINE_STEP / scale;
    const double tolerance = OUTLINE_TOLERANCE / scale;
    QVector<QPointF> outline;
    outline.reserve(pts.size());
    outline.append(pts[0]);
    for (int i = 1; i < pts.size(); ++i) {
        const QPointF& q = pts[i];
        const QPointF& last = outline.constLast();
        // The last vertex always stays, so an open line ends where it should.
        if (i + 1 == pts.size()) {
            outline.append(q);
            continue;
        }
        if (std::abs(q.x() - last.x()) < step && std::abs(q.y() - last.y()) < step)
            continue;
        // Skipped when the outline from the last vertex kept straight to the next one passes
        // within the tolerance of it, on its side of that vertex (a spike back is kept).
        const QPointF& r = pts[i + 1];
        const QPointF chord = r - last;
        const QPointF toQ = q - last;
        const double length2 = QPointF::dotProduct(chord, chord);
        const double along = QPointF::dotProduct(toQ, chord);
        const double cross = chord.x() * toQ.y() - chord.y() * toQ.x();
        if (length2 > 0 && along > 0 && along < length2 && cross * cross <= tolerance * tolerance * length2)
            continue;
        outline.append(q);
    }
    const QVector<QPointF>& drawn = outline.size() == pts.size() ? pts : outline;
    if (extent < HAIRLINE_EXTENT && !markers && !shape.selected) {
        paintHairline(p, shape, drawn, style);
        return;
    }
    shape.paint(p, drawn, markers, style);
}

void ShapeLayer::paintKeypointsHairline(QPainter& p, const Shape& shape, const Shape::Defaults& style)
{
    QPen pen(shape.lineColor(style), 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    const QVector<QLineF> edges = keypointEdges(shape);
    if (!edges.isEmpty()) {
        p.drawLines(edges);
        return;
    }
    // Without edges the labelled points themselves show where the skeleton is.
    QVector<QPointF> labelled;
    for (int i = 0; i < shape.points.size(); ++i)
        if (shape.visibilityAt(i) != KEYPOINT_UNLABELLED)
            labelled.append(shape.points[i]);
    p.drawPoints(labelled.constData(), labelled.size());
}

void ShapeLayer::paintHairline(
    QPainter& p, const Shape& shape, const QVector<QPointF>& outline, const Shape::Defaults& style)
{
    QPen pen(shape.lineColor(style), 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    const bool closed = shape.isClosed() && shape.type() != ShapeType::LineStrip;
    p.setBrush(Qt::NoBrush);
    if (closed)
        p.drawPolygon(outline.constData(), outline.size());
    else
        p.drawPolyline(outline.constData(), outline.size());
    if (shape.fill) {
        // Over the outline, as a shape painted whole fills.
        p.setPen(Qt::NoPen);
        p.setBrush(shape.fillColor(style));
        p.drawPolygon(outline.constData(), outline.size());
        p.setBrush(Qt::NoBrush);
    }
}

bool ShapeLayer::paint(QPainter& p, const std::vector<Shape*>& shapes, const QRect& exposed, const QRect& area,
    const Shape::Defaults& style, const QPointF& offset, const std::vector<int>& order)
{
    paintStyle = style;
    const double scale = style.scale;
    const bool layered = !shapes.empty() && p.device()->devicePixelRatioF() == 1.0 && area.contains(exposed)
        && qint64(area.width()) * area.height() <= SHAPE_LAYER_MAX_PIXELS;
    if (!layered) {
        // A device the image cannot stand for: everything at once, at the same level of detail.
        for (Shape* shape : shapes) {
            const QRectF b = pointBounds(*shape);
            paintShape(p, *shape, std::max(b.width(), b.height()) * scale, style);
        }
        cancelBackground();
        image = QImage();
        entries.clear();
        resumeAt = -1;
        return true;
    }

    // Painting at all means the view of a full repaint in the background is gone.
    if (background)
        cancelBackground();
    takeStrip();
    QElapsedTimer clock;
    clock.start();
    std::vector<Entry> next = entriesOf(shapes, order, scale, offset);
    ordered = order.size() == shapes.size();
    const quint64 view = viewKeyOf(paintStyle, offset);
    bool restart = image.isNull() || viewKey != view || !rect.intersects(area) || (slicing() && rect != area);
    QRegion redo;
    QRegion revealed;
    if (!restart && rect != area) {
        // Scrolled (widget coordinates stay): keep what the old area and the new one share.
        if (area.size() == rect.size()) {
            scrollImage(image, rect.topLeft() - area.topLeft());
        } else {
            QImage moved(area.size(), QImage::Format_ARGB32_Premultiplied);
            moved.fill(Qt::transparent);
            QPainter mp(&moved);
            mp.setCompositionMode(QPainter::CompositionMode_Source);
            mp.drawImage(rect.topLeft() - area.topLeft(), image);
            mp.end();
            image = std::move(moved);
        }
        const QRect kept = rect.intersected(area);
        rect = area;
        redo = changedArea(next, kept);
        // What the scroll reveals, and what a strip still being painted has not shown yet.
        revealed = ((QRegion(rect) - kept) + cancelStrip()) & rect;
        if (redo != QRegion(rect))
            redo += revealed;
    } else if (!restart) {
        redo = changedArea(next, rect);
    }
    if (!restart) {
        if (redo.rectCount() > MAX_CHANGED_RECTS || redo == QRegion(rect))
            restart = true;
        if (slicing() && next.size() != entries.size())
            restart = true; // the slice position no longer names the same shapes
        for (size_t i = 0; slicing() && !restart && i < next.size(); ++i)
            restart = next[i].shape != entries[i].shape;
    }

    if (restart) {
        cancelStrip();
        if (image.size() != area.size())
            image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        rect = area;
        viewKey = view;
        resumeAt = 0;
        if (sliceBudget >= 0 && next.size() >= backgroundFrom) {
            resumeAt = -1;
            // The entries stand for the picture being painted; painting anything else cancels it.
            background = startBackground(next, rect, scale, offset);
            entries = std::move(next);
            show(p, exposed);
            return true; // the background threads ask for the paints that show their progress
        }
    } else if (!redo.isEmpty()) {
        // What a scroll reveals is painted in the background when it holds many shapes.
        if (!revealed.isEmpty() && !slicing())
            redo = (redo - revealed) + startStrip(next, revealed, scale, offset);
        // A few shapes changed: repaint their area now, with every shape the sliced repaint
        // (if one is under way) has already painted; later slices paint the rest on top.
        if (!redo.isEmpty())
            repaint(next, slicing() ? resumeAt : int(next.size()), redo, scale, offset);
    }

    if (slicing()) {
        QPainter lp(&image);
        lp.translate(-rect.topLeft());
        setPaintHints(lp);
        lp.scale(scale, scale);
        lp.translate(offset);
        // Each paint first looks at every shape in view; a slice at least as long as that look
        // keeps a sliced repaint within twice the time of one painted at once.
        const qint64 budget = sliceBudget <= 0 ? sliceBudget : std::max<qint64>(sliceBudget, 2 * clock.elapsed());
        clock.restart();
        int i = resumeAt;
        const int n = int(next.size());
        while (i < n) {
            Entry& e = next[size_t(i)];
            paintShape(lp, *e.shape, e.extent, paintStyle);
            ++i;
            if (i % SLICE_CHECK == 0 && budget >= 0 && clock.elapsed() >= budget)
                break;
        }
        resumeAt = i < n ? i : -1;
    }
    entries = std::move(next);
    show(p, exposed);
    return !slicing();
}

} // namespace markora::detail
