#pragma once
// The canvas as its tools see it: the shapes, the selection, the view's transforms, the hover
// highlight, and the ways to change shapes, ask for a repaint and report. Tools hold a
// reference to it and never see the canvas widget's own state or the window.
#include "core/shape.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <Qt>

#include <optional>
#include <vector>

class QMouseEvent;
class QWidget;

namespace cv {
class Mat;
}

namespace markora {

class Canvas;
struct CanvasPrivate;
using ShapeList = QList<ShapePtr>;

namespace detail {
class ShapeIndex;
}

/// The shape, vertex or edge under the pointer in edit mode, and the one before it (the menu
/// and the shortcuts act on the last one the pointer touched).
struct Hover
{
    ShapePtr shape;
    std::optional<int> vertex;
    std::optional<int> edge;
    ShapePtr prevShape;
    std::optional<int> prevVertex;
    std::optional<int> prevEdge;
    /// The shape pressed on was selected before the press: a click without a drag deselects it.
    bool shapeIsSelected = false;
};

class ToolContext
{
public:
    ToolContext(Canvas& canvas, CanvasPrivate& d)
        : canvas(canvas)
        , d(d)
    {
    }

    // ---- What tools read ----
    const ShapeList& shapes() const;
    const ShapeList& selection() const;
    QSize imageSize() const;
    double scale() const;
    /// Pick and snap tolerance in image pixels at the present scale.
    double tolerance() const;
    bool isVisible(const ShapePtr& shape) const;
    bool outOfPixmap(const QPointF& point) const;
    /// Where the way from p1 (inside) toward p2 (outside) leaves the image.
    QPointF intersectionPoint(const QPointF& p1, const QPointF& p2) const;
    bool closeEnough(const QPointF& p1, const QPointF& p2) const;
    /// The pointer's last position in image coordinates.
    QPointF pointer() const;
    bool snapping() const;
    void setSnapping(bool value);
    bool fillDrawing() const;
    bool doubleClickCloses() const;
    double assistEpsilon() const;
    int wandTolerance() const;
    void setWandTolerance(int value);
    /// The label of the template chosen for new keypoints shapes (empty: none chosen).
    QString keypointsLabel() const;
    /// The shape index brought up to the shape list.
    detail::ShapeIndex& index();
    Hover& hover();
    /// The image as shown (brightness and contrast applied), for the assisted tools; empty
    /// for an image shown from disk.
    const cv::Mat& shownImage();

    // ---- What tools do ----
    /// Sets the selection, then emits selectionChanged.
    void select(const ShapeList& shapes);
    void deselect();
    void unHighlight();
    /// Closes `shape`, appends it as a new shape (one undo step) and emits newShape.
    void addShape(const ShapePtr& shape);
    /// Tells the index of a shape whose points the tool changed in place.
    void pointsChanged(const Shape* shape);
    /// The shapes a drag has just moved, right before the repaint that shows them.
    void dragged(std::vector<Shape*> shapes);
    /// Ends an edit of `shape` in place: one undo step and shapeMoved, when its points changed.
    void finishEdit(const ShapePtr& shape);
    /// Ends an edit made without the mouse (a key): one undo step and shapeMoved.
    void storeEdit();
    void drawingStarted(bool drawing);
    void status(const QString& text);
    /// Hands a finished cut line across `shape` to the canvas's owner (cutDrawn).
    void cutDrawn(const ShapePtr& shape, const QVector<QPointF>& line);
    void vertexSelected(bool selected);
    void setToolTip(const QString& text);
    void setStatusTip(const QString& text);
    void overrideCursor(Qt::CursorShape cursor);
    void restoreCursor();
    void openContextMenu(QMouseEvent& event);
    void update();
    void repaint();

private:
    Canvas& canvas;
    CanvasPrivate& d;
};

} // namespace markora
