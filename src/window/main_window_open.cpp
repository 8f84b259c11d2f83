// Opening files: loading an image or a label file as the current document, the open dialog,
// the recent files and the window's error box.
#include "window/main_window.h"

#include "core/config_value.h"
#include "window/window_helpers.h"

#include "core/image.h"
#include "core/image_pyramid.h"
#include "core/label_file.h"
#include "core/video_frame_files.h"
#include "core/logger.h"
#include "widgets/brightness_contrast_dialog.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_dialog_preview.h"
#include "widgets/file_list_widget.h"
#include "widgets/qt_helpers.h"
#include "window/video_document.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QShortcut>
#include <QTimer>

namespace markora {

namespace {

using detail::kAppName;
using detail::dirName;
using detail::joinPath;

/// "*.bmp", "*.gif", … in the order the image plugins report them.
QStringList imageFormatPatterns()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return patterns;
}


} // namespace

int MainWindow::errorMessage(const QString& title, const QString& message)
{
    return QMessageBox::critical(this, title, QStringLiteral("<p><b>%1</b></p>%2").arg(title, message));
}

QString MainWindow::currentPath() const
{
    return filename ? QFileInfo(*filename).path() : QStringLiteral(".");
}

std::optional<bool> MainWindow::loadFile(std::optional<QString> filename)
{
    if (filename && is_video_file(*filename) && QFileInfo(*filename).isFile())
        return openVideo(*filename);
    if (filename) {
        const int row = fileListWidget->files()->rowOf(*filename);
        if (row >= 0 && row != fileListWidget->currentRow()) {
            // The list's selection handler comes back here with the row current.
            selectFileRow(row);
            fileListWidget->repaint();
            return std::nullopt;
        }
    }

    resetState();
    canvas->setEnabled(false);
    if (!filename)
        filename = settings.value(QStringLiteral("filename"), QString()).toString();
    const QString name = *filename;
    _unloadedFile = name;
    if (_video && _video->owns(name))
        return loadVideoFrame(name);

    if (!QFile::exists(name)) {
        errorMessage(tr("Error opening file"), tr("No such file: <b>%1</b>").arg(name));
        return false;
    }
    status(tr("Loading %1...").arg(QFileInfo(name).fileName()));
    return readDocument(name);
}

bool MainWindow::loading() const
{
    return _loadingFile.has_value();
}

void MainWindow::cancelLoading()
{
    if (_imageLoader)
        _imageLoader->cancel();
    const bool wasLoading = _loadingFile.has_value();
    _loadingFile.reset();
    setBusy(false);
    if (wasLoading) {
        // A preview stays no longer than its load, and the title names no image any more.
        canvas->resetState();
        updateWindowTitle();
        updateStatusLine();
        status(tr("Loading cancelled"));
    }
}

void MainWindow::setBusy(bool busy)
{
    if (!_busyIndicator)
        return;
    _cancelLoadShortcut->setEnabled(busy);
    if (busy) {
        _busyTimer->start();
    } else {
        _busyTimer->stop();
        _busyIndicator->hide();
    }
}

std::optional<bool> MainWindow::readDocument(const QString& name)
{
    if (!_imageLoader) {
        _imageLoader = new ImageLoader(_imageDecoder, this);
        connect(_imageLoader, &ImageLoader::previewReady, this, guarded([this](const QString& path, const QImage& preview, const QSize& size) {
                    onImagePreview(path, preview, size);
                }));
        connect(_imageLoader, &ImageLoader::finished, this,
                guarded([this](const QString& path, const LoadedImage& loaded) { onDocumentLoaded(path, loaded); }));
        connect(_imageLoader, &ImageLoader::failed, this,
                guarded([this](const QString& path, const QString& reason, LoadFailure kind) {
                    onDocumentFailed(path, reason, kind);
                }));
        // An endless bar: how long a decode takes is not known ahead.
        _busyIndicator = new QProgressBar(this);
        _busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
        _busyIndicator->setRange(0, 0);
        _busyIndicator->setMaximumWidth(120);
        // No taller than the message beside it: showing it must not change the window's layout.
        _busyIndicator->setMaximumHeight(statusBar()->fontMetrics().height());
        _busyIndicator->setTextVisible(false);
        statusBar()->addPermanentWidget(_busyIndicator);
        _busyIndicator->hide();
        _busyTimer = new QTimer(this);
        _busyTimer->setSingleShot(true);
        _busyTimer->setInterval(_loadWaitMs);
        connect(_busyTimer, &QTimer::timeout, _busyIndicator, &QWidget::show);
        // The canvas takes no keys while it waits, so Escape cannot mean anything else then.
        _cancelLoadShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        _cancelLoadShortcut->setEnabled(false);
        connect(_cancelLoadShortcut, &QShortcut::activated, this, guarded([this] { cancelLoading(); }));
    }

    const QString labelPath = defaultLabelFilePath(name);
    _loadingLabelFile = QFile::exists(labelPath) && LabelFile::is_label_file(labelPath) ? labelPath : QString();
    _loadingFile = name;
    _previewShown = false;
    _loadOutcome.reset();
    _imageLoader->load(name, _loadingLabelFile);
    setBusy(true);

    // A load that ends within a moment is shown before loadFile returns, as if it were read
    // here; no other event runs in that moment, so nothing sees a half-loaded document.
    _imageLoader->waitForDone(_loadWaitMs);
    if (_loadOutcome)
        return _loadOutcome;
    return true;
}

void MainWindow::onImagePreview(const QString& path, const QImage& preview, const QSize& fullSize)
{
    if (path != _loadingFile)
        return;
    _previewShown = true;
    canvas->loadPreview(preview, fullSize);
    restoreView(path);
    paintCanvas();
}

void MainWindow::onDocumentLoaded(const QString& name, const LoadedImage& loaded)
{
    if (name != _loadingFile)
        return;
    _loadingFile.reset();
    setBusy(false);
    if (loaded.labelFile) {
        labelFile.emplace(*loaded.labelFile);
        imagePath = joinPath(dirName(_loadingLabelFile), labelFile->imagePath.value_or(QString()));
        otherData = labelFile->otherData;
    } else {
        labelFile.reset();
        imagePath = name;
    }
    // An image shown from disk has no bytes to embed.
    imageData = loaded.imageData.isEmpty() ? std::nullopt : std::optional<QByteArray>(loaded.imageData);
    imageDataFromPixels = loaded.imageDataFromPixels;
    image = loaded.image;
    _pyramid = loaded.pyramid;

    this->filename = name;
    _loadedFile = name;
    _unloadedFile.reset();
    beginJournal();
    showDocument();
    // The preview already set the view; the user may have zoomed or scrolled since.
    if (!_previewShown)
        restoreView(name);
    restoreBrightnessContrast(name);
    paintCanvas();
    addRecentFile(name);
    toggleActions(true);
    canvas->setFocus();
    status(tr("Loaded %1").arg(QFileInfo(name).fileName()));
    _loadOutcome = true;
    offerRecovery();
}

void MainWindow::onDocumentFailed(const QString& name, const QString& reason, LoadFailure kind)
{
    if (name != _loadingFile)
        return;
    _loadingFile.reset();
    setBusy(false);
    // Whatever a preview showed goes: there is no document to annotate.
    canvas->resetState();
    updateWindowTitle();
    updateStatusLine();
    _loadOutcome = false;
    if (kind == LoadFailure::LabelFile) {
        errorMessage(tr("Error opening file"), tr("<p><b>%1</b></p><p>Make sure <i>%2</i> is a valid label file.")
                                                   .arg(reason, _loadingLabelFile));
        status(tr("Error reading %1").arg(_loadingLabelFile));
        return;
    }
    // A valid image refused for its size is not helped by the advice to check the file.
    const QString shownReason =
        kind == LoadFailure::TooLarge ? QStringLiteral("<p><b>%1</b></p>").arg(reason.toHtmlEscaped()) : QString();
    errorMessage(tr("Error opening file"),
                 shownReason
                     + tr("<p>Make sure <i>%1</i> is a valid image file.<br/>Supported image formats: %2</p>")
                           .arg(name, imageFormatPatterns().join(QLatin1Char(','))));
    status(tr("Error reading %1").arg(name));
}

void MainWindow::showDocument()
{
    QList<ShapePtr> prevShapes;
    const bool keepPrev = config::isTrue(_config, "keep_prev");
    if (keepPrev)
        prevShapes = canvas->shapes();
    canvas->loadImage(_pyramid);

    Json flags = Json::object();
    for (const QString& flag : config::texts(config::member(_config, "flags")))
        flags[flag.toStdString()] = false;
    if (labelFile) {
        loadLabels(std::exchange(labelFile->shapes, {})); // the shapes are the document now
        if (labelFile->flags.is_object()) {
            for (const auto& [key, value] : labelFile->flags.items())
                flags[key] = value;
        }
    }
    loadFlags(flags);

    if (keepPrev && noShapes()) {
        loadShapes(prevShapes, false);
        setDirty();
    } else {
        setClean();
    }
    canvas->setEnabled(true);
}

void MainWindow::restoreView(const QString& name)
{
    // Zoom and scroll come back as they were left for this file.
    const bool initialLoad = zoom_values.empty();
    if (const auto zoom = zoom_values.find(name); zoom != zoom_values.end())
        setZoom(zoom->second.second);
    else if (initialLoad || !config::isTrue(_config, "keep_prev_scale"))
        adjustScale(true);

    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        const auto& values = scroll_values[orientation];
        if (const auto it = values.find(name); it != values.end())
            setScroll(orientation, it->second);
    }
}

void MainWindow::restoreBrightnessContrast(const QString& name)
{
    std::optional<int> brightness;
    std::optional<int> contrast;
    if (const auto it = brightnessContrast_values.find(name); it != brightnessContrast_values.end())
        std::tie(brightness, contrast) = it->second;
    if (!recentFiles.isEmpty()) {
        const auto previous = brightnessContrast_values.find(recentFiles.first());
        const bool known = previous != brightnessContrast_values.end();
        if (config::isTrue(_config, "keep_prev_brightness"))
            brightness = known ? previous->second.first : std::nullopt;
        if (config::isTrue(_config, "keep_prev_contrast"))
            contrast = known ? previous->second.second : std::nullopt;
    }
    brightnessContrast_values[name] = {brightness, contrast};
    applyBrightnessContrast(brightness.value_or(BrightnessContrastDialog::SLIDER_NEUTRAL),
                            contrast.value_or(BrightnessContrastDialog::SLIDER_NEUTRAL));
}

void MainWindow::openFile()
{
    if (!mayContinue())
        return;
    QStringList patterns = imageFormatPatterns();
    patterns << QStringLiteral("*%1").arg(LabelFile::suffix);
    const QString filters = tr("Image & Label files (%1)").arg(patterns.join(QLatin1Char(' ')));

    FileDialogPreview dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filters);
    dialog.setWindowTitle(tr("%1 - Choose Image or Label file").arg(kAppName));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(currentPath());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList selected = dialog.selectedFiles();
    if (!selected.isEmpty() && !selected.first().isEmpty())
        loadFile(selected.first());
}

void MainWindow::addRecentFile(const QString& filename)
{
    if (recentFiles.contains(filename))
        recentFiles.removeAll(filename);
    else
        while (recentFiles.size() >= maxRecent)
            recentFiles.removeLast();
    recentFiles.prepend(filename);
}

void MainWindow::updateFileMenu()
{
    QMenu* menu = menus.recentFiles;
    if (!menu)
        return;
    menu->clear();
    int i = 0;
    for (const QString& path : recentFiles) {
        if ((filename && path == *filename) || !QFile::exists(path))
            continue;
        ++i;
        auto* action = new QAction(newIcon(QStringLiteral("labels")),
                                   QStringLiteral("&%1 %2").arg(QString::number(i), QFileInfo(path).fileName()),
                                   menu);
        connect(action, &QAction::triggered, this, guarded([this, path] { loadRecent(path); }));
        menu->addAction(action);
    }
}

void MainWindow::loadRecent(const QString& filename)
{
    if (mayContinue())
        loadFile(filename);
}

} // namespace markora
