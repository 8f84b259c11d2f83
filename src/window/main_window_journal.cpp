// The edit journal of the open document: every change recorded before it shows as done, the
// offer to recover what an earlier session left unsaved, and the journal's removal on a clean
// save or a deliberate discard.
#include "window/main_window.h"

#include "core/edit_journal.h"
#include "core/logger.h"
#include "core/shape_record.h"
#include "widgets/canvas/canvas.h"
#include "widgets/label_list_widget.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

namespace markora {

JournalState MainWindow::documentState() const
{
    JournalState state;
    const QList<LabelListWidgetItem*> items = labelList->items();
    state.shapes.reserve(items.size());
    for (LabelListWidgetItem* item : items) {
        if (const ShapePtr shape = item->shape())
            state.shapes.append(toRecord(*shape));
    }
    for (int i = 0; i < flag_widget->count(); ++i) {
        const QListWidgetItem* item = flag_widget->item(i);
        state.flags[item->text().toStdString()] = item->checkState() == Qt::Checked;
    }
    return state;
}

void MainWindow::beginJournal()
{
    _pendingRecovery.reset();
    if (!imagePath) {
        journal->end();
        return;
    }
    journal->begin(*imagePath, journalLabelFile());
    // Put aside before anything of this load is recorded (shapes carried over from the previous
    // image are): the new records must not replace what the earlier session left.
    _pendingRecovery = journal->pending(*imagePath, journalLabelFile());
    if (_pendingRecovery) {
        journal->putAside(*imagePath);
        _pendingRecovery->journalPath = journal->laterPathFor(*imagePath);
    }
}

QString MainWindow::journalLabelFile() const
{
    if (labelFile && labelFile->filename)
        return *labelFile->filename;
    return imagePath ? defaultLabelFilePath(*imagePath) : QString();
}

void MainWindow::recordEdit()
{
    if (!imagePath)
        return;
    try {
        journal->record(documentState());
    } catch (const std::exception& e) {
        LOG_ERROR(std::string("Recording the edit failed: ") + e.what());
        // Once per session: the edit itself stands, and a box per edit would stop all work.
        if (!_journalFailureShown) {
            _journalFailureShown = true;
            errorMessage(tr("Error recording the edit"),
                         tr("<b>%1</b><br/>Unsaved changes cannot be recovered after a crash; save often.")
                             .arg(QString::fromStdString(e.what()).toHtmlEscaped()));
        }
    }
}

void MainWindow::discardJournal()
{
    journal->discard(journalLabelFile());
}

void MainWindow::offerRecovery()
{
    if (!imagePath)
        return;
    const QString labelPath = journalLabelFile();
    const std::optional<JournalFound> found = std::move(_pendingRecovery);
    _pendingRecovery.reset();
    if (!found)
        return;

    QString text = tr("Recover unsaved changes from %1?")
                       .arg(found->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (found->labelFileChanged)
        text += QStringLiteral("\n\n") + tr("The label file %1 has changed since (edited elsewhere).").arg(labelPath);
    QMessageBox box(QMessageBox::Question, tr("Unsaved changes"), text, QMessageBox::NoButton, this);
    QPushButton* recover = box.addButton(tr("Recover"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* later = box.addButton(tr("Later"), QMessageBox::RejectRole);
    box.setDefaultButton(recover);
    box.setEscapeButton(later);
    box.exec();

    if (box.clickedButton() == recover) {
        labelList->clear();
        loadLabels(found->state.shapes);
        loadFlags(found->state.flags);
        setDirty();
        status(tr("Recovered unsaved changes from %1").arg(found->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    } else if (box.clickedButton() == discard) {
        QFile::remove(found->journalPath);
        journal->discard(labelPath);
    }
    // Later: it stays put aside, to be offered again.
}

} // namespace markora
