#pragma once
// The canvas's shapes as last painted, kept as an image so that repaints that leave every
// shape as it was (the crosshair or the shape in progress following the pointer, a hover that
// changes no highlight) do not paint thousands of shapes again.
//
// Level of detail, for painting only (the shapes' points are never touched): a shape a few
// screen pixels wide is a dot or a box, one a little bigger is outlined one pixel wide (unless
// selected or with its vertices shown), outlines drop vertices closer than a screen pixel to
// the one before, and vertex markers are left out where a shape is too small on screen for
// them to tell its vertices apart (the hovered and the selected shapes always keep them).
//
// A full repaint (a new zoom, a scroll, a style change) of many shapes is painted on background
// threads, from copies of the shapes, and shows progressively: the GUI thread stays free for
// input. A full repaint of fewer shapes is painted in slices of a few milliseconds: each paint
// adds the next slice to the image and the caller asks for another paint, so input events are
// handled in between.
#include "core/shape.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QThreadPool;

namespace markora::detail {

/// Antialiased, high-quality painting as every canvas layer uses it.
void setPaintHints(QPainter& p);

/// Asks memory for what a paint reads of `shape` first: its start (points, fill, selection)
/// and its end (type, highlight). The shapes of a view lie all over memory and a paint looks
/// at each: walking them, the ones a few steps ahead are asked for while this one is read.
inline void prefetchForPaint(const Shape* shape)
{
    const char* start = reinterpret_cast<const char*>(shape);
    __builtin_prefetch(start);
    __builtin_prefetch(start + sizeof(Shape) - 1);
}

/// How many shapes ahead a walk over them prefetches.
constexpr size_t PAINT_PREFETCH_AHEAD = 8;

class ShapeLayer
{
public:
    ShapeLayer() = default;
    ShapeLayer(const ShapeLayer&) = delete;
    ShapeLayer& operator=(const ShapeLayer&) = delete;
    ~ShapeLayer();

    /// Paints `shapes` (in painting order, already culled to `area`) onto `p`, whose
    /// transform maps image to widget coordinates, repainting only what changed since the
    /// last call. `exposed` is the widget area being painted, inside `area`, the widget area the
    /// layer keeps (what the widget shows): a scroll then paints only what it reveals. Returns
    /// false while a sliced full repaint is unfinished: the caller paints again soon, and each
    /// call adds a slice. A full repaint in the background asks for its paints itself (see
    /// setNotify and showBackground). The shapes are painted with `style`, at `style.scale`.
    /// `order`, when given, holds each shape's place in the caller's list (ascending), by which
    /// paintChanged finds a shape's entry at once.
    bool paint(QPainter& p, const std::vector<Shape*>& shapes, const QRect& exposed, const QRect& area,
        const Shape::Defaults& style, const QPointF& offset, const std::vector<int>& order = {});

    /// As paint, when the caller itself changed `changed` (and nothing else) since the last
    /// paint, so that no other shape needs a look: only their areas are painted again. False,
    /// having painted nothing, where that cannot stand for a paint (a full repaint under way,
    /// another view, a changed shape that was not in view): the caller then paints as usual.
    /// `order` holds the changed shapes' places as paint's `order` gave them, if it did.
    bool paintChanged(QPainter& p, const std::vector<Shape*>& changed, const QRect& exposed, const QRect& area,
        const Shape::Defaults& style, const QPointF& offset, const std::vector<int>& order = {});

    /// While a background repaint of this very view is under way, shows what it has painted
    /// so far and returns true. Otherwise false, having taken the picture of a background repaint
    /// that has ended as the layer's own: the caller then paints as usual, which also paints
    /// again what changed while it ran.
    bool showBackground(
        QPainter& p, const QRect& exposed, const QRect& area, const Shape::Defaults& style, const QPointF& offset);
    /// Called, from any thread, when a background repaint has more to show: the owner asks
    /// for a paint (on its own thread).
    void setNotify(std::function<void()> notify) { this->notify = std::move(notify); }

    /// Milliseconds a paint may spend on a full repaint before it shows what it has;
    /// negative: no limit, and nothing is painted in the background.
    void setSliceBudget(int ms) { sliceBudget = ms; }
    /// Full repaints of at least this many shapes are painted in the background, and so are
    /// the strips a scroll reveals that hold at least `stripShapes`.
    void setBackgroundFrom(size_t shapes, size_t stripShapes)
    {
        backgroundFrom = shapes;
        stripFrom = stripShapes;
    }
    /// Whether a repaint is still under way (a full one, or a strip a scroll revealed).
    bool pending() const { return slicing() || background || strip; }

    /// The threads that paint in the background (tests may keep them busy).
    static QThreadPool& painters();

    /// Paints one shape with the level of detail its size on screen allows.
    static void paintShape(QPainter& p, Shape& shape, double extent, const Shape::Defaults& style);

private:
    /// Paints a small shape's outline (and fill) one pixel wide.
    static void paintHairline(
        QPainter& p, const Shape& shape, const QVector<QPointF>& outline, const Shape::Defaults& style);
    /// Paints a small keypoints shape's edges one pixel wide.
    static void paintKeypointsHairline(QPainter& p, const Shape& shape, const Shape::Defaults& style);

    struct Entry
    {
        Shape* shape;
        quint64 key; // fingerprint of all the painting reads but the points
        /// The points as painted, shared with the shape's: any write to the shape's points
        /// separates them (Qt copies on write), so while they share, they are unchanged; only
        /// separated ones are compared.
        QVector<QPointF> points;
        QRectF bounds; // of the points, in image pixels
        QRect area; // widget pixels the shape may touch
        double extent; // the larger side of the shape's bounds in widget pixels
        int order = -1; // the shape's place in the caller's list, if given
        bool same(const Entry& other) const { return key == other.key && area == other.area && samePointsAs(other); }
        bool samePointsAs(const Entry& other) const;
    };
    /// Widget pixels to paint again so that the image, where it is `valid`, shows `next`: empty
    /// when nothing changed, the whole rectangle when the change is not local (an order change,
    /// a shape listed twice, too many shapes).
    QRegion changedArea(const std::vector<Entry>& next, const QRect& valid) const;
    /// The entries of `shapes`, the bounds of unchanged points taken from the last paint's.
    std::vector<Entry> entriesOf(
        const std::vector<Shape*>& shapes, const std::vector<int>& order, double scale, const QPointF& offset) const;
    /// Where the entries of `changed` are, in the order given; false when one is not there.
    bool findEntries(const std::vector<Shape*>& changed, const std::vector<int>& order, std::vector<size_t>& found);
    /// The entry of `shape`, given its entry of the last paint (or null).
    Entry entryOf(Shape* shape, const Entry* old, double scale, const QPointF& offset) const;
    /// Paints the first `count` of `list` again where they meet `redo` (widget pixels), over
    /// a cleared `redo`.
    void repaint(const std::vector<Entry>& list, int count, const QRegion& redo, double scale, const QPointF& offset);
    /// Draws the exposed part of the image onto `p`.
    void show(QPainter& p, const QRect& exposed) const;

    bool slicing() const { return resumeAt >= 0; }

    struct Background;
    /// Starts painting `list` onto images of `where` (widget pixels) in the background.
    std::shared_ptr<Background> startBackground(
        const std::vector<Entry>& list, const QRect& where, double scale, const QPointF& offset);
    /// Stops a background repaint (and a strip's); the image then no longer stands for any paint.
    void cancelBackground();
    /// Paints `revealed` from the entries of `list` that meet it in the background, when they
    /// are many; returns what is left to paint at once (all of it, or nothing).
    QRegion startStrip(const std::vector<Entry>& list, const QRegion& revealed, double scale, const QPointF& offset);
    /// Puts a strip painted in the background onto the image, but where it was painted since.
    void takeStrip();
    /// Stops the strip under way; returns the area it was to paint.
    QRegion cancelStrip();

    QImage image;
    QRect rect; // the widget area the image covers
    quint64 viewKey = 0; // zoom, offset and class-wide style
    std::vector<Entry> entries; // in painting order
    /// The style of the paint under way (given by the caller of paint).
    Shape::Defaults paintStyle;
    int resumeAt = -1; // first entry a full repaint has still to paint; -1: none
    int sliceBudget = 12;
    size_t backgroundFrom = 2000;
    size_t stripFrom = 200;
    std::shared_ptr<Background> background;
    std::shared_ptr<Background> strip;
    QRegion stripArea; // widget pixels the strip under way paints
    QRegion repaintedSince; // widget pixels painted here since the strip started
    std::function<void()> notify;
    size_t lastChanged = 0; // where paintChanged found its last shape
    bool ordered = false; // the entries carry the caller's places
};

} // namespace markora::detail
