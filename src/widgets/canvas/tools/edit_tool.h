#pragma once
// Edit mode: hover highlights, selecting by click or by a rubber band, dragging vertices and
// shapes inside the image, arrow keys, vertex insertion and removal, right-button copy/move drags,
// and the keys that edit keypoints shapes.
#include "widgets/canvas/tools/canvas_tool.h"

#include <QList>
#include <QRectF>

#include <optional>
#include <utility>

namespace markora {

using ShapeList = QList<ShapePtr>;

class EditTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(QMouseEvent& event, const QPointF& pos) override;
    void move(QMouseEvent& event, const QPointF& pos) override;
    void release(QMouseEvent& event, const QPointF& pos) override;
    void keyPress(QKeyEvent& event) override;
    void keyRelease(QKeyEvent& event) override;
    /// The rubber band and the copies a right-button drag carries.
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

    /// Copies dragged with the right button, waiting for the copy/move menu's answer.
    const ShapeList& copies() const { return dragCopies; }
    /// Hands the copies over (to the canvas's endMove), leaving none.
    ShapeList takeCopies() { return std::exchange(dragCopies, {}); }
    /// Copies of the selection two pixels off, as copies() (the canvas then keeps them).
    void makeDuplicates();
    /// Moves `shapes` so that their first point lands two pixels off, inside the image.
    void shiftShapes(const ShapeList& shapes);
    /// Removes the vertex hovered last; returns whether one went. The caller stores the step.
    bool removeHoveredVertex();
    /// The rubber band in image coordinates, while a drag from empty space goes on.
    const std::optional<QRectF>& band() const { return bandRect; }

private:
    void dragRight(const QPointF& pos);
    void dragLeft(const QPointF& pos);
    void hoverPass(const QPointF& pos);
    bool hoverOn(const ShapePtr& shape, const QPointF& pos, double tolerance);
    void pressLeft(QMouseEvent& event, const QPointF& pos);
    void selectShapePoint(const QPointF& point, bool multiple_selection_mode);
    void selectInBand(const QRectF& band, bool adds);
    void calculateOffsets(const QPointF& point);
    void boundedMoveVertex(const QPointF& pos);
    bool boundedMoveShapes(const ShapeList& shapes, QPointF pos);
    void moveByKeyboard(const QPointF& offset);
    void addPointToEdge();
    void removeSelectedPoint();
    ShapePtr topShapeAt(const QPointF& point);

    // ---- Keypoints (edit_tool_keypoints.cpp) ----
    /// V, F and the numbers on keypoints shapes; returns whether the key was one of them.
    bool keypointsKey(QKeyEvent& event);
    /// The keypoint V acts on: the hovered one, else the one touched last on the hovered or a
    /// selected shape.
    std::pair<ShapePtr, int> targetKeypoint() const;
    /// One undo step for edits made by key, and the status line's list brought up to date.
    void keypointsEdited(const ShapePtr& shape);

    ShapeList dragCopies;
    QPointF prevPoint; ///< (0, 0) counts as unset
    std::pair<QPointF, QPointF> offsets;
    bool movingShape = false;
    std::optional<QRectF> bandRect;
    QPointF bandOrigin;
    bool bandAdds = false; ///< Ctrl held at the press: the band adds to the selection
};

} // namespace markora
