// Opening files: loading an image or a label file as the current document, the open dialog,
// the recent files and the window's error box.
#include "window/main_window.h"

#include "core/config_value.h"
#include "window/window_helpers.h"

#include "core/image.h"
#include "core/image_pages.h"
#include "core/image_pyramid.h"
#include "core/label_file.h"
#include "core/logger.h"
#include "core/video_frame_files.h"
#include "widgets/brightness_contrast_dialog.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_dialog_preview.h"
#include "widgets/file_list_widget.h"
#include "widgets/qt_helpers.h"
#include "window/document_load.h"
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
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

namespace markora {

namespace {

using detail::dirName;
using detail::joinPath;
using detail::kAppName;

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

void MainWindow::loadFile(std::optional<QString> filename)
{
    if (filename && is_video_file(*filename) && QFileInfo(*filename).isFile()) {
        // Its first frame's load ends the request.
        if (!openVideo(*filename))
            emit loadFinished(*filename, false);
        return;
    }
    // A multi-page file opens on its first page: each page is labelled on its own.
    if (filename && may_have_pages(*filename) && image_page_count(*filename) > 1)
        filename = page_path(*filename, 1);
    if (filename)
        markFileRow(*filename);

    resetState();
    canvas->setEnabled(false);
    if (!filename)
        filename = settings.value(QStringLiteral("filename"), QString()).toString();
    const QString name = *filename;
    _unloadedFile = name;
    if (_video && _video->owns(name)) {
        loadVideoFrame(name);
        return;
    }

    if (!QFile::exists(page_file(name))) {
        // The document shown before is gone: the title must not name it any more.
        updateWindowTitle();
        updateStatusLine();
        errorMessage(tr("Error opening file"), tr("No such file: <b>%1</b>").arg(name));
        emit loadFinished(name, false);
        return;
    }
    status(tr("Loading %1...").arg(QFileInfo(name).fileName()));
    const QString labelPath = defaultLabelFilePath(name);
    const bool labelled = QFile::exists(labelPath) && LabelFile::is_label_file(labelPath);
    documentLoad().start({name, labelled ? labelPath : QString(), config::isTrue(_config, "keep_prev")});
    setBusy(true);
}

bool MainWindow::hasImage() const
{
    return _pyramid || !image.isNull();
}

bool MainWindow::loading() const
{
    return _load && _load->running();
}

void MainWindow::cancelLoading()
{
    if (_load)
        _load->cancel();
}

void MainWindow::setBusy(bool busy)
{
    _cancelLoadShortcut->setEnabled(busy);
    if (busy) {
        _busyTimer->start();
    } else {
        _busyTimer->stop();
        _busyIndicator->hide();
    }
}

DocumentLoad& MainWindow::documentLoad()
{
    if (_load)
        return *_load;
    _load = new DocumentLoad(_imageDecoder, this);
    connect(_load, &DocumentLoad::previewReady, this,
        guarded([this](const QString&, const QImage& preview, const QSize& size) { onImagePreview(preview, size); }));
    connect(
        _load, &DocumentLoad::finished, this, guarded([this](const LoadOutcome& outcome) { onLoadEnded(outcome); }));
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
    _busyTimer->setInterval(BUSY_INDICATOR_DELAY_MS);
    connect(_busyTimer, &QTimer::timeout, _busyIndicator, &QWidget::show);
    // The canvas takes no keys while it waits, so Escape cannot mean anything else then.
    _cancelLoadShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    _cancelLoadShortcut->setEnabled(false);
    connect(_cancelLoadShortcut, &QShortcut::activated, this, guarded([this] { cancelLoading(); }));
    return *_load;
}

void MainWindow::onImagePreview(const QImage& preview, const QSize& fullSize)
{
    // More rows of the image being read: the view stays as the user has it meanwhile.
    if (_previewedFile == _load->request().file && canvas->updatePreview(preview, fullSize))
        return;
    _previewedFile = _load->request().file;
    canvas->loadPreview(preview, fullSize);
    restoreView(_load->request().file);
    paintCanvas();
}

void MainWindow::onLoadEnded(const LoadOutcome& outcome)
{
    setBusy(false);
    switch (outcome.end) {
    case LoadOutcome::End::Opened:
        showLoaded(outcome);
        break;
    case LoadOutcome::End::Failed:
        showLoadFailure(outcome);
        break;
    case LoadOutcome::End::Cancelled:
        // A preview stays no longer than its load, and the title names no image any more.
        canvas->resetState();
        updateWindowTitle();
        updateStatusLine();
        status(tr("Loading cancelled"));
        break;
    }
    emit loadFinished(outcome.request.file, outcome.end == LoadOutcome::End::Opened);
}

void MainWindow::showLoaded(const LoadOutcome& outcome)
{
    const QString& name = outcome.request.file;
    const LoadedImage& loaded = *outcome.document;
    if (loaded.labelFile) {
        labelFile.emplace(*loaded.labelFile);
        otherData = labelFile->otherData;
    } else {
        labelFile.reset();
    }
    imagePath = outcome.imagePath;
    // An image shown from disk has no bytes to embed.
    imageData = loaded.imageData.isEmpty() ? std::nullopt : std::optional<QByteArray>(loaded.imageData);
    imageDataFromPixels = loaded.imageDataFromPixels;
    image = loaded.image;
    _pyramid = loaded.pyramid;
    _native = loaded.native;

    this->filename = name;
    _loadedFile = name;
    _unloadedFile.reset();
    showDocument(outcome.request.keepPrevious);
    // The preview already set the view; the user may have zoomed or scrolled since.
    if (!outcome.previewShown)
        restoreView(name);
    restoreChannels(name);
    restoreBrightnessContrast(name);
    paintCanvas();
    addRecentFile(name);
    toggleActions(true);
    canvas->setFocus();
    status(tr("Loaded %1").arg(QFileInfo(name).fileName()));
    // While a folder import goes on, its count stays in the status bar.
    if (_scan && _scanUse == ScanUse::Import && !_scanStatus.isEmpty())
        statusBar()->showMessage(_scanStatus);
    showPages();
    offerRecovery();
}

void MainWindow::showLoadFailure(const LoadOutcome& outcome)
{
    const QString& name = outcome.request.file;
    // Whatever a preview showed goes: there is no document to annotate.
    canvas->resetState();
    updateWindowTitle();
    updateStatusLine();
    if (outcome.failure == LoadFailure::LabelFile) {
        errorMessage(tr("Error opening file"),
            tr("<p><b>%1</b></p><p>Make sure <i>%2</i> is a valid label file.")
                .arg(outcome.reason, outcome.request.labelFile));
        status(tr("Error reading %1").arg(outcome.request.labelFile));
        return;
    }
    // A valid image refused for its size is not helped by the advice to check the file.
    const QString shownReason = outcome.failure == LoadFailure::TooLarge
        ? QStringLiteral("<p><b>%1</b></p>").arg(outcome.reason.toHtmlEscaped())
        : QString();
    errorMessage(tr("Error opening file"),
        shownReason
            + tr("<p>Make sure <i>%1</i> is a valid image file.<br/>Supported image formats: %2</p>")
                  .arg(name, imageFormatPatterns().join(QLatin1Char(','))));
    status(tr("Error reading %1").arg(name));
}

void MainWindow::showDocument(bool keepPrev)
{
    QList<ShapePtr> prevShapes;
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
    // The journal counts its changes from the document as read; shapes carried over are one.
    beginJournal();

    if (keepPrev && noShapes()) {
        loadShapes(prevShapes, false);
        markChangedOutsideHistory();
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
        if ((filename && path == *filename) || !QFile::exists(page_file(path)))
            continue;
        ++i;
        auto* action = new QAction(newIcon(QStringLiteral("labels")),
            QStringLiteral("&%1 %2").arg(QString::number(i), QFileInfo(path).fileName()), menu);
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
