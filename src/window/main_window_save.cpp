// Saving and the dirty state: writing label files, the window title, the unsaved-changes
// question, closing and deleting the label file, the output directory.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/config_value.h"
#include "core/shape_record.h"
#include "window/window_helpers.h"

#include "core/image.h"
#include "core/image_pages.h"
#include "core/image_pyramid.h"
#include "core/label_file.h"
#include "core/logger.h"
#include "core/native_image.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_list_widget.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace markora {

namespace {

using detail::dirName;
using detail::joinPath;
using detail::kAppName;

/// Everything before the extension, as the platform's path rules split it: the last dot of the
/// base name counts only when something other than dots precedes it ("a.b.json" -> "a.b",
/// ".hidden" -> ".hidden").
QString withoutExtension(const QString& path)
{
    int sep = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    // A backslash separates directories only on Windows; elsewhere it is an ordinary character of
    // a file name and must not cut the base name short.
    sep = std::max(sep, path.lastIndexOf(QLatin1Char('\\')));
#endif
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a directory: in "data.v1/img" the dot is at 4 and
    // the separator at 7, so the path has no extension and comes back whole. With neither found
    // both are -1 and the same branch is taken.
    if (dot <= sep)
        return path;
    for (int i = sep + 1; i < dot; ++i) {
        if (path[i] != QLatin1Char('.'))
            return path.left(dot);
    }
    return path;
}

QString baseName(const QString& path)
{
    return QFileInfo(path).fileName();
}

/// Creates `dir` with its missing parents; the failure's text, or nothing on success.
std::optional<QString> makeDirectories(const QString& dir)
{
    std::error_code error;
    const std::filesystem::path path(QFile::encodeName(dir).toStdString());
    // The error_code overload reports a failure instead of throwing, and a directory that already
    // exists is no error, so that case also ends in nullopt.
    std::filesystem::create_directories(path, error);
    if (error)
        return QStringLiteral("%1: '%2'").arg(QString::fromStdString(error.message()), dir);
    return std::nullopt;
}

} // namespace

QString MainWindow::defaultLabelFilePath(const QString& path) const
{
    // A video frame's own place comes first and ignores the output directory; an empty result
    // means the path is to be treated as an ordinary image.
    if (const QString frameLabel = videoLabelFilePath(path); !frameLabel.isEmpty())
        return frameLabel;
    return labelFilePathFor(path, d->output_dir);
}

QString MainWindow::labelFilePathFor(const QString& path, const std::optional<QString>& outputDir)
{
    // For one page of a multi-page image the label path of the whole file is worked out first by
    // this same function, then the page number is added. The rules for extension and output
    // directory so stay in one place.
    if (const std::optional<ImagePage> page = split_page_path(path))
        return page_label_path(labelFilePathFor(page->file, outputDir), page->page);
    const QString labelFile = withoutExtension(path) + LabelFile::suffix;
    // Only the base name moves to the output directory: "/in/a.png" gives "/in/a.json" first, and
    // with "/out" set it becomes "/out/a.json".
    if (outputDir)
        return joinPath(*outputDir, baseName(labelFile));
    return labelFile;
}

void MainWindow::updateWindowTitle()
{
    QString title = kAppName;
    if (d->filename)
        title = QStringLiteral("%1 - %2%3").arg(title, *d->filename, d->dirty ? QStringLiteral("*") : QString());
    setWindowTitle(title);
}

void MainWindow::setDirty()
{
    // Goes first because it can mark shapes as keyframes and hang written frame files on the
    // current undo step; the history's state, the journal and an automatic save below must see the
    // document after that.
    followKeyframes();
    if (isVideoOpen())
        d->canvas->takeInPlaceChanges();
    // With the history at its saved state the change is not in it (flags, carried-over shapes):
    // no undo takes it back to the file.
    if (d->canvas->undoStack()->isClean())
        d->changedOutsideHistory = true;
    actions.deleteFile->setEnabled(hasLabelFile());
    actions.undo->setEnabled(d->canvas->isShapeRestorable());
    actions.redo->setEnabled(d->canvas->isShapeRedoable());
    recordEdit();
    if (!saveAutomatically())
        updateDirty();
}

void MainWindow::markChangedOutsideHistory()
{
    d->changedOutsideHistory = true;
    setDirty();
}

bool MainWindow::saveAutomatically()
{
    // Either source turns automatic saving on: the configuration or the checked action. With both
    // off the caller falls back to updating the dirty state.
    if (!config::isTrue(d->_config, "auto_save") && !actions.saveAuto->isChecked())
        return false;
    if (d->imagePath && saveLabels(defaultLabelFilePath(*d->imagePath))) {
        markSaved();
        discardJournal();
    }
    return true;
}

void MainWindow::updateDirty()
{
    // Dirty is derived, not merely set: after one edit and its undo the stack is at its clean
    // index again, so the document counts as saved unless something changed outside the history.
    const bool now = d->changedOutsideHistory || !d->canvas->undoStack()->isClean();
    if (now == d->dirty)
        return;
    d->dirty = now;
    actions.save->setEnabled(d->dirty);
    updateWindowTitle();
}

void MainWindow::markSaved()
{
    // Both sources of the dirty state are reset together. If one were left, the next updateDirty()
    // would turn the document dirty again without an edit.
    d->changedOutsideHistory = false;
    d->canvas->undoStack()->setClean();
    d->dirty = false;
    actions.save->setEnabled(false);
    updateWindowTitle();
}

void MainWindow::setClean()
{
    markSaved();
    showMode();
    actions.deleteFile->setEnabled(hasLabelFile());
}

std::optional<QByteArray> MainWindow::embeddedImageData()
{
    // Encoding waits until a save asks for the bytes, and the result is kept in d->imageData for
    // later saves. Bytes already present are returned as they are, without encoding again.
    if (!d->imageData && d->imageDataFromPixels && (d->native || !d->image.isNull())) {
        // Pixels of more than 8 bits are embedded as they are, never the 8-bit composite shown.
        d->imageData = img_pil_to_data(d->native ? d->native->png_image() : d->image);
        d->imageDataFromPixels = false;
    }
    return d->imageData;
}

bool MainWindow::saveLabels(const QString& filename)
{
    if (!d->imagePath)
        return false;

    // Filled as a local object and moved into d->labelFile only after the write succeeded, so a
    // failed save leaves the earlier label file in place.
    LabelFile lf;

    Json shapes = Json::array();
    // The rows of the shape list, not the canvas, decide which shapes are written and in what
    // order; a row without a shape is left out.
    for (LabelListWidgetItem* item : d->labelList->items()) {
        const ShapePtr shape = item->shape();
        if (!shape)
            continue;
        shapes.push_back(toEntry(toRecord(*shape)));
    }

    Json flags = Json::object();
    for (int i = 0; i < d->flag_widget->count(); ++i) {
        const QListWidgetItem* item = d->flag_widget->item(i);
        flags[item->text().toStdString()] = item->checkState() == Qt::Checked;
    }

    // Relative to where the label file goes, so the pair can move together.
    const QString labelDir = QFileInfo(filename).absolutePath();
    const std::optional<ImagePage> page = split_page_path(*d->imagePath);
    // With the label at "/data/out/a.json" and the image at "/data/img/a.png" this gives
    // "../img/a.png". A page path is reduced to its file first, since the page number is saved
    // separately.
    const QString relativeImagePath = QDir::toNativeSeparators(
        QDir(labelDir).relativeFilePath(QFileInfo(page_file(*d->imagePath)).absoluteFilePath()));

    std::optional<QByteArray> data;
    // Whether data is left out is settled before embeddedImageData() runs, because that call
    // clears imageDataFromPixels, one of the values the decision reads.
    const bool dataWanted = config::isTrue(d->_config, "store_data");
    // An image shown from disk is too big to embed; the label file names it instead.
    const bool dataLeftOut = dataWanted && !d->imageData && !d->imageDataFromPixels;
    // When there is a pyramid its size is the one recorded; d->image is measured only without one.
    const QSize size = d->pyramid ? d->pyramid->size() : d->image.size();

    try {
        // Inside the try block so that a frame image that cannot be written stops the save before
        // the label file is touched.
        writeVideoFrameImage();
        if (dataWanted)
            data = embeddedImageData();
        const QString dir = dirName(filename);
        if (!dir.isEmpty() && !QFileInfo::exists(dir)) {
            if (const auto failure = makeDirectories(dir))
                throw LabelFileError(failure->toStdString());
        }
        lf.save(filename, shapes, relativeImagePath, size.height(), size.width(), data,
            d->otherData ? *d->otherData : Json(nullptr), flags, page ? std::optional<int>(page->page) : std::nullopt);
    } catch (const std::exception& error) {
        // Covers the label file's own errors and anything it refuses as internal; the
        // document keeps its unsaved state, so nothing is lost. The reason stays in the status
        // bar after the box is closed, as long as nothing newer replaces it.
        const QString reason = QString::fromStdString(error.what());
        status(tr("Not saved: %1").arg(reason), 0);
        errorMessage(tr("Error saving label data"), tr("<b>%1</b>").arg(reason));
        return false;
    }

    d->labelFile = std::move(lf);
    if (dataLeftOut && d->native && !d->native->fits_png())
        status(tr("Saved %1 without image data: a PNG cannot hold this image's pixels (floats or more than 4 channels)")
                   .arg(filename));
    else if (dataLeftOut)
        status(tr("Saved %1 without image data: the image is too big to store in a label file").arg(filename));
    else
        status(tr("Saved %1").arg(filename));

    // The row is marked only when the image is listed exactly once. An image outside the list,
    // with a count of 0, is saved all the same without a mark.
    const int listed = d->fileListWidget->files()->countOf(*d->imagePath);
    if (listed > 1)
        LOG_ERROR("There are duplicate files.");
    else if (listed == 1)
        markLabelled(*d->imagePath, true);
    return true;
}

void MainWindow::saveFile()
{
    if (!hasImage()) {
        LOG_ERROR("cannot save empty image");
        return;
    }
    // The order of the targets matters: the label file already in use, then a video frame's fixed
    // place, then the output file given for the session, and the dialog only when none of these
    // exists.
    if (d->labelFile && d->labelFile->filename) {
        _saveFile(*d->labelFile->filename);
    } else if (const QString frameLabel = d->imagePath ? videoLabelFilePath(*d->imagePath) : QString();
               !frameLabel.isEmpty()) {
        _saveFile(frameLabel); // a frame's label file has its fixed place
    } else if (d->output_file) {
        // An output file set for the session means one save ends the work, so the window closes
        // right after it.
        _saveFile(*d->output_file);
        close();
    } else {
        _saveFile(saveFileDialog());
    }
}

void MainWindow::saveFileAs()
{
    if (!hasImage()) {
        LOG_ERROR("cannot save empty image");
        return;
    }
    _saveFile(saveFileDialog());
}

QString MainWindow::proposedLabelFile() const
{
    // Without an open file there is no name to propose, so the result is a directory only.
    // saveFileDialog() therefore preselects a file only when d->filename is set.
    if (!d->filename)
        return d->output_dir ? *d->output_dir : QStringLiteral(".");
    // The output directory is left out here because only the name is used; the directory is joined
    // on the next line.
    const QString name = baseName(labelFilePathFor(*d->filename, std::nullopt));
    return joinPath(d->output_dir ? *d->output_dir : currentPath(), name);
}

// Names the target for the question in mayContinue() without opening a dialog.
QString MainWindow::labelFileToWrite() const
{
    if (d->labelFile && d->labelFile->filename)
        return *d->labelFile->filename;
    if (d->output_file)
        return *d->output_file;
    return proposedLabelFile();
}

QString MainWindow::saveFileDialog()
{
    const QString filters = tr("Label files (*%1)").arg(LabelFile::suffix);
    const QString proposed = proposedLabelFile();

    // Qt's own save dialog (as getSaveFileName builds it), adding ".json" to a name typed
    // without a suffix so the file is found again as a label file.
    QFileDialog dialog(this, tr("Choose File"), proposed, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(LabelFile::suffix.mid(1));
    if (d->filename)
        dialog.selectFile(proposed);
    // A cancelled dialog gives an empty string, which _saveFile() takes as nothing to do.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void MainWindow::_saveFile(const QString& filename)
{
    // The document becomes clean and its journal is dropped only after the write succeeded; until
    // then the journal still holds the unsaved edits.
    if (!filename.isEmpty() && saveLabels(filename)) {
        addRecentFile(filename);
        setClean();
        discardJournal();
    }
}

void MainWindow::closeFile()
{
    if (!mayContinue())
        return;
    resetState();
    hidePages();
    // Comes after resetState() so that the title, the save action and the history's clean state
    // describe the empty window.
    setClean();
    toggleActions(false);
    d->canvas->setEnabled(false);
    actions.saveAs->setEnabled(false);
}

QString MainWindow::getLabelFile() const
{
    if (!d->filename)
        return QString();
    // The opened file may itself be a label file, whatever the case of its extension ("A.JSON"
    // counts); it is then returned unchanged.
    if (d->filename->toLower().endsWith(QStringLiteral(".json")))
        return *d->filename;
    return labelFilePathFor(*d->filename, std::nullopt);
}

bool MainWindow::hasLabelFile() const
{
    if (!d->filename)
        return false;
    return QFileInfo::exists(getLabelFile());
}

void MainWindow::deleteFile()
{
    const auto answer = QMessageBox::warning(this, tr("Attention"),
        tr("You are about to permanently delete this label file, proceed anyway?"), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    const QString labelPath = getLabelFile();
    // The file may have gone while the question was open, so its existence is checked after the
    // answer.
    if (labelPath.isEmpty() || !QFileInfo::exists(labelPath))
        return;
    QFile file(labelPath);
    if (!file.remove()) {
        errorMessage(tr("Error deleting label file"), tr("<b>%1</b>").arg(file.errorString()));
        return;
    }
    LOG_INFO(QStringLiteral("Label file is removed: %1").arg(labelPath));
    // The current row is -1 when no row is current, and then there is no mark to take away.
    if (d->fileListWidget->currentRow() >= 0)
        markLabelled(d->fileListWidget->path(d->fileListWidget->currentRow()), false);
    resetState();
}

bool MainWindow::mayContinue()
{
    if (!d->dirty)
        return true;
    const QString message = tr("Save annotations to \"%1\" before closing?").arg(labelFileToWrite());
    const auto answer = QMessageBox::question(this, tr("Save annotations?"), message,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard) {
        // Edits to a track may already have written other frames' files, so discarding has to put
        // those back as well as drop the journal.
        takeBackUnsavedFrames();
        discardJournal();
        return true;
    }
    if (answer == QMessageBox::Save) {
        saveFile();
        return true;
    }
    return false;
}

void MainWindow::changeOutputDirDialog()
{
    QString start;
    if (d->output_dir)
        start = *d->output_dir;
    else if (d->filename)
        start = QFileInfo(*d->filename).path();
    else
        start = currentPath();

    const QString chosen
        = QFileDialog::getExistingDirectory(this, tr("%1 - Save/Load Annotations in Directory").arg(kAppName), start,
            QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty())
        return;

    d->output_dir = chosen;
    statusBar()->showMessage(
        tr("%1 . Annotations will be saved/loaded in %2").arg(tr("Change Annotations Dir"), chosen));
    statusBar()->show();

    // Copied before the import, which may change d->filename, so that the same file can be
    // selected again in the rebuilt list.
    const std::optional<QString> current = d->filename;
    importDirImages(d->lastOpenDir.value_or(QString()), std::nullopt, false);
    if (current)
        selectListedFile(*current);
}

void MainWindow::enableSaveImageWithData(bool enabled)
{
    // saveLabels() reads the configuration, not the action, so both are set here to keep the menu
    // and the saved result in agreement.
    d->_config["store_data"] = enabled;
    actions.saveWithImageData->setChecked(enabled);
}

} // namespace markora
