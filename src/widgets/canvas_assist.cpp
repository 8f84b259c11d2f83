// Canvas assisted create modes: a box outlined by GrabCut ("ai_polygon_box"), live-wire
// scissors ("scissors_polygon") and a magic wand ("wand_polygon"). Each ends in an ordinary
// polygon through finalise(), so labelling, undo and saving see nothing new.
#include "core/assisted_outline.h"
#include "widgets/canvas_p.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace markora {

namespace detail {

// Working state of the assisted modes, created on first use by assistState() and kept across
// shapes. Its contents tell the handlers how far a tool has got: dragging means the box is being
// drawn, a non-empty proposal waits to be accepted or corrected, and non-empty anchors mean a
// scissors path is in progress.
struct AssistState
{
    // The image as shown (once per pixmap): the tools see brightness and contrast.
    qint64 imageKey = 0;
    // Owns the pixels that mat points into, since mat is built over this buffer without copying.
    // Replace the two together, or mat is left pointing at released memory.
    QImage image;
    cv::Mat mat;

    // Box mode.
    bool dragging = false;
    QPointF boxStart, boxEnd;
    // Set when the box drag ends and reused for each later stroke. resetBox() leaves it alone, so
    // it means something only while a proposal exists.
    cv::Rect box;
    QPolygonF proposal;
    std::vector<assist::Stroke> strokes;
    bool stroking = false;

    // Scissors mode.
    std::vector<cv::Point> anchors;
    // Same length as anchors. After each press its last entry is the index of the last point in
    // committed, which is what lets removeLastAnchor() cut the path back.
    std::vector<size_t> anchorAt;       ///< index of each anchor in `committed`
    std::vector<cv::Point> committed;   ///< the path through the anchors placed so far
    std::vector<cv::Point> live;        ///< from the last anchor to the pointer
    bool closing = false;               ///< the pointer is on the first anchor
    // Prepared from the last anchor. resetScissors() does not touch it, so prepared() can still be
    // true with no path in progress; test anchors as well.
    assist::LiveWire wire;

    void resetScissors()
    {
        anchors.clear();
        anchorAt.clear();
        committed.clear();
        live.clear();
        closing = false;
    }
    void resetBox()
    {
        dragging = false;
        stroking = false;
        proposal.clear();
        strokes.clear();
    }
};

} // namespace detail

namespace {

const QStringList ASSISTED_MODES = {QStringLiteral("ai_polygon_box"),
                                    QStringLiteral("scissors_polygon"),
                                    QStringLiteral("wand_polygon")};
// Tolerance units added or taken per full wheel notch.
constexpr int WAND_TOLERANCE_STEP = 4;
// In image pixels, as the stroke points are.
constexpr int STROKE_RADIUS = 3;

QPolygonF toPolygon(const assist::Outline& outline)
{
    QPolygonF polygon;
    polygon.reserve(static_cast<int>(outline.size()));
    for (const cv::Point& p : outline)
        polygon.append(QPointF(p.x, p.y));
    return polygon;
}

QPolygonF toPolyline(const std::vector<cv::Point>& path)
{
    return toPolygon(path);
}

} // namespace

bool Canvas::isAssistedMode(const QString& mode)
{
    return ASSISTED_MODES.contains(mode);
}

bool Canvas::isCreateMode(const QString& mode)
{
    return Shape::SHAPE_TYPES.contains(mode) || isAssistedMode(mode);
}

int Canvas::wandTolerance() const
{
    return d->wandTolerance;
}

// Out-of-range values are pulled in rather than refused, so assistWheel() can add its steps
// unchecked: 254 plus 4 becomes 255.
void Canvas::setWandTolerance(int value)
{
    d->wandTolerance = std::clamp(value, 0, 255);
    emit statusMessage(tr("魔棒容差：%1").arg(d->wandTolerance));
}

detail::AssistState& Canvas::assistState()
{
    if (!d->assist)
        d->assist = std::make_shared<detail::AssistState>();
    return *d->assist;
}

// Returns the cached matrix, rebuilding it when the image generation has changed or the matrix is
// empty. With no image in memory the result is an empty matrix, and the next call tries again. The
// reference is into the shared state, so a later rebuild changes what it shows.
const cv::Mat& Canvas::assistImage()
{
    detail::AssistState& a = assistState();
    if (a.imageKey != static_cast<qint64>(d->imageGeneration) || a.mat.empty()) {
        // The full level of the pyramid, adjusted as the tiles shown are. An image shown from
        // disk has no such level in memory: the tools find no image there.
        const auto* memory = dynamic_cast<const MemoryPyramid*>(d->pyramid.get());
        a.image = memory ? memory->level(0) : QImage();
        if (d->imageFilter && !a.image.isNull())
            a.image = d->imageFilter(a.image);
        if (a.image.isNull()) {
            a.mat = cv::Mat();
        } else if (a.image.format() == QImage::Format_RGB32) {
            // The shown pixels themselves, shared and never written (constBits does not detach):
            // converting all of a large image took longer than a tool's whole work, and the
            // tools convert only the part they look at.
            a.mat = cv::Mat(a.image.height(), a.image.width(), CV_8UC4, const_cast<uchar*>(a.image.constBits()),
                            static_cast<size_t>(a.image.bytesPerLine()));
        } else {
            // The converted image replaces a.image, so the buffer wrapped next stays alive. Its
            // line length is passed explicitly because QImage pads rows to four bytes: 5 pixels of
            // 3 bytes take 16, not 15.
            a.image = a.image.convertToFormat(QImage::Format_BGR888);
            a.mat = cv::Mat(a.image.height(), a.image.width(), CV_8UC3, a.image.bits(),
                            static_cast<size_t>(a.image.bytesPerLine()));
        }
        a.imageKey = static_cast<qint64>(d->imageGeneration);
    }
    return a.mat;
}

void Canvas::cancelAssist()
{
    if (!d->assist)
        return;
    // Read before the resets, which clear the very fields it tests.
    const bool busy = d->assist->dragging || !d->assist->proposal.isEmpty()
                      || !d->assist->anchors.empty();
    d->assist->resetBox();
    d->assist->resetScissors();
    if (busy) {
        setHiding(false);
        emit drawingPolygon(false);
    }
    update();
}

// Common end of the three tools. Fewer than three points make no polygon, so that cancels with a
// note. Otherwise the tool state is emptied before finalise(), so whoever handles newShape finds
// no proposal or anchors left over.
void Canvas::finishAssist(QPolygonF polygon) // a copy: the proposal it is often given is cleared below
{
    if (polygon.size() < 3) {
        emit statusMessage(tr("未找到轮廓"));
        cancelAssist();
        return;
    }
    if (d->assist) {
        d->assist->resetBox();
        d->assist->resetScissors();
    }
    d->current = std::make_shared<Shape>(std::nullopt, std::nullopt, QStringLiteral("polygon"));
    for (const QPointF& p : polygon)
        d->current->addPoint(p);
    finalise();
}

namespace {

// Nearest pixel, held inside the image: at width 100, x = 99.6 rounds to 100 and is pulled back to
// 99. The inner max keeps the upper bound from dropping below 0 for an empty size, which
// std::clamp does not allow.
cv::Point pixelOf(const QPointF& pos, const QSize& size)
{
    return cv::Point(std::clamp(static_cast<int>(std::lround(pos.x())), 0, std::max(0, size.width() - 1)),
                     std::clamp(static_cast<int>(std::lround(pos.y())), 0, std::max(0, size.height() - 1)));
}

} // namespace

// Recomputes the outline from the box and all strokes so far, after the box drag and again after
// each stroke. Corrections therefore accumulate instead of editing the previous outline.
void Canvas::runGrabCut()
{
    detail::AssistState& a = assistState();
    a.proposal = toPolygon(assist::grabCutOutline(assistImage(), a.box, a.strokes, d->assistEpsilon));
    if (a.proposal.size() < 3) {
        emit statusMessage(tr("未找到轮廓"));
        cancelAssist();
    }
    update();
}

// Once the mode is an assisted one this returns true on every path, even for presses it ignores,
// so that they count as taken. The wand finishes within a single press; the other two carry state
// from one press to the next.
bool Canvas::assistMousePress(QMouseEvent* event, const QPointF& pos)
{
    if (!isAssistedMode(d->_createMode))
        return false;
    if (event->button() != Qt::LeftButton)
        return true;
    // A shape taken back after a refused label is not continued by these tools.
    if (d->current)
        dropCurrent();
    detail::AssistState& a = assistState();
    const QSize size = d->imageSize;

    if (d->_createMode == QLatin1String("wand_polygon")) {
        if (outOfPixmap(pos))
            return true;
        finishAssist(toPolygon(assist::wandOutline(assistImage(), pixelOf(pos, size),
                                                   d->wandTolerance, d->assistEpsilon)));
        return true;
    }

    if (d->_createMode == QLatin1String("ai_polygon_box")) {
        if (!a.proposal.isEmpty()) {
            if (event->modifiers() & Qt::ShiftModifier) {
                // Shift-drag paints a stroke: object, or background with Ctrl held too.
                a.stroking = true;
                assist::Stroke stroke;
                stroke.foreground = !(event->modifiers() & Qt::ControlModifier);
                stroke.radius = STROKE_RADIUS;
                stroke.points.push_back(pixelOf(pos, size));
                a.strokes.push_back(stroke);
                update();
            } else {
                // A plain press accepts the proposal wherever it lands, even outside the image.
                finishAssist(a.proposal);
            }
            return true;
        }
        if (outOfPixmap(pos))
            return true;
        a.dragging = true;
        // Both corners start at the press, so a release without movement still gives a valid box
        // of at least one pixel.
        a.boxStart = a.boxEnd = pos;
        setHiding();
        emit drawingPolygon(true);
        update();
        return true;
    }

    // Scissors.
    if (a.anchors.empty()) {
        if (outOfPixmap(pos))
            return true;
        const cv::Point p = pixelOf(pos, size);
        a.anchors = {p};
        a.anchorAt = {0};
        a.committed = {p};
        a.live.clear();
        a.wire.prepare(assistImage(), p);
        setHiding();
        emit drawingPolygon(true);
        update();
        return true;
    }
    // closing was decided by the last mouse move. Using the exact first anchor makes the leg end
    // on it, and the closing branch relies on that when it drops the final point.
    const cv::Point target = a.closing ? a.anchors.front() : pixelOf(pos, size);
    const std::vector<cv::Point> leg = a.wire.path(target);
    // The leg starts at the last anchor, which committed already ends with, so its first point is
    // skipped. With 5 points committed, a leg of 4 adds 3, and the new anchor's index becomes 7.
    if (leg.size() > 1)
        a.committed.insert(a.committed.end(), leg.begin() + 1, leg.end());
    if (a.closing) {
        std::vector<cv::Point> closed = a.committed;
        closed.pop_back(); // the first anchor again
        finishAssist(toPolygon(assist::simplifyClosed(closed, d->assistEpsilon)));
        return true;
    }
    a.anchors.push_back(target);
    a.anchorAt.push_back(a.committed.size() - 1);
    a.live.clear();
    // Must follow each new anchor, as the paths asked for from now on start there.
    a.wire.prepare(assistImage(), target);
    update();
    return true;
}

bool Canvas::assistMouseMove(QMouseEvent* event, const QPointF& pos)
{
    if (!isAssistedMode(d->_createMode))
        return false;
    overrideCursor(CURSOR_DRAW);
    if (!d->assist)
        return true;
    detail::AssistState& a = *d->assist;
    const QSize size = d->imageSize;
    if (a.dragging) {
        // A drag begins only inside the image; its end is held to the last pixel, so the box
        // cannot grow past the border.
        a.boxEnd = QPointF(std::clamp(pos.x(), 0.0, size.width() - 1.0),
                           std::clamp(pos.y(), 0.0, size.height() - 1.0));
    } else if (a.stroking && (event->buttons() & Qt::LeftButton) && !a.strokes.empty()) {
        a.strokes.back().points.push_back(pixelOf(pos, size));
    } else if (!a.anchors.empty() && a.wire.prepared()) {
        const cv::Point first = a.anchors.front();
        // Needs a second anchor, or the path would offer to close while the pointer is still
        // beside its starting point.
        a.closing = a.anchors.size() > 1 && d->snapping
                    && closeEnough(pos, QPointF(first.x, first.y));
        if (a.closing)
            overrideCursor(CURSOR_POINT);
        a.live = a.wire.path(a.closing ? first : pixelOf(pos, size));
    } else {
        return true;
    }
    update();
    return true;
}

bool Canvas::assistMouseRelease(QMouseEvent* event)
{
    if (!isAssistedMode(d->_createMode) || !d->assist || event->button() != Qt::LeftButton)
        return false;
    detail::AssistState& a = *d->assist;
    if (a.dragging) {
        a.dragging = false;
        const QRectF rect = QRectF(a.boxStart, a.boxEnd).normalized();
        // Rounds outward, plus one because cv::Rect excludes its second corner: 10.3 to 30.2
        // becomes 10 to 32, covering pixels 10 through 31. An edge at 99 in an image 100 wide
        // gives 100, still within it.
        a.box = cv::Rect(cv::Point(static_cast<int>(std::floor(rect.left())),
                                   static_cast<int>(std::floor(rect.top()))),
                         cv::Point(static_cast<int>(std::ceil(rect.right())) + 1,
                                   static_cast<int>(std::ceil(rect.bottom())) + 1));
        // Strokes belong to the box they were painted for.
        a.strokes.clear();
        runGrabCut();
        return true;
    }
    if (a.stroking) {
        a.stroking = false;
        runGrabCut();
        return true;
    }
    return true;
}

// Takes keys only while a tool is in progress. Return during a stroke and Backspace in box mode
// are then taken without effect.
bool Canvas::assistKeyPress(QKeyEvent* event)
{
    if (!isAssistedMode(d->_createMode) || !d->assist)
        return false;
    detail::AssistState& a = *d->assist;
    const bool busy = a.dragging || !a.proposal.isEmpty() || !a.anchors.empty();
    if (!busy)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelAssist();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!a.proposal.isEmpty() && !a.stroking)
            finishAssist(a.proposal);
        return true;
    case Qt::Key_Backspace:
        removeLastAnchor();
        return true;
    default:
        return false;
    }
}

bool Canvas::removeLastAnchor()
{
    if (!d->assist || d->assist->anchors.empty())
        return false;
    detail::AssistState& a = *d->assist;
    if (a.anchors.size() == 1) {
        cancelAssist();
        return true;
    }
    a.anchors.pop_back();
    a.anchorAt.pop_back();
    // Cuts the path back to the previous anchor, keeping that point: indices {0, 4, 9} become {0,
    // 4} and 10 points shrink to 5.
    a.committed.resize(a.anchorAt.back() + 1);
    a.live.clear();
    a.closing = false;
    // The wire still starts from the removed anchor and has to be prepared again from the one now
    // last.
    a.wire.prepare(assistImage(), a.anchors.back());
    update();
    return true;
}

// Alt must be the only modifier held.
bool Canvas::assistWheel(QWheelEvent* event)
{
    if (d->_createMode != QLatin1String("wand_polygon") || event->modifiers() != Qt::AltModifier)
        return false;
    // With Alt held some platforms turn the vertical wheel into a horizontal one.
    const QPoint delta = event->angleDelta();
    // Whole notches only: a delta of -240 gives -2 and lowers the tolerance by 8, while 60 gives
    // 0. The event is accepted either way.
    const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    if (steps != 0)
        setWandTolerance(d->wandTolerance + steps * WAND_TOLERANCE_STEP);
    event->accept();
    return true;
}

// Draws in image coordinates, so sizes are divided by the scale to look steady on screen. The
// lower limits take over when zoomed in: the pen is 4 image pixels wide at scale 0.5, but stays at
// 1 from scale 2 upward.
void Canvas::paintAssist(QPainter& p)
{
    if (!d->assist || !isAssistedMode(d->_createMode))
        return;
    const detail::AssistState& a = *d->assist;
    const double s = d->scale;
    QPen pen(Shape::defaults.line_color, std::max(1.0, 2.0 / s));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    if (a.dragging)
        p.drawRect(QRectF(a.boxStart, a.boxEnd).normalized());
    if (!a.proposal.isEmpty()) {
        p.setBrush(Shape::defaults.fill_color);
        p.drawPolygon(a.proposal);
        p.setBrush(Qt::NoBrush);
        for (const assist::Stroke& stroke : a.strokes) {
            p.setPen(QPen(stroke.foreground ? QColor(0, 200, 0) : QColor(220, 0, 0),
                          2.0 * stroke.radius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(toPolyline(stroke.points));
        }
    }
    if (!a.anchors.empty()) {
        p.drawPolyline(toPolyline(a.committed));
        p.drawPolyline(toPolyline(a.live));
        const double r = std::max(2.0, 4.0 / s);
        p.setBrush(Shape::defaults.vertex_fill_color);
        for (const cv::Point& anchor : a.anchors)
            p.drawRect(QRectF(anchor.x - r, anchor.y - r, 2 * r, 2 * r));
    }
}

} // namespace markora
