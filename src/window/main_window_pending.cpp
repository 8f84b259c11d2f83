// PENDING: temporary no-op handlers of concerns whose files are not written yet, so the
// window library links. Each owner deletes the stubs of the handlers it defines; the file
// goes once it is empty.
#include "window/main_window.h"

namespace markora {

// ---- Selection and shape commands: pending ----
void MainWindow::shapeSelectionChanged(const QList<ShapePtr>&) {}
void MainWindow::labelSelectionChanged() {}
void MainWindow::labelItemChanged(LabelListWidgetItem*) {}
void MainWindow::labelOrderChanged() {}
void MainWindow::remLabels(const QList<ShapePtr>&) {}
void MainWindow::duplicateSelectedShape() {}
void MainWindow::copySelectedShape() {}
void MainWindow::pasteSelectedShape() {}
void MainWindow::deleteSelectedShape() {}
void MainWindow::removeSelectedPoint() {}
void MainWindow::undoShapeEdit() {}
void MainWindow::copyShape() {}
void MainWindow::moveShape() {}
void MainWindow::togglePolygons(bool) {}
void MainWindow::toggleKeepPrevMode() {}

} // namespace markora
