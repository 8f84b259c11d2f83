// Boolean edits and conversions of the selected shapes: union, subtract and intersect, the split
// of a shape along a drawn line, polygons into masks and masks into polygons, each one undo step.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/config_value.h"
#include "core/shape_record.h"
#include "dataset/polygon_geometry.h"
#include "dataset/shape_boolean.h"
#include "dataset/shape_conversion.h"
#include "widgets/canvas/canvas.h"

#include <algorithm>

namespace markora {

// Edits run as a round trip: the selected shapes become ShapeRecords, a library function computes
// new records from them, and these come back as shapes through replaceSelection, which swaps them
// on the canvas and in the rows and marks the document dirty. Combining and splitting replace
// nothing until the result is complete, so a std::invalid_argument leaves the shapes as they were.
// Each edit takes a group id from freshGroup where its results need one that no shape on the
// canvas holds.
int MainWindow::freshGroup() const
{
    int next = 0;
    // One above the highest id in use: groups 0 and 4 give 5, leaving the gap unfilled. Shapes
    // without a group are passed over, and with no group at all the answer is 0.
    for (const ShapePtr& shape : d->canvas->shapes())
        if (shape->group_id)
            next = std::max(next, *shape->group_id + 1);
    return next;
}

// `replaced` must hold at least one shape, as its front is read for every new one; the callers see
// to that.
void MainWindow::replaceSelection(const QList<ShapePtr>& replaced, const QList<ShapePtr>& by)
{
    // Colours and the other own fields follow the first shape, as its label does.
    for (const ShapePtr& shape : by) {
        shape->line_color = replaced.front()->line_color;
        shape->fill_color = replaced.front()->fill_color;
        shape->select_line_color = replaced.front()->select_line_color;
        shape->select_fill_color = replaced.front()->select_fill_color;
        shape->vertex_fill_color = replaced.front()->vertex_fill_color;
        shape->hvertex_fill_color = replaced.front()->hvertex_fill_color;
    }
    // Canvas and rows get the same two lists, which keeps them in step with each other.
    d->canvas->replaceShapes(replaced, by);
    replaceRows(replaced, by);
    setDirty();
}

namespace {

QVector<ShapeRecord> recordsOf(const QList<ShapePtr>& shapes)
{
    QVector<ShapeRecord> records;
    for (const ShapePtr& shape : shapes)
        records.append(toRecord(*shape));
    return records;
}

QList<ShapePtr> shapesOf(const QVector<ShapeRecord>& records)
{
    QList<ShapePtr> shapes;
    for (const ShapeRecord& record : records)
        shapes.append(toShape(record));
    return shapes;
}

} // namespace

void MainWindow::combineSelectedShapes(BooleanOp op)
{
    // Held by value, so the list stays the same through replaceSelection even if the canvas
    // changes its selection there.
    const QList<ShapePtr> selected = d->canvas->selectedShapes();
    if (selected.size() < 2) {
        errorMessage(tr("形状运算"), tr("请选择两个或更多形状。"));
        return;
    }
    QVector<ShapeRecord> result;
    try {
        result = boolean_edit(op, recordsOf(selected), freshGroup());
    } catch (const std::invalid_argument& e) {
        errorMessage(tr("形状运算"), QString::fromUtf8(e.what()).toHtmlEscaped());
        return;
    }
    // A result beyond the image keeps only what lies on it.
    const QRect image(QPoint(0, 0), d->canvas->imageSize());
    for (ShapeRecord& record : result) {
        if (record.shape_type == QLatin1String("mask")) {
            // In an image 100 wide, a box at x 90 with width 20 is cut to width 10.
            record.mask.setBox(record.mask.box() & image);
            record.mask.crop();
        }
    }
    replaceSelection(selected, shapesOf(result));
}

// Changes no shape: it only checks the selection and switches the tool. The cut itself is made by
// splitShape, which is handed the line.
void MainWindow::startSplit()
{
    const QList<ShapePtr>& selected = d->canvas->selectedShapes();
    if (selected.size() != 1 || !geometry::is_area_type(selected.front()->shape_type())) {
        errorMessage(tr("拆分"), tr("请选择一个多边形、矩形或圆。"));
        return;
    }
    toggleDrawMode(false, QStringLiteral("split"));
}

void MainWindow::splitShape(const ShapePtr& shape, const QVector<QPointF>& line)
{
    QVector<ShapeRecord> pieces;
    try {
        pieces = split_shape(toRecord(*shape), line, freshGroup());
    } catch (const std::invalid_argument& e) {
        // The shape stays selected in the split tool for another line.
        errorMessage(tr("拆分"), QString::fromUtf8(e.what()).toHtmlEscaped());
        return;
    }
    replaceSelection({shape}, shapesOf(pieces));
    // Reached only after a successful cut, so that a refused line does not end the split tool.
    setEditMode();
}

// Shapes are converted one by one, so a refusal does not hold up the others. The successes are
// gathered first and replaced in a single call, which makes them one undo step.
void MainWindow::convertSelectedToMasks()
{
    const QList<ShapePtr> selected = d->canvas->selectedShapes();
    const QRect image(QPoint(0, 0), d->canvas->imageSize());
    QList<ShapePtr> replaced, by;
    QStringList refused;
    for (const ShapePtr& shape : selected) {
        if (shape->isMask())
            continue;
        try {
            by.append(toShape(to_mask_shape(toRecord(*shape), image)));
            // Stands after the conversion on purpose: when that throws, the shape enters neither
            // list and stays on the canvas.
            replaced.append(shape);
        } catch (const std::exception& e) {
            refused << QString::fromUtf8(e.what());
        }
    }
    if (!replaced.isEmpty())
        replaceSelection(replaced, by);
    if (!refused.isEmpty())
        errorMessage(tr("转为掩膜"), refused.join(QStringLiteral("<br/>")).toHtmlEscaped());
}

void MainWindow::convertSelectedToPolygons()
{
    // Falls back to 1.0 when the setting is missing or no number; a negative one is raised to 0
    // where it is used.
    const double tolerance
        = config::number(config::member(config::member(d->_config, "canvas"), "mask_polygon_tolerance")).value_or(1.0);
    QList<ShapePtr> replaced, by;
    int holes = 0;
    int group = freshGroup();
    for (const ShapePtr& shape : d->canvas->selectedShapes()) {
        if (!shape->isMask())
            continue;
        // freshGroup sees only what is on the canvas, not the polygons gathered here, so the id is
        // counted on by hand: starting from 5, two masks get 5 and 6.
        const TracedPolygons traced = to_polygon_shapes(toRecord(*shape), std::max(0.0, tolerance), group++);
        holes += traced.lost_holes;
        // A mask that yields no polygon is left out of `replaced`, so it stays a mask instead of
        // vanishing.
        if (traced.shapes.isEmpty())
            continue;
        replaced.append(shape);
        by.append(shapesOf(traced.shapes));
    }
    if (!replaced.isEmpty())
        replaceSelection(replaced, by);
    if (holes > 0)
        status(tr("%1 个孔洞无法用多边形表示，已丢失").arg(holes));
}

} // namespace markora
