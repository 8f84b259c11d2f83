// The edit journal of the open document: every change recorded before it shows as done, the
// offer to recover what an earlier session left unsaved, and the journal's removal on a clean
// save or a deliberate discard.
#include "window/main_window.h"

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
    const QList<LabelListWidgetItem*> items = labelList->items();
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
    for (int i = 0; i < flag_widget->count(); ++i) {
        const QListWidgetItem* item = flag_widget->item(i);
        flags[item->text().toStdString()] = item->checkState() == Qt::Checked;
    }
    return flags;
}

JournalBase MainWindow::journalBase() const
{
    JournalBase base;
    base.labelFile = journalLabelFile();
    if (labelFile && labelFile->filename && *labelFile->filename == base.labelFile)
        base.file = labelFile->stamp;
    base.shapes = canvas->storedShapes().size();
    return base;
}

void MainWindow::journalFromHere()
{
    _journalledState = canvas->historyState();
    _journalledCount = canvas->storedShapes().size();
    _journalledFlags = imageFlags();
}

void MainWindow::beginJournal()
{
    _pendingRecovery.reset();
    if (!imagePath) {
        journal->end();
        return;
    }
    journal->begin(*imagePath, journalBase());
    journalFromHere();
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

JournalChange MainWindow::changeSinceRecorded() const
{
    const ShapeList& now = canvas->storedShapes();
    const SnapshotChange whole {0, _journalledCount, int(now.size())};
    SnapshotChange range = stepBetween(*canvas->undoStack(), _journalledState, canvas->historyState()).value_or(whole);
    if (!fitsSizes(range, _journalledCount, now.size()))
        range = whole;
    JournalChange change;
    change.first = range.first;
    change.removed = range.beforeEnd - range.first;
    change.shapes.reserve(range.afterEnd - range.first);
    for (int i = range.first; i < range.afterEnd; ++i)
        change.shapes.append(toRecord(*now[i]));
    Json flags = imageFlags();
    if (flags != _journalledFlags)
        change.flags = std::move(flags);
    return change;
}

void MainWindow::recordEdit()
{
    if (!imagePath)
        return;
    const JournalChange change = changeSinceRecorded();
    journalFromHere();
    try {
        journal->record(change, [this] { return documentState(); });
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
    journal->discard(journalBase());
    journalFromHere();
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
        labelList->clear();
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
