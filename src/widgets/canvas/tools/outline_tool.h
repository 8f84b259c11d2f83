#pragma once
// What the assisted tools share: each outlines an object on the image and ends in an ordinary
// polygon, so labelling, undo and saving see nothing new.
#include "widgets/canvas/tools/canvas_tool.h"

#include <QPolygonF>

#include <opencv2/core.hpp>

#include <vector>

namespace markora {

class OutlineTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void move(QMouseEvent& event, const QPointF& pos) override;
    /// Escape drops the work, Return accepts it, Backspace takes a step back, while busy.
    void keyPress(QKeyEvent& event) override;
    void cancel() override;
    void imageChanged() override { cancel(); }

protected:
    /// Whether an outline is under way.
    virtual bool busy() const = 0;
    /// Forgets the work in progress.
    virtual void reset() = 0;
    /// The pointer moved while the tool is busy (the cursor is already set).
    virtual void track(QMouseEvent& event, const QPointF& pos) = 0;
    /// Return or Enter while busy.
    virtual void accept() { }
    /// Backspace while busy.
    virtual void stepBack() { }
    /// Makes `polygon` a new shape, or reports that no outline was found.
    void finish(QPolygonF polygon);
    /// The image pixel under `pos`, clamped into the image.
    cv::Point pixelOf(const QPointF& pos) const;
    static QPolygonF toPolygon(const std::vector<cv::Point>& outline);
};

} // namespace markora
