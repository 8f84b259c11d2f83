// The canvas's side of its tools' facade.
#include "widgets/canvas/tools/tool_context.h"

#include "core/geometry.h"
#include "widgets/canvas/canvas_p.h"

#include <QMenu>
#include <QMouseEvent>

#include <opencv2/core.hpp>

namespace markora {

namespace detail {

/// The whole image as shown, made for the assisted tools once per image generation.
struct ShownImage
{
    quint64 generation = 0;
    QImage image;
    cv::Mat mat;
};

} // namespace detail

namespace {

/// Touched shapes beyond this many are not looked up one by one: the next step compares all.
constexpr size_t MAX_TOUCHED = 4096;

} // namespace

const ShapeList& ToolContext::shapes() const
{
    return d.shapes;
}

const ShapeList& ToolContext::selection() const
{
    return d.selectedShapes;
}

QSize ToolContext::imageSize() const
{
    return d.imageSize;
}

double ToolContext::scale() const
{
    return d.scale;
}

double ToolContext::tolerance() const
{
    return d.epsilon / d.scale;
}

bool ToolContext::isVisible(const ShapePtr& shape) const
{
    return canvas.isVisible(shape);
}

bool ToolContext::outOfPixmap(const QPointF& point) const
{
    return canvas.outOfPixmap(point);
}

QPointF ToolContext::intersectionPoint(const QPointF& p1, const QPointF& p2) const
{
    return canvas.intersectionPoint(p1, p2);
}

bool ToolContext::closeEnough(const QPointF& p1, const QPointF& p2) const
{
    return distance(p1 - p2) < tolerance();
}

QPointF ToolContext::pointer() const
{
    return d.prevMovePoint;
}

bool ToolContext::snapping() const
{
    return d.snapping;
}

void ToolContext::setSnapping(bool value)
{
    d.snapping = value;
}

bool ToolContext::fillDrawing() const
{
    return d.fillDrawing;
}

bool ToolContext::doubleClickCloses() const
{
    return d.doubleClickCloses;
}

double ToolContext::assistEpsilon() const
{
    return d.assistEpsilon;
}

int ToolContext::wandTolerance() const
{
    return d.wandTolerance;
}

void ToolContext::setWandTolerance(int value)
{
    canvas.setWandTolerance(value);
}

QString ToolContext::keypointsLabel() const
{
    return d.keypointsLabel;
}

detail::ShapeIndex& ToolContext::index()
{
    return d.syncedIndex();
}

Hover& ToolContext::hover()
{
    return d.hover;
}

const cv::Mat& ToolContext::shownImage()
{
    if (!d.shownImage)
        d.shownImage = std::make_shared<detail::ShownImage>();
    detail::ShownImage& shown = *d.shownImage;
    if (shown.generation == d.imageGeneration && !shown.mat.empty())
        return shown.mat;
    // The full level of the pyramid, adjusted as the tiles shown are. An image shown from
    // disk has no such level in memory: the tools find no image there.
    shown.image = d.pyramid ? d.pyramid->fullImage() : QImage();
    if (d.imageFilter && !shown.image.isNull())
        shown.image = d.imageFilter(shown.image);
    if (shown.image.isNull()) {
        shown.mat = cv::Mat();
    } else if (shown.image.format() == QImage::Format_RGB32) {
        // The shown pixels themselves, shared and never written (constBits does not detach):
        // converting all of a large image took longer than a tool's whole work, and the
        // tools convert only the part they look at.
        shown.mat = cv::Mat(shown.image.height(), shown.image.width(), CV_8UC4,
            const_cast<uchar*>(shown.image.constBits()), static_cast<size_t>(shown.image.bytesPerLine()));
    } else {
        shown.image = shown.image.convertToFormat(QImage::Format_BGR888);
        shown.mat = cv::Mat(shown.image.height(), shown.image.width(), CV_8UC3, shown.image.bits(),
            static_cast<size_t>(shown.image.bytesPerLine()));
    }
    shown.generation = d.imageGeneration;
    return shown.mat;
}

void ToolContext::select(const ShapeList& shapes)
{
    canvas.selectShapes(shapes);
}

void ToolContext::deselect()
{
    canvas.deSelectShape();
}

void ToolContext::unHighlight()
{
    canvas.unHighlight();
}

void ToolContext::addShape(const ShapePtr& shape)
{
    canvas.addShape(shape);
}

void ToolContext::pointsChanged(const Shape* shape)
{
    d.index.update(shape);
    if (d.touchedMany)
        return;
    d.touched.insert(shape);
    if (d.touched.size() > MAX_TOUCHED) {
        d.touched.clear();
        d.touchedMany = true;
    }
}

void ToolContext::dragged(std::vector<Shape*> shapes)
{
    d.movedByDrag = std::move(shapes);
}

void ToolContext::finishEdit(const ShapePtr& shape)
{
    canvas.finishEdit(shape);
}

void ToolContext::storeEdit()
{
    canvas.storeTouched(ShapeChange::EditPoints);
    emit canvas.shapeMoved();
}

void ToolContext::drawingStarted(bool drawing)
{
    emit canvas.drawingPolygon(drawing);
}

void ToolContext::status(const QString& text)
{
    emit canvas.statusMessage(text);
}

void ToolContext::cutDrawn(const ShapePtr& shape, const QVector<QPointF>& line)
{
    emit canvas.cutDrawn(shape, line);
}

void ToolContext::vertexSelected(bool selected)
{
    emit canvas.vertexSelected(selected);
}

void ToolContext::setToolTip(const QString& text)
{
    // Every pointer move sets it: an unchanged tip sends no change event through the application.
    if (canvas.toolTip() != text)
        canvas.setToolTip(text);
}

void ToolContext::setStatusTip(const QString& text)
{
    canvas.setStatusTip(text);
}

void ToolContext::overrideCursor(Qt::CursorShape cursor)
{
    canvas.overrideCursor(cursor);
}

void ToolContext::restoreCursor()
{
    canvas.restoreCursor();
}

void ToolContext::openContextMenu(QMouseEvent& event)
{
    const bool carriesCopies = !d.editTool->copies().isEmpty();
    QMenu* menu = d.menus[carriesCopies ? 1 : 0];
    canvas.restoreCursor();
    // An empty menu would only flash; it counts as dismissed.
    const QAction* chosen = nullptr;
    if (menu && !menu->isEmpty())
        chosen = menu->exec(canvas.mapToGlobal(event.pos()));
    if (!chosen && !d.editTool->copies().isEmpty()) {
        d.editTool->takeCopies();
        canvas.repaint();
    }
}

void ToolContext::update()
{
    canvas.update();
}

void ToolContext::repaint()
{
    canvas.repaint();
}

} // namespace markora
