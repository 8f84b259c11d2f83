// Selection and shape commands: the selection mirrored between the canvas and the shape list,
// visibility and order of the rows, and the commands that change shapes on both sides at once.
#include "window/main_window.h"
#include "window/main_window_p.h"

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
    const ShapeList& shapes = d->canvas->selectedShapes();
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
        FlagScope quiet(d->_noSelectionSlot);
        d->labelList->clearSelection();

        // One pass over the rows, so selecting many shapes stays linear.
        QHash<const Shape*, LabelListWidgetItem*> rows;
        if (!selected_shapes.isEmpty()) {
            for (LabelListWidgetItem* item : d->labelList->items())
                if (item->shape())
                    rows.insert(item->shape().get(), item);
        }
        // The canvas has its whole selection even if a row were missing.
        for (const ShapePtr& shape : selected_shapes) {
            if (LabelListWidgetItem* item = rows.value(shape.get())) {
                d->labelList->selectItem(item);
                d->labelList->scrollToItem(item);
            }
        }
    }
    updateSelectionActions(selected_shapes.size());
}

void MainWindow::labelSelectionChanged()
{
    if (d->_noSelectionSlot || !d->canvas->editing())
        return;
    ShapeList selected;
    for (LabelListWidgetItem* item : d->labelList->selectedItems())
        if (item->shape())
            selected.append(item->shape());
    if (!selected.isEmpty())
        d->canvas->selectShapes(selected);
    else
        d->canvas->deSelectShape();
}

void MainWindow::labelItemChanged(LabelListWidgetItem* item)
{
    if (!item || !item->shape())
        return;
    d->canvas->setShapeVisible(item->shape(), item->checkState() == Qt::Checked);
}

void MainWindow::togglePolygons(bool value)
{
    for (LabelListWidgetItem* item : d->labelList->items())
        item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::labelOrderChanged()
{
    if (d->removingLabels)
        return;
    ShapeList ordered;
    QSet<const Shape*> seen;
    for (LabelListWidgetItem* item : d->labelList->items()) {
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
    if (ordered == d->canvas->shapes())
        return;
    d->canvas->loadShapes(ordered, true);
    setDirty();
}

void MainWindow::remLabels(const QList<ShapePtr>& shapes)
{
    {
        // Rows of shapes already gone from the canvas must not select them again, and the
        // canvas follows the rows once, after the last removal, so one command is one undo step.
        FlagScope batch(d->removingLabels);
        FlagScope quiet(d->_noSelectionSlot);
        for (const ShapePtr& shape : shapes)
            if (LabelListWidgetItem* item = rowOf(*d->labelList, shape))
                d->labelList->removeItem(item);
    }
    labelOrderChanged();
}

void MainWindow::replaceRows(const QList<ShapePtr>& replaced, const QList<ShapePtr>& by)
{
    {
        // The canvas has the new order already: removing rows must not impose the old one on it
        // (that would drop `by` from the canvas in a second undo step).
        FlagScope batch(d->removingLabels);
        remLabels(replaced);
    }
    addLabels(by);
    // The new rows were appended; each moves to its shape's place on the canvas, in canvas order.
    QStandardItemModel* model = d->labelList->model();
    QList<ShapePtr> placed = by;
    std::sort(placed.begin(), placed.end(), [this](const ShapePtr& a, const ShapePtr& b) {
        return d->canvas->shapes().indexOf(a) < d->canvas->shapes().indexOf(b);
    });
    for (const ShapePtr& shape : placed) {
        LabelListWidgetItem* item = rowOf(*d->labelList, shape);
        const int to = d->canvas->shapes().indexOf(shape);
        if (!item || to < 0 || item->row() == to)
            continue;
        model->insertRow(to, model->takeRow(item->row()));
    }
    shapeSelectionChanged(d->canvas->selectedShapes());
}

void MainWindow::duplicateSelectedShape()
{
    if (d->canvas->selectedShapes().isEmpty())
        return;
    const ShapeList added = d->canvas->duplicateSelectedShapes();
    d->labelList->clearSelection();
    addLabels(added);
    // The copies lie over their originals: selected, they can be dragged away at once.
    if (d->canvas->editing())
        d->canvas->selectShapes(added);
    setDirty();
}

void MainWindow::copySelectedShape()
{
    QList<ShapePtr> copies;
    for (const ShapePtr& shape : d->canvas->selectedShapes()) {
        ShapePtr copied = shape->copy();
        copied->selected = false;
        copied->highlightClear();
        copies.append(copied);
    }
    d->_copied_shapes = copies;
    actions.paste->setEnabled(!copies.isEmpty());
}

void MainWindow::pasteSelectedShape()
{
    if (!d->_copied_shapes || d->_copied_shapes->isEmpty() || !d->canvas->hasImage())
        return;
    QList<ShapePtr> pasted;
    for (const ShapePtr& shape : *d->_copied_shapes) {
        ShapePtr fresh = shape->copy();
        fresh->selected = false;
        pasted.append(fresh);
    }
    loadShapes(pasted, false);
    setDirty();
}

void MainWindow::deleteSelectedShape()
{
    const int count = d->canvas->selectedShapes().size();
    if (count == 0)
        return;
    const QString text = tr("You are about to permanently delete %n polygons, proceed anyway?", nullptr, count);
    const auto answer
        = QMessageBox::warning(this, tr("Attention"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    remLabels(d->canvas->deleteSelected());
    setDirty();
    disableShapeActionsWhenEmpty();
    updateSelectionActions(d->canvas->selectedShapes().size());
}

void MainWindow::removeSelectedPoint()
{
    const Canvas::VertexRemoval removal = d->canvas->removeHoveredVertex();
    if (removal.emptied) {
        d->canvas->deleteShape(removal.shape);
        remLabels({removal.shape});
        disableShapeActionsWhenEmpty();
        updateSelectionActions(d->canvas->selectedShapes().size());
    }
    if (removal.removed || removal.emptied)
        setDirty();
}

void MainWindow::copyShape()
{
    const int n = std::min(d->canvas->selectedShapes().size(), d->canvas->selectedShapesCopy().size());
    if (n == 0)
        return;
    const ShapeList copies = d->canvas->selectedShapesCopy().mid(0, n);
    d->canvas->endMove(true);
    addLabels(copies);
    d->labelList->clearSelection();
    if (d->canvas->editing() && !d->canvas->selectedShapes().isEmpty())
        d->canvas->deSelectShape();
    setDirty();
}

void MainWindow::moveShape()
{
    if (d->canvas->selectedShapes().isEmpty() || d->canvas->selectedShapesCopy().isEmpty())
        return;
    d->canvas->endMove(false);
    setDirty();
}

void MainWindow::undoShapeEdit()
{
    if (!d->canvas->isShapeRestorable()) {
        actions.undo->setEnabled(false);
        return;
    }
    d->canvas->restoreShape();
    reloadRestoredShapes();
}

void MainWindow::redoShapeEdit()
{
    if (!d->canvas->isShapeRedoable()) {
        actions.redo->setEnabled(false);
        return;
    }
    d->canvas->redoShape();
    reloadRestoredShapes();
}

void MainWindow::reloadRestoredShapes()
{
    {
        FlagScope quiet(d->_noSelectionSlot);
        d->labelList->clear();
        addLabels(d->canvas->shapes());
        d->labelList->clearSelection();
    }
    // The step's own frame files were put back with it: there is nothing to follow.
    if (const ShapesCommand* step = d->canvas->currentStep())
        d->followedStep = step->serial();
    showFrameWriteFailures();
    // The history's clean state says whether this is the saved state; a crash would lose it.
    recordEdit();
    saveAutomatically();
    updateSelectionActions(d->canvas->selectedShapes().size());
    disableShapeActionsWhenEmpty();
}

void MainWindow::toggleKeepPrevMode()
{
    d->_config["keep_prev"] = !config::isTrue(d->_config, "keep_prev");
}

} // namespace markora
