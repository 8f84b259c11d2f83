// Saving and the dirty state: writing label files, the window title, the unsaved-changes
// question, closing and deleting the label file, the output directory.
#include "window/main_window.h"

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
    sep = std::max(sep, path.lastIndexOf(QLatin1Char('\\')));
#endif
    const int dot = path.lastIndexOf(QLatin1Char('.'));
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
    std::filesystem::create_directories(path, error);
    if (error)
        return QStringLiteral("%1: '%2'").arg(QString::fromStdString(error.message()), dir);
    return std::nullopt;
}

} // namespace

QString MainWindow::defaultLabelFilePath(const QString& path) const
{
    if (const QString frameLabel = videoLabelFilePath(path); !frameLabel.isEmpty())
        return frameLabel;
    return labelFilePathFor(path, output_dir);
}

QString MainWindow::labelFilePathFor(const QString& path, const std::optional<QString>& outputDir)
{
    if (const std::optional<ImagePage> page = split_page_path(path))
        return page_label_path(labelFilePathFor(page->file, outputDir), page->page);
    const QString labelFile = withoutExtension(path) + LabelFile::suffix;
    if (outputDir)
        return joinPath(*outputDir, baseName(labelFile));
    return labelFile;
}

void MainWindow::updateWindowTitle()
{
    QString title = kAppName;
    if (filename)
        title = QStringLiteral("%1 - %2%3").arg(title, *filename, dirty ? QStringLiteral("*") : QString());
    setWindowTitle(title);
}

void MainWindow::setDirty()
{
    followKeyframes();
    if (isVideoOpen())
        canvas->takeInPlaceChanges();
    // With the history at its saved state the change is not in it (flags, carried-over shapes):
    // no undo takes it back to the file.
    if (canvas->undoStack()->isClean())
        _changedOutsideHistory = true;
    actions.deleteFile->setEnabled(hasLabelFile());
    actions.undo->setEnabled(canvas->isShapeRestorable());
    actions.redo->setEnabled(canvas->isShapeRedoable());
    recordEdit();
    if (!saveAutomatically())
        updateDirty();
}

void MainWindow::markChangedOutsideHistory()
{
    _changedOutsideHistory = true;
    setDirty();
}

bool MainWindow::saveAutomatically()
{
    if (!config::isTrue(_config, "auto_save") && !actions.saveAuto->isChecked())
        return false;
    if (imagePath && saveLabels(defaultLabelFilePath(*imagePath))) {
        markSaved();
        discardJournal();
    }
    return true;
}

void MainWindow::updateDirty()
{
    const bool now = _changedOutsideHistory || !canvas->undoStack()->isClean();
    if (now == dirty)
        return;
    dirty = now;
    actions.save->setEnabled(dirty);
    updateWindowTitle();
}

void MainWindow::markSaved()
{
    _changedOutsideHistory = false;
    canvas->undoStack()->setClean();
    dirty = false;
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
    if (!imageData && imageDataFromPixels && (_native || !image.isNull())) {
        // Pixels of more than 8 bits are embedded as they are, never the 8-bit composite shown.
        imageData = img_pil_to_data(_native ? _native->png_image() : image);
        imageDataFromPixels = false;
    }
    return imageData;
}

bool MainWindow::saveLabels(const QString& filename)
{
    if (!imagePath)
        return false;

    LabelFile lf;

    Json shapes = Json::array();
    for (LabelListWidgetItem* item : labelList->items()) {
        const ShapePtr shape = item->shape();
        if (!shape)
            continue;
        shapes.push_back(toEntry(toRecord(*shape)));
    }

    Json flags = Json::object();
    for (int i = 0; i < flag_widget->count(); ++i) {
        const QListWidgetItem* item = flag_widget->item(i);
        flags[item->text().toStdString()] = item->checkState() == Qt::Checked;
    }

    // Relative to where the label file goes, so the pair can move together.
    const QString labelDir = QFileInfo(filename).absolutePath();
    const std::optional<ImagePage> page = split_page_path(*imagePath);
    const QString relativeImagePath = QDir::toNativeSeparators(
        QDir(labelDir).relativeFilePath(QFileInfo(page_file(*imagePath)).absoluteFilePath()));

    std::optional<QByteArray> data;
    const bool dataWanted = config::isTrue(_config, "store_data");
    // An image shown from disk is too big to embed; the label file names it instead.
    const bool dataLeftOut = dataWanted && !imageData && !imageDataFromPixels;
    const QSize size = _pyramid ? _pyramid->size() : image.size();

    try {
        writeVideoFrameImage();
        if (dataWanted)
            data = embeddedImageData();
        const QString dir = dirName(filename);
        if (!dir.isEmpty() && !QFileInfo::exists(dir)) {
            if (const auto failure = makeDirectories(dir))
                throw LabelFileError(failure->toStdString());
        }
        lf.save(filename, shapes, relativeImagePath, size.height(), size.width(), data,
            otherData ? *otherData : Json(nullptr), flags, page ? std::optional<int>(page->page) : std::nullopt);
    } catch (const std::exception& error) {
        // Covers the label file's own errors and anything it refuses as internal; the
        // document keeps its unsaved state, so nothing is lost. The reason stays in the status
        // bar after the box is closed, as long as nothing newer replaces it.
        const QString reason = QString::fromStdString(error.what());
        status(tr("Not saved: %1").arg(reason), 0);
        errorMessage(tr("Error saving label data"), tr("<b>%1</b>").arg(reason));
        return false;
    }

    labelFile = std::move(lf);
    if (dataLeftOut && _native && !_native->fits_png())
        status(tr("Saved %1 without image data: a PNG cannot hold this image's pixels (floats or more than 4 channels)")
                   .arg(filename));
    else if (dataLeftOut)
        status(tr("Saved %1 without image data: the image is too big to store in a label file").arg(filename));
    else
        status(tr("Saved %1").arg(filename));

    const int listed = fileListWidget->files()->countOf(*imagePath);
    if (listed > 1)
        LOG_ERROR("There are duplicate files.");
    else if (listed == 1)
        markLabelled(*imagePath, true);
    return true;
}

void MainWindow::saveFile()
{
    if (!hasImage()) {
        LOG_ERROR("cannot save empty image");
        return;
    }
    if (labelFile && labelFile->filename) {
        _saveFile(*labelFile->filename);
    } else if (const QString frameLabel = imagePath ? videoLabelFilePath(*imagePath) : QString();
               !frameLabel.isEmpty()) {
        _saveFile(frameLabel); // a frame's label file has its fixed place
    } else if (output_file) {
        _saveFile(*output_file);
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
    if (!filename)
        return output_dir ? *output_dir : QStringLiteral(".");
    const QString name = baseName(labelFilePathFor(*filename, std::nullopt));
    return joinPath(output_dir ? *output_dir : currentPath(), name);
}

QString MainWindow::labelFileToWrite() const
{
    if (labelFile && labelFile->filename)
        return *labelFile->filename;
    if (output_file)
        return *output_file;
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
    if (filename)
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void MainWindow::_saveFile(const QString& filename)
{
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
    setClean();
    toggleActions(false);
    canvas->setEnabled(false);
    actions.saveAs->setEnabled(false);
}

QString MainWindow::getLabelFile() const
{
    if (!filename)
        return QString();
    if (filename->toLower().endsWith(QStringLiteral(".json")))
        return *filename;
    return labelFilePathFor(*filename, std::nullopt);
}

bool MainWindow::hasLabelFile() const
{
    if (!filename)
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
    if (labelPath.isEmpty() || !QFileInfo::exists(labelPath))
        return;
    QFile file(labelPath);
    if (!file.remove()) {
        errorMessage(tr("Error deleting label file"), tr("<b>%1</b>").arg(file.errorString()));
        return;
    }
    LOG_INFO(QStringLiteral("Label file is removed: %1").arg(labelPath));
    if (fileListWidget->currentRow() >= 0)
        markLabelled(fileListWidget->path(fileListWidget->currentRow()), false);
    resetState();
}

bool MainWindow::mayContinue()
{
    if (!dirty)
        return true;
    const QString message = tr("Save annotations to \"%1\" before closing?").arg(labelFileToWrite());
    const auto answer = QMessageBox::question(this, tr("Save annotations?"), message,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard) {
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
    if (output_dir)
        start = *output_dir;
    else if (filename)
        start = QFileInfo(*filename).path();
    else
        start = currentPath();

    const QString chosen
        = QFileDialog::getExistingDirectory(this, tr("%1 - Save/Load Annotations in Directory").arg(kAppName), start,
            QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty())
        return;

    output_dir = chosen;
    statusBar()->showMessage(
        tr("%1 . Annotations will be saved/loaded in %2").arg(tr("Change Annotations Dir"), chosen));
    statusBar()->show();

    const std::optional<QString> current = filename;
    importDirImages(lastOpenDir.value_or(QString()), std::nullopt, false);
    if (current)
        selectListedFile(*current);
}

void MainWindow::enableSaveImageWithData(bool enabled)
{
    _config["store_data"] = enabled;
    actions.saveWithImageData->setChecked(enabled);
}

} // namespace markora
