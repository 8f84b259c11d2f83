// Selection and shape commands: the selection mirrored between the canvas and the shape list,
// visibility and order of the rows, and the commands that change shapes on both sides at once.
#include "window/main_window.h"

#include "core/config_value.h"
#include "dataset/polygon_geometry.h"
#include "window/window_helpers.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/commands/shapes_command.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QHash>
#include <QMessageBox>
#include <QSet>

#include <algorithm>

namespace markora {

namespace {

/// Sets a flag for one scope and gives it back its earlier value, also when an exception passes.
class FlagScope
{
public:
    explicit FlagScope(bool& flag)
        : _flag(flag)
        , _saved(flag)
    {
        _flag = true;
    }
    ~FlagScope() { _flag = _saved; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& _flag;
    bool _saved;
};

/// The row holding that very shape, or null.
LabelListWidgetItem* rowOf(const LabelListWidget& list, const ShapePtr& shape)
{
    for (int i = 0; i < list.count(); ++i) {
        LabelListWidgetItem* item = list.item(i);
        if (item && item->shape() == shape)
            return item;
    }
    return nullptr;
}

} // namespace

void MainWindow::updateSelectionActions(int selected)
{
    actions.delete_->setEnabled(selected > 0);
    actions.duplicate->setEnabled(selected > 0);
    actions.copy->setEnabled(selected > 0);
    actions.edit->setEnabled(selected == 1);
    for (QAction* combine : {actions.unionShapes, actions.subtractShapes, actions.intersectShapes})
        combine->setEnabled(selected > 1);
    const ShapeList& shapes = canvas->selectedShapes();
    actions.splitShapes->setEnabled(
        selected == 1 && shapes.size() == 1 && geometry::is_area_type(shapes.front()->shape_type()));
    actions.toMask->setEnabled(selected > 0);
    actions.toPolygons->setEnabled(selected > 0);
}

void MainWindow::disableShapeActionsWhenEmpty()
{
    if (!noShapes())
        return;
    for (QAction* action : actions.onShapesPresent)
        if (action)
            action->setEnabled(false);
}

void MainWindow::shapeSelectionChanged(const QList<ShapePtr>& selected_shapes)
{
    {
        FlagScope quiet(_noSelectionSlot);
        labelList->clearSelection();

        // One pass over the rows, so selecting many shapes stays linear.
        QHash<const Shape*, LabelListWidgetItem*> rows;
        if (!selected_shapes.isEmpty()) {
            for (LabelListWidgetItem* item : labelList->items())
                if (item->shape())
                    rows.insert(item->shape().get(), item);
        }
        // The canvas has its whole selection even if a row were missing.
        for (const ShapePtr& shape : selected_shapes) {
            if (LabelListWidgetItem* item = rows.value(shape.get())) {
                labelList->selectItem(item);
                labelList->scrollToItem(item);
            }
        }
    }
    updateSelectionActions(selected_shapes.size());
}

void MainWindow::labelSelectionChanged()
{
    if (_noSelectionSlot || !canvas->editing())
        return;
    ShapeList selected;
    for (LabelListWidgetItem* item : labelList->selectedItems())
        if (item->shape())
            selected.append(item->shape());
    if (!selected.isEmpty())
        canvas->selectShapes(selected);
    else
        canvas->deSelectShape();
}

void MainWindow::labelItemChanged(LabelListWidgetItem* item)
{
    if (!item || !item->shape())
        return;
    canvas->setShapeVisible(item->shape(), item->checkState() == Qt::Checked);
}

void MainWindow::togglePolygons(bool value)
{
    for (LabelListWidgetItem* item : labelList->items())
        item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::labelOrderChanged()
{
    if (_removingLabels)
        return;
    ShapeList ordered;
    QSet<const Shape*> seen;
    for (LabelListWidgetItem* item : labelList->items()) {
        const ShapePtr shape = item->shape();
        if (!shape)
            continue;
        // A move of several row ranges removes its sources one range at a time; until the
        // last removal some shapes sit in two rows, and the canvas must not take them twice.
        if (seen.contains(shape.get()))
            return;
        seen.insert(shape.get());
        ordered.append(shape);
    }
    // Rows that already match the canvas (a deletion the canvas made itself, a drop in place)
    // would only add an undo step that changes nothing.
    if (ordered == canvas->shapes())
        return;
    canvas->loadShapes(ordered, true);
    setDirty();
}

void MainWindow::remLabels(const QList<ShapePtr>& shapes)
{
    {
        // Rows of shapes already gone from the canvas must not select them again, and the
        // canvas follows the rows once, after the last removal, so one command is one undo step.
        FlagScope batch(_removingLabels);
        FlagScope quiet(_noSelectionSlot);
        for (const ShapePtr& shape : shapes)
            if (LabelListWidgetItem* item = rowOf(*labelList, shape))
                labelList->removeItem(item);
    }
    labelOrderChanged();
}

void MainWindow::replaceRows(const QList<ShapePtr>& replaced, const QList<ShapePtr>& by)
{
    {
        // The canvas has the new order already: removing rows must not impose the old one on it
        // (that would drop `by` from the canvas in a second undo step).
        FlagScope batch(_removingLabels);
        remLabels(replaced);
    }
    addLabels(by);
    // The new rows were appended; each moves to its shape's place on the canvas, in canvas order.
    QStandardItemModel* model = labelList->model();
    QList<ShapePtr> placed = by;
    std::sort(placed.begin(), placed.end(), [this](const ShapePtr& a, const ShapePtr& b) {
        return canvas->shapes().indexOf(a) < canvas->shapes().indexOf(b);
    });
    for (const ShapePtr& shape : placed) {
        LabelListWidgetItem* item = rowOf(*labelList, shape);
        const int to = canvas->shapes().indexOf(shape);
        if (!item || to < 0 || item->row() == to)
            continue;
        model->insertRow(to, model->takeRow(item->row()));
    }
    shapeSelectionChanged(canvas->selectedShapes());
}

void MainWindow::duplicateSelectedShape()
{
    if (canvas->selectedShapes().isEmpty())
        return;
    const ShapeList added = canvas->duplicateSelectedShapes();
    labelList->clearSelection();
    addLabels(added);
    // The copies lie over their originals: selected, they can be dragged away at once.
    if (canvas->editing())
        canvas->selectShapes(added);
    setDirty();
}

void MainWindow::copySelectedShape()
{
    QList<ShapePtr> copies;
    for (const ShapePtr& shape : canvas->selectedShapes()) {
        ShapePtr copied = shape->copy();
        copied->selected = false;
        copied->highlightClear();
        copies.append(copied);
    }
    _copied_shapes = copies;
    actions.paste->setEnabled(!copies.isEmpty());
}

void MainWindow::pasteSelectedShape()
{
    if (!_copied_shapes || _copied_shapes->isEmpty() || !canvas->hasImage())
        return;
    QList<ShapePtr> pasted;
    for (const ShapePtr& shape : *_copied_shapes) {
        ShapePtr fresh = shape->copy();
        fresh->selected = false;
        pasted.append(fresh);
    }
    loadShapes(pasted, false);
    setDirty();
}

void MainWindow::deleteSelectedShape()
{
    const int count = canvas->selectedShapes().size();
    if (count == 0)
        return;
    const QString text = tr("You are about to permanently delete %n polygons, proceed anyway?", nullptr, count);
    const auto answer
        = QMessageBox::warning(this, tr("Attention"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    remLabels(canvas->deleteSelected());
    setDirty();
    disableShapeActionsWhenEmpty();
    updateSelectionActions(canvas->selectedShapes().size());
}

void MainWindow::removeSelectedPoint()
{
    const Canvas::VertexRemoval removal = canvas->removeHoveredVertex();
    if (removal.emptied) {
        canvas->deleteShape(removal.shape);
        remLabels({removal.shape});
        disableShapeActionsWhenEmpty();
        updateSelectionActions(canvas->selectedShapes().size());
    }
    if (removal.removed || removal.emptied)
        setDirty();
}

void MainWindow::copyShape()
{
    const int n = std::min(canvas->selectedShapes().size(), canvas->selectedShapesCopy().size());
    if (n == 0)
        return;
    const ShapeList copies = canvas->selectedShapesCopy().mid(0, n);
    canvas->endMove(true);
    addLabels(copies);
    labelList->clearSelection();
    if (canvas->editing() && !canvas->selectedShapes().isEmpty())
        canvas->deSelectShape();
    setDirty();
}

void MainWindow::moveShape()
{
    if (canvas->selectedShapes().isEmpty() || canvas->selectedShapesCopy().isEmpty())
        return;
    canvas->endMove(false);
    setDirty();
}

void MainWindow::undoShapeEdit()
{
    if (!canvas->isShapeRestorable()) {
        actions.undo->setEnabled(false);
        return;
    }
    canvas->restoreShape();
    reloadRestoredShapes();
}

void MainWindow::redoShapeEdit()
{
    if (!canvas->isShapeRedoable()) {
        actions.redo->setEnabled(false);
        return;
    }
    canvas->redoShape();
    reloadRestoredShapes();
}

void MainWindow::reloadRestoredShapes()
{
    {
        FlagScope quiet(_noSelectionSlot);
        labelList->clear();
        addLabels(canvas->shapes());
        labelList->clearSelection();
    }
    // The step's own frame files were put back with it: there is nothing to follow.
    if (const ShapesCommand* step = canvas->currentStep())
        _followedStep = step->serial();
    showFrameWriteFailures();
    // The history's clean state says whether this is the saved state; a crash would lose it.
    recordEdit();
    saveAutomatically();
    updateSelectionActions(canvas->selectedShapes().size());
    disableShapeActionsWhenEmpty();
}

void MainWindow::toggleKeepPrevMode()
{
    _config["keep_prev"] = !config::isTrue(_config, "keep_prev");
}

} // namespace markora
