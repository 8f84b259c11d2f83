#pragma once
// Guided placement of a keypoints shape: each click places the template's next keypoint, the
// status line names it; Shift+click places it hidden, N skips it, Backspace takes the last
// back, Return ends early. After the last keypoint the shape is finished like any other.
#include "widgets/canvas/tools/canvas_tool.h"

#include "core/skeleton.h"

#include <QString>

namespace markora {

class KeypointsTool : public CanvasTool
{
public:
    explicit KeypointsTool(ToolContext& context)
        : CanvasTool(context)
    {
    }

    void press(QMouseEvent& event, const QPointF& pos) override;
    void move(QMouseEvent& event, const QPointF& pos) override;
    void keyPress(QKeyEvent& event) override;
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

    void cancel() override;
    void shapesReloaded() override { current.reset(); }
    ShapePtr inProgress() const override { return current; }
    bool undoLastPoint() override;
    bool canFinish() const override { return current != nullptr; }

private:
    /// The template chosen for the canvas, else the selected shape's label's, else the first
    /// one configured.
    QString chosenLabel() const;
    /// Starts a shape of `label`'s template with every keypoint unlabelled; false without one.
    bool start();
    /// Gives the next keypoint `visibility` (at `pos` unless unlabelled), finishing after the last.
    void place(const QPointF& pos, int visibility);
    void finish();
    void showStatus();
    const SkeletonTemplate* skeleton() const;

    ShapePtr current; ///< the shape being placed (null: none)
    int next = 0; ///< index of the keypoint the next click places
};

} // namespace markora
