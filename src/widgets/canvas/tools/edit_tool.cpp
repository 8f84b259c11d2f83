// Edit mode: hover highlights, selecting by click or band, dragging vertices and selections
// inside the image, arrow keys, vertex insertion and removal, right-button copy/move drags.
#include "widgets/canvas/tools/edit_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/shape_index.h"
#include "widgets/canvas/tools/keypoints_edits.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace markora {

namespace {

/// The rubber band's inside: a tint that leaves the shapes under it readable.
constexpr int BAND_FILL_ALPHA = 40;

// The pointers are borrowed: they stay valid only as long as the shapes are owned elsewhere, so
// they are for immediate use in a call.
std::vector<Shape*> pointersOf(const ShapeList& shapes)
{
    std::vector<Shape*> pointers;
    pointers.reserve(size_t(shapes.size()));
    for (const ShapePtr& shape : shapes)
        pointers.push_back(shape.get());
    return pointers;
}

/// A cheap test that rules out every hover case (vertex, edge, inside) for most shapes.
bool mayHit(const Shape& shape, const QPointF& pos, double tolerance)
{
    if (shape.points.isEmpty())
        return false;
    const QRectF box = detail::pointBounds(shape);
    const QRectF reach = box.adjusted(-tolerance, -tolerance, tolerance, tolerance);
    if (pos.x() >= reach.left() && pos.x() <= reach.right() && pos.y() >= reach.top() && pos.y() <= reach.bottom())
        return true;
    // A shape that takes new points and has a zero-length edge is not ruled out by distance; the
    // exact tests in hoverOn decide.
    return shape.canAddPoint() && detail::hasZeroLengthEdge(shape);
}

// Borders count, and so does a box without width or height, which QRectF::contains would refuse.
bool mayContain(const Shape& shape, const QPointF& pos)
{
    const QRectF box = detail::pointBounds(shape);
    return !shape.points.isEmpty() && pos.x() >= box.left() && pos.x() <= box.right() && pos.y() >= box.top()
        && pos.y() <= box.bottom();
}

/// Positions, ascending, of the shapes that may answer a hover at `pos`: those whose bounds
/// come within `tolerance`, and those that answer anywhere. A hair wider than the exact test,
/// which still decides.
std::vector<int> hoverCandidates(detail::ShapeIndex& index, const QPointF& pos, double tolerance)
{
    // With a tolerance of 10 the reach is 10.000000011. The fixed addend keeps the query rectangle
    // from being empty at a tolerance of 0.
    const double reach = tolerance * (1 + 1e-9) + 1e-9;
    std::vector<int> found = index.query(QRectF(pos.x() - reach, pos.y() - reach, 2 * reach, 2 * reach));
    const std::vector<int>& anywhere = index.hitAnywhere();
    if (!anywhere.empty()) {
        std::vector<int> merged;
        merged.reserve(found.size() + anywhere.size());
        // set_union needs both lists ascending and keeps the result so; a shape found in both
        // lists comes out once. hoverPass relies on this order.
        std::set_union(found.begin(), found.end(), anywhere.begin(), anywhere.end(), std::back_inserter(merged));
        found.swap(merged);
    }
    return found;
}

/// Integer part toward zero: -3.7 counts as -3.
double truncated(double value)
{
    return std::trunc(value);
}

} // namespace

// Walks the candidates from the highest position down, so among overlapping shapes the last in the
// list wins. The bounds test comes before containsPoint to spare the exact test for most
// candidates. Null when no visible shape contains the point.
ShapePtr EditTool::topShapeAt(const QPointF& point)
{
    const std::vector<int> candidates = ctx.index().query(QRectF(point, point));
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const ShapePtr& shape = ctx.shapes().at(*it);
        if (ctx.isVisible(shape) && mayContain(*shape, point) && shape->containsPoint(point))
            return shape;
    }
    return nullptr;
}

// ---- Mouse ----

void EditTool::move(QMouseEvent& event, const QPointF& pos)
{
    // With both buttons held, the right-button drag wins.
    if (event.buttons() & Qt::RightButton)
        dragRight(pos);
    else if (event.buttons() & Qt::LeftButton)
        dragLeft(pos);
    else
        hoverPass(pos);
}

void EditTool::dragRight(const QPointF& pos)
{
    // The first move of a drag only makes the copies, in the else branch; the moves after it carry
    // them along. The selected shapes themselves stay where they are until the copies are taken
    // over.
    if (!dragCopies.isEmpty() && detail::isSet(prevPoint)) {
        ctx.overrideCursor(CURSOR_MOVE);
        boundedMoveShapes(dragCopies, pos);
        ctx.repaint();
    } else if (!ctx.selection().isEmpty()) {
        dragCopies.clear();
        for (const ShapePtr& shape : ctx.selection())
            dragCopies.append(shape->copy());
        ctx.repaint();
    }
}

void EditTool::dragLeft(const QPointF& pos)
{
    Hover& hover = ctx.hover();
    if (bandRect) {
        // The rectangle keeps the press as its first corner, so dragging left or up gives it a
        // negative width or height. Whoever reads it normalises it first.
        bandRect = QRectF(bandOrigin, pos);
        ctx.update();
    } else if (hover.vertex) {
        boundedMoveVertex(pos);
        if (hover.shape)
            ctx.dragged({hover.shape.get()});
        ctx.repaint();
        // Tells release that there is an edit to hand to finishEdit, and that this was no plain
        // click.
        movingShape = true;
    } else if (!ctx.selection().isEmpty() && detail::isSet(prevPoint)) {
        ctx.overrideCursor(CURSOR_MOVE);
        boundedMoveShapes(ctx.selection(), pos);
        ctx.dragged(pointersOf(ctx.selection()));
        ctx.repaint();
        movingShape = true;
    }
}

void EditTool::hoverPass(const QPointF& pos)
{
    const double tolerance = ctx.tolerance();
    bool found = false;
    const std::vector<int> candidates = hoverCandidates(ctx.index(), pos, tolerance);
    // From the last shape to the first, the same order as in topShapeAt, stopping at the first
    // that hoverOn accepts.
    for (auto it = candidates.rbegin(); it != candidates.rend() && !found; ++it) {
        const ShapePtr& shape = ctx.shapes().at(*it);
        if (ctx.isVisible(shape) && mayHit(*shape, pos, tolerance))
            found = hoverOn(shape, pos, tolerance);
    }
    if (!found) {
        ctx.setToolTip(QString()); // away from shapes there is nothing to explain
        ctx.unHighlight();
    }
    ctx.vertexSelected(ctx.hover().vertex.has_value());
}

// Tries vertex, then edge, then inside, since a corner also lies on its edges and the inside would
// hide both. Each branch clears the old shape's vertex highlight before h.shape is overwritten.
// The prev fields remember what was hovered before: going from vertex 2 onto an edge leaves
// prevVertex at 2 for that pass, and the next pass over the edge empties it. Returns false without
// touching the hover state when the shape is not hit.
bool EditTool::hoverOn(const ShapePtr& shape, const QPointF& pos, double tolerance)
{
    Hover& h = ctx.hover();
    const std::optional<int> index = shape->nearestVertex(pos, tolerance);
    const std::optional<int> edge = shape->canAddPoint() ? shape->nearestEdge(pos, tolerance) : std::nullopt;
    QString text;
    Qt::CursorShape cursor = CURSOR_POINT;
    if (index) {
        if (h.vertex && h.shape)
            h.shape->highlightClear();
        h.prevEdge = h.edge;
        h.vertex = h.prevVertex = index;
        h.edge.reset();
        shape->highlightVertex(*index, Shape::MOVE_VERTEX);
        text = QCoreApplication::translate("markora::Canvas", "Click & drag to move point");
    } else if (edge) {
        if (h.vertex && h.shape)
            h.shape->highlightClear();
        h.prevVertex = h.vertex;
        h.vertex.reset();
        h.edge = h.prevEdge = edge;
        text = QCoreApplication::translate("markora::Canvas", "Click to create point");
    } else if (shape->containsPoint(pos)) {
        if (h.vertex && h.shape)
            h.shape->highlightClear();
        h.prevVertex = h.vertex;
        h.vertex.reset();
        h.prevEdge = h.edge;
        h.edge.reset();
        cursor = CURSOR_GRAB;
        text = QCoreApplication::translate("markora::Canvas", "Click & drag to move shape '%s'")
                   .replace(QLatin1String("%s"), shape->label.value_or(QString()));
    } else {
        return false;
    }
    h.shape = h.prevShape = shape;
    ctx.overrideCursor(cursor);
    // A keypoint is known by its name: which joint it is matters more than how to move it.
    const SkeletonTemplate* skeleton = index ? keypoints::templateOf(*shape) : nullptr;
    // The template is looked up only when a vertex was hit, so index holds a value here. The
    // status tip keeps the explanation of the action.
    ctx.setToolTip(skeleton ? skeleton->keypoints[*index] : text);
    ctx.setStatusTip(text);
    ctx.update();
    return true;
}

void EditTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() == Qt::LeftButton) {
        pressLeft(event, pos);
    } else if (event.button() == Qt::RightButton) {
        const Hover& h = ctx.hover();
        // A press on one of several selected shapes leaves the selection alone, so that a drag can
        // copy them all.
        if (ctx.selection().isEmpty() || (h.shape && !ctx.selection().contains(h.shape))) {
            selectShapePoint(pos, event.modifiers() == Qt::ControlModifier);
            ctx.repaint();
        }
        prevPoint = pos;
    }
}

void EditTool::pressLeft(QMouseEvent& event, const QPointF& pos)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    const Hover& h = ctx.hover();
    // Decided before anything is inserted, removed or selected, since those steps change the hover
    // state it is read from.
    const bool onEmptySpace = !h.edge && !h.vertex && !topShapeAt(pos);
    if (onEmptySpace) {
        // A drag from here draws a rubber band; with Ctrl it adds to the selection, which
        // the press then keeps.
        bandRect = QRectF(pos, pos);
        bandOrigin = pos;
        bandAdds = mods == Qt::ControlModifier;
    }
    // h refers to the live hover state: after an insertion it names the new vertex, so
    // selectShapePoint highlights it and the same press can go on to drag it.
    if (h.edge)
        addPointToEdge();
    else if (h.vertex && mods == Qt::ShiftModifier)
        removeSelectedPoint();
    // selectShapePoint would deselect on empty space, and a Ctrl band needs the old selection to
    // add to.
    if (!(onEmptySpace && bandAdds))
        selectShapePoint(pos, mods == Qt::ControlModifier);
    prevPoint = pos;
    ctx.repaint();
}

void EditTool::release(QMouseEvent& event, const QPointF& pos)
{
    Hover& h = ctx.hover();
    if (event.button() == Qt::RightButton) {
        CanvasTool::release(event, pos);
    } else if (event.button() == Qt::LeftButton && bandRect) {
        const QRectF band = bandRect->normalized();
        // The band is gone before the selection changes, so band() no longer reports one while
        // ctx.select runs.
        bandRect.reset();
        selectInBand(band, bandAdds);
        ctx.update();
    } else if (event.button() == Qt::LeftButton) {
        // A click without a drag on a shape that was selected before the press takes it out of the
        // selection. This waits for the release because at the press it could still become a drag.
        if (h.shape && h.shapeIsSelected && !movingShape) {
            ShapeList rest = ctx.selection();
            rest.removeAll(h.shape);
            ctx.select(rest);
        }
    }
    if (movingShape && h.shape) {
        ctx.finishEdit(h.shape);
        movingShape = false;
    }
}

void EditTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    if (bandRect) {
        p.save();
        QPen pen(style.select_line_color.isValid() ? style.select_line_color : QColor(Qt::white));
        // A cosmetic pen keeps its width on screen at any zoom; the painter is scaled to image
        // coordinates.
        pen.setCosmetic(true);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        QColor inside = pen.color();
        inside.setAlpha(BAND_FILL_ALPHA);
        p.setBrush(inside);
        p.drawRect(bandRect->normalized());
        p.restore();
    }
    for (const ShapePtr& copy : qAsConst(dragCopies))
        copy->paint(p, style);
}

// ---- Selecting ----

void EditTool::selectShapePoint(const QPointF& point, bool multiple_selection_mode)
{
    Hover& h = ctx.hover();
    if (h.vertex) {
        if (h.shape)
            h.shape->highlightVertex(*h.vertex, Shape::MOVE_VERTEX);
    } else if (const ShapePtr shape = topShapeAt(point)) {
        if (!ctx.selection().contains(shape)) {
            ctx.select(multiple_selection_mode ? ctx.selection() + ShapeList {shape} : ShapeList {shape});
            h.shapeIsSelected = false;
        } else {
            h.shapeIsSelected = true;
        }
        // Runs after the selection is changed, because it measures the selection as it now stands.
        calculateOffsets(point);
        return;
    }
    ctx.deselect();
}

void EditTool::selectInBand(const QRectF& band, bool adds)
{
    // A band no wider than a screen pixel was a click: the press already did what a click does.
    if (band.width() * ctx.scale() < 1 && band.height() * ctx.scale() < 1)
        return;
    // The list keeps the order of selection, while the set beside it makes the check for
    // duplicates quick in a large selection.
    ShapeList chosen = adds ? ctx.selection() : ShapeList();
    QSet<const Shape*> taken;
    for (const ShapePtr& shape : qAsConst(chosen))
        taken.insert(shape.get());
    for (const int i : ctx.index().query(band)) {
        const ShapePtr& shape = ctx.shapes().at(i);
        if (shape->points.isEmpty() || !ctx.isVisible(shape))
            continue;
        const QRectF bounds = detail::pointBounds(*shape);
        // The index query is only a first choice; a shape has to lie wholly inside, borders
        // included. A band from x 10 to 50 takes a shape from 20 to 50 but not one from 20 to 60.
        const bool inside = bounds.left() >= band.left() && bounds.right() <= band.right() && bounds.top() >= band.top()
            && bounds.bottom() <= band.bottom();
        if (inside && !taken.contains(shape.get())) {
            taken.insert(shape.get());
            chosen.append(shape);
        }
    }
    if (chosen == ctx.selection())
        return;
    // An empty result gets this far only if there was a selection to drop; otherwise the
    // comparison above has already returned.
    if (chosen.isEmpty()) {
        ctx.deselect();
        return;
    }
    ctx.select(chosen);
    // A flag left from an earlier press must not make a later release take a shape out of this
    // selection.
    ctx.hover().shapeIsSelected = false;
}

// Stores where the selection's common bounding box lies relative to the grip, so boundedMoveShapes
// can tell from a pointer position alone where the box would land. In a 100 by 80 image, a box
// from (20, 30) to (60, 50) gripped at (25, 40) gives (-5, -10) and (35, 10). The starting values
// are the opposite borders, so the first shape replaces them.
void EditTool::calculateOffsets(const QPointF& point)
{
    const QSize size = ctx.imageSize();
    double left = size.width() - 1;
    double right = 0;
    double top = size.height() - 1;
    double bottom = 0;
    for (const ShapePtr& shape : ctx.selection()) {
        const QRectF rect = shape->boundingRect();
        left = std::min(left, rect.left());
        right = std::max(right, rect.right());
        top = std::min(top, rect.top());
        bottom = std::max(bottom, rect.bottom());
    }
    offsets = {QPointF(left - point.x(), top - point.y()), QPointF(right - point.x(), bottom - point.y())};
}

// ---- Moving ----

void EditTool::boundedMoveVertex(const QPointF& position)
{
    const Hover& h = ctx.hover();
    // The hovered index can outlive its vertex: after the last of four points is removed it still
    // says 3 while only 0 to 2 exist.
    if (!h.shape || !h.vertex || *h.vertex < 0 || *h.vertex >= h.shape->size())
        return;
    const int index = *h.vertex;
    const QPointF p = (*h.shape)[index];
    QPointF pos = position;
    // A pointer outside the image moves the vertex to the border, on the line from where the
    // vertex is now.
    if (ctx.outOfPixmap(pos))
        pos = ctx.intersectionPoint(p, pos);
    h.shape->moveVertexBy(index, pos - p);
    ctx.pointsChanged(h.shape.get());
}

// Moves the shapes by the way from prevPoint to pos, with pos first corrected so that the box
// described by offsets stays in the image. A pointer outside the image moves nothing. Returns
// whether anything moved; offsets and prevPoint must fit the shapes passed in.
bool EditTool::boundedMoveShapes(const ShapeList& shapes, QPointF pos)
{
    if (ctx.outOfPixmap(pos))
        return false;
    const QPointF o1 = pos + offsets.first;
    if (ctx.outOfPixmap(o1))
        pos -= QPointF(truncated(std::min(0.0, o1.x())), truncated(std::min(0.0, o1.y())));
    // Taken from the pos corrected above. In an image 100 wide, a right side that would land at
    // 103 pulls pos back by 3. Corrections are whole pixels, so a fraction of one may remain.
    const QPointF o2 = pos + offsets.second;
    if (ctx.outOfPixmap(o2)) {
        const QSize size = ctx.imageSize();
        pos += QPointF(
            truncated(std::min(0.0, size.width() - o2.x())), truncated(std::min(0.0, size.height() - o2.y())));
    }
    const QPointF shift = pos - prevPoint;
    if (shift.x() == 0 && shift.y() == 0)
        return false;
    for (const ShapePtr& shape : shapes) {
        shape->moveBy(shift);
        ctx.pointsChanged(shape.get());
    }
    // The corrected position is kept, not the pointer's, so the next shift starts from where the
    // shapes really are.
    prevPoint = pos;
    return true;
}

void EditTool::shiftShapes(const ShapeList& shapes)
{
    if (shapes.isEmpty() || shapes.first()->size() == 0)
        return;
    const QPointF p = (*shapes.first())[0];
    // Zero offsets limit the move by the first point alone, and prevPoint set to that point makes
    // the shift exactly two pixels each way. A first point at (1, 1) would leave the image at (-1,
    // -1), so the second call takes it to (3, 3). Both fields are overwritten for later moves too.
    offsets = {QPointF(), QPointF()};
    prevPoint = p;
    if (!boundedMoveShapes(shapes, p - QPointF(2.0, 2.0)))
        boundedMoveShapes(shapes, p + QPointF(2.0, 2.0));
}

void EditTool::makeDuplicates()
{
    dragCopies.clear();
    for (const ShapePtr& shape : ctx.selection())
        dragCopies.append(shape->copy());
    shiftShapes(dragCopies);
}

void EditTool::moveByKeyboard(const QPointF& offset)
{
    if (ctx.selection().isEmpty() || ctx.imageSize().isEmpty())
        return;
    // The step starts from the last press or move position, not from where the pointer is now, so
    // the offsets measured at the press still describe the box.
    if (boundedMoveShapes(ctx.selection(), prevPoint + offset))
        ctx.dragged(pointersOf(ctx.selection()));
    ctx.repaint();
    // keyRelease looks at this to pass the move to finishEdit.
    movingShape = true;
}

// ---- Keys ----

void EditTool::keyPress(QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Up:
        moveByKeyboard(QPointF(0.0, -MOVE_SPEED));
        break;
    case Qt::Key_Down:
        moveByKeyboard(QPointF(0.0, MOVE_SPEED));
        break;
    case Qt::Key_Left:
        moveByKeyboard(QPointF(-MOVE_SPEED, 0.0));
        break;
    case Qt::Key_Right:
        moveByKeyboard(QPointF(MOVE_SPEED, 0.0));
        break;
    // Other keys go to the keypoints handling and not to CanvasTool, so Alt does not switch
    // snapping here.
    default:
        keypointsKey(event);
        break;
    }
}

void EditTool::keyRelease(QKeyEvent&)
{
    // The release of any key ends the move. finishEdit gets the first selected shape, even if
    // several were moved.
    if (movingShape && !ctx.selection().isEmpty()) {
        ctx.finishEdit(ctx.selection().first());
        movingShape = false;
    }
}

// ---- Vertices ----

void EditTool::addPointToEdge()
{
    Hover& h = ctx.hover();
    const ShapePtr shape = h.prevShape;
    const std::optional<int> index = h.prevEdge;
    // An index equal to the size is valid here and appends the point; removal below has to refuse
    // it.
    if (!shape || !index || *index < 0 || *index > shape->size())
        return;
    shape->insertPoint(*index, ctx.pointer());
    ctx.pointsChanged(shape.get());
    shape->highlightVertex(*index, Shape::MOVE_VERTEX);
    // The new point becomes the hovered vertex, so dragLeft moves it without another hover pass.
    // movingShape makes the release store the insertion even if no drag follows.
    h.shape = shape;
    h.vertex = index;
    h.edge.reset();
    movingShape = true;
}

void EditTool::removeSelectedPoint()
{
    Hover& h = ctx.hover();
    const ShapePtr shape = h.prevShape;
    const std::optional<int> index = h.prevVertex;
    if (!shape || !index || *index < 0 || *index >= shape->size())
        return;
    shape->removePoint(*index);
    ctx.pointsChanged(shape.get());
    shape->highlightClear();
    h.shape = shape;
    // The next point slides into the freed index, so without this a second removal would take a
    // neighbour that was not hovered.
    h.prevVertex.reset();
    movingShape = true;
}

bool EditTool::removeHoveredVertex()
{
    const ShapePtr target = ctx.hover().prevShape;
    const int before = target ? target->size() : 0;
    removeSelectedPoint();
    ctx.update();
    // Compares the number of points, since removeSelectedPoint reports nothing and may return
    // early. Without a shape hovered before, the answer is false.
    return target && target->size() < before;
}

} // namespace markora
