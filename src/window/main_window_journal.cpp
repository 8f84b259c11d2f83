// The edit journal of the open document: every change recorded before it shows as done, the
// offer to recover what an earlier session left unsaved, and the journal's removal on a clean
// save or a deliberate discard.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/edit_journal.h"
#include "core/logger.h"
#include "core/shape_record.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/commands/shapes_command.h"
#include "widgets/label_list_widget.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>

namespace markora {

namespace {

/// The positions the last move of `stack` changed when it led from the history's state
/// `recorded` to `now`: the step just stored, amended or redone, or the one just undone. None
/// when the stack did not lead there in one move (a first record, or several moves at once).
std::optional<SnapshotChange> stepBetween(const QUndoStack& stack, quint64 recorded, quint64 now)
{
    if (recorded == now)
        return SnapshotChange {};
    const int index = stack.index();
    if (index > 0) {
        const auto* done = dynamic_cast<const ShapesCommand*>(stack.command(index - 1));
        if (done && done->serial() == now && done->previous() == recorded)
            return done->range();
        if (done && done->serial() == now && done->amendedFrom() == recorded)
            return done->amendedRange();
    }
    if (index < stack.count()) {
        const auto* undone = dynamic_cast<const ShapesCommand*>(stack.command(index));
        if (undone && undone->serial() == recorded && undone->previous() == now) {
            const SnapshotChange r = undone->range();
            return SnapshotChange {r.first, r.afterEnd, r.beforeEnd};
        }
    }
    return std::nullopt;
}

QString timeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

JournalState MainWindow::documentState() const
{
    JournalState state;
    const QList<LabelListWidgetItem*> items = d->labelList->items();
    state.shapes.reserve(items.size());
    for (LabelListWidgetItem* item : items) {
        if (const ShapePtr shape = item->shape())
            state.shapes.append(toRecord(*shape));
    }
    state.flags = imageFlags();
    return state;
}

Json MainWindow::imageFlags() const
{
    Json flags = Json::object();
    for (int i = 0; i < d->flag_widget->count(); ++i) {
        const QListWidgetItem* item = d->flag_widget->item(i);
        flags[item->text().toStdString()] = item->checkState() == Qt::Checked;
    }
    return flags;
}

JournalBase MainWindow::journalBase() const
{
    JournalBase base;
    base.labelFile = journalLabelFile();
    if (d->labelFile && d->labelFile->filename && *d->labelFile->filename == base.labelFile)
        base.file = d->labelFile->stamp;
    base.shapes = d->canvas->storedShapes().size();
    return base;
}

void MainWindow::journalFromHere()
{
    d->journalledState = d->canvas->historyState();
    d->journalledCount = d->canvas->storedShapes().size();
    d->journalledFlags = imageFlags();
}

void MainWindow::beginJournal()
{
    d->pendingRecovery.reset();
    if (!d->imagePath) {
        d->journal->end();
        return;
    }
    d->journal->begin(*d->imagePath, journalBase());
    journalFromHere();
    // Put aside before anything of this load is recorded (shapes carried over from the previous
    // image are): the new records must not replace what the earlier session left.
    d->pendingRecovery = d->journal->pending(*d->imagePath, journalLabelFile());
    if (d->pendingRecovery) {
        d->journal->putAside(*d->imagePath);
        d->pendingRecovery->journalPath = d->journal->laterPathFor(*d->imagePath);
    }
}

QString MainWindow::journalLabelFile() const
{
    if (d->labelFile && d->labelFile->filename)
        return *d->labelFile->filename;
    return d->imagePath ? defaultLabelFilePath(*d->imagePath) : QString();
}

JournalChange MainWindow::changeSinceRecorded() const
{
    const ShapeList& now = d->canvas->storedShapes();
    const SnapshotChange whole {0, d->journalledCount, int(now.size())};
    SnapshotChange range
        = stepBetween(*d->canvas->undoStack(), d->journalledState, d->canvas->historyState()).value_or(whole);
    if (!fitsSizes(range, d->journalledCount, now.size()))
        range = whole;
    JournalChange change;
    change.first = range.first;
    change.removed = range.beforeEnd - range.first;
    change.shapes.reserve(range.afterEnd - range.first);
    for (int i = range.first; i < range.afterEnd; ++i)
        change.shapes.append(toRecord(*now[i]));
    Json flags = imageFlags();
    if (flags != d->journalledFlags)
        change.flags = std::move(flags);
    return change;
}

void MainWindow::recordEdit()
{
    if (!d->imagePath)
        return;
    const JournalChange change = changeSinceRecorded();
    journalFromHere();
    try {
        d->journal->record(change, [this] { return documentState(); });
    } catch (const std::exception& e) {
        LOG_ERROR(std::string("Recording the edit failed: ") + e.what());
        // Once per session: the edit itself stands, and a box per edit would stop all work.
        if (!d->journalFailureShown) {
            d->journalFailureShown = true;
            errorMessage(tr("Error recording the edit"),
                tr("<b>%1</b><br/>Unsaved changes cannot be recovered after a crash; save often.")
                    .arg(QString::fromStdString(e.what()).toHtmlEscaped()));
        }
    }
}

void MainWindow::discardJournal()
{
    d->journal->discard(journalBase());
    journalFromHere();
}

void MainWindow::offerRecovery()
{
    if (!d->imagePath)
        return;
    const QString labelPath = journalLabelFile();
    const std::optional<JournalFound> found = std::move(d->pendingRecovery);
    d->pendingRecovery.reset();
    if (!found)
        return;

    // Changes that follow the base fit only the very bytes they were made over.
    const bool baseChanged = !found->base.matches(journalBase());
    std::optional<JournalState> recovered;
    if (found->whole || !baseChanged)
        recovered = found->replay(documentState());
    const QString time = timeText(found->time);
    QString text;
    if (recovered) {
        text = tr("Recover unsaved changes from %1?").arg(time);
        if (baseChanged)
            text += QStringLiteral("\n\n")
                + tr("The label file %1 has changed since (edited elsewhere).").arg(labelPath);
    } else {
        text = tr("The unsaved changes from %1 cannot be recovered: the label file %2 has changed since they were "
                  "made (edited elsewhere).")
                   .arg(time, labelPath);
    }
    QMessageBox box(QMessageBox::Question, tr("Unsaved changes"), text, QMessageBox::NoButton, this);
    QPushButton* recover = recovered ? box.addButton(tr("Recover"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* later = box.addButton(tr("Later"), QMessageBox::RejectRole);
    box.setDefaultButton(recover ? recover : discard);
    box.setEscapeButton(later);
    box.exec();

    if (recover && box.clickedButton() == recover) {
        d->labelList->clear();
        loadLabels(recovered->shapes);
        loadFlags(recovered->flags);
        markChangedOutsideHistory();
        status(tr("Recovered unsaved changes from %1").arg(time));
    } else if (box.clickedButton() == discard) {
        QFile::remove(found->journalPath);
        discardJournal();
    }
    // Later: it stays put aside, to be offered again.
}

} // namespace markora
