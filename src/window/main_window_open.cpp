// Opening files: loading an image or a label file as the current document, the open dialog,
// the recent files and the window's error box.
#include "window/main_window.h"
#include "window/main_window_p.h"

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

// Blocks until the user closes the modal box, then returns the pressed button as an int. The
// two-argument arg() fills both places in one pass, so a "%2" inside the title stays plain text.
int MainWindow::errorMessage(const QString& title, const QString& message)
{
    return QMessageBox::critical(this, title, QStringLiteral("<p><b>%1</b></p>%2").arg(title, message));
}

QString MainWindow::currentPath() const
{
    return d->filename ? QFileInfo(*d->filename).path() : QStringLiteral(".");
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
    d->canvas->setEnabled(false);
    if (!filename)
        filename = d->settings.value(QStringLiteral("filename"), QString()).toString();
    const QString name = *filename;
    d->unloadedFile = name;
    if (d->video && d->video->owns(name)) {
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
    documentLoad().start({name, labelled ? labelPath : QString(), config::isTrue(d->_config, "keep_prev")});
    setBusy(true);
}

bool MainWindow::hasImage() const
{
    return d->pyramid || !d->image.isNull();
}

bool MainWindow::loading() const
{
    return d->load && d->load->running();
}

void MainWindow::cancelLoading()
{
    if (d->load)
        d->load->cancel();
}

void MainWindow::setBusy(bool busy)
{
    d->cancelLoadShortcut->setEnabled(busy);
    if (busy) {
        d->busyTimer->start();
    } else {
        d->busyTimer->stop();
        d->busyIndicator->hide();
    }
}

DocumentLoad& MainWindow::documentLoad()
{
    if (d->load)
        return *d->load;
    d->load = new DocumentLoad(d->imageDecoder, this);
    connect(d->load, &DocumentLoad::previewReady, this,
        guarded([this](const QString&, const QImage& preview, const QSize& size) { onImagePreview(preview, size); }));
    connect(
        d->load, &DocumentLoad::finished, this, guarded([this](const LoadOutcome& outcome) { onLoadEnded(outcome); }));
    // An endless bar: how long a decode takes is not known ahead.
    d->busyIndicator = new QProgressBar(this);
    d->busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    d->busyIndicator->setRange(0, 0);
    d->busyIndicator->setMaximumWidth(120);
    // No taller than the message beside it: showing it must not change the window's layout.
    d->busyIndicator->setMaximumHeight(statusBar()->fontMetrics().height());
    d->busyIndicator->setTextVisible(false);
    statusBar()->addPermanentWidget(d->busyIndicator);
    d->busyIndicator->hide();
    d->busyTimer = new QTimer(this);
    d->busyTimer->setSingleShot(true);
    d->busyTimer->setInterval(BUSY_INDICATOR_DELAY_MS);
    connect(d->busyTimer, &QTimer::timeout, d->busyIndicator, &QWidget::show);
    // The canvas takes no keys while it waits, so Escape cannot mean anything else then.
    d->cancelLoadShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    d->cancelLoadShortcut->setEnabled(false);
    connect(d->cancelLoadShortcut, &QShortcut::activated, this, guarded([this] { cancelLoading(); }));
    return *d->load;
}

void MainWindow::onImagePreview(const QImage& preview, const QSize& fullSize)
{
    // More rows of the image being read: the view stays as the user has it meanwhile.
    if (d->previewedFile == d->load->request().file && d->canvas->updatePreview(preview, fullSize))
        return;
    d->previewedFile = d->load->request().file;
    d->canvas->loadPreview(preview, fullSize);
    restoreView(d->load->request().file);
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
        d->canvas->resetState();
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
        d->labelFile.emplace(*loaded.labelFile);
        d->otherData = d->labelFile->otherData;
    } else {
        d->labelFile.reset();
    }
    d->imagePath = outcome.imagePath;
    // An image shown from disk has no bytes to embed.
    d->imageData = loaded.imageData.isEmpty() ? std::nullopt : std::optional<QByteArray>(loaded.imageData);
    d->imageDataFromPixels = loaded.imageDataFromPixels;
    d->image = loaded.image;
    d->pyramid = loaded.pyramid;
    d->native = loaded.native;

    d->filename = name;
    d->loadedFile = name;
    d->unloadedFile.reset();
    showDocument(outcome.request.keepPrevious);
    // The preview already set the view; the user may have zoomed or scrolled since.
    if (!outcome.previewShown)
        restoreView(name);
    restoreChannels(name);
    restoreBrightnessContrast(name);
    paintCanvas();
    addRecentFile(name);
    toggleActions(true);
    d->canvas->setFocus();
    status(tr("Loaded %1").arg(QFileInfo(name).fileName()));
    // While a folder import goes on, its count stays in the status bar.
    if (d->scan && d->scanUse == ScanUse::Import && !d->scanStatus.isEmpty())
        statusBar()->showMessage(d->scanStatus);
    showPages();
    offerRecovery();
}

void MainWindow::showLoadFailure(const LoadOutcome& outcome)
{
    const QString& name = outcome.request.file;
    // Whatever a preview showed goes: there is no document to annotate.
    d->canvas->resetState();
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
        prevShapes = d->canvas->shapes();
    d->canvas->loadImage(d->pyramid);

    Json flags = Json::object();
    for (const QString& flag : config::texts(config::member(d->_config, "flags")))
        flags[flag.toStdString()] = false;
    if (d->labelFile) {
        loadLabels(std::exchange(d->labelFile->shapes, {})); // the shapes are the document now
        if (d->labelFile->flags.is_object()) {
            for (const auto& [key, value] : d->labelFile->flags.items())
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
    d->canvas->setEnabled(true);
}

void MainWindow::restoreView(const QString& name)
{
    // Zoom and scroll come back as they were left for this file.
    const bool initialLoad = d->zoom_values.empty();
    if (const auto zoom = d->zoom_values.find(name); zoom != d->zoom_values.end())
        setZoom(zoom->second.second);
    else if (initialLoad || !config::isTrue(d->_config, "keep_prev_scale"))
        adjustScale(true);

    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        const auto& values = d->scroll_values[orientation];
        if (const auto it = values.find(name); it != values.end())
            setScroll(orientation, it->second);
    }
}

void MainWindow::restoreBrightnessContrast(const QString& name)
{
    std::optional<int> brightness;
    std::optional<int> contrast;
    if (const auto it = d->brightnessContrast_values.find(name); it != d->brightnessContrast_values.end())
        std::tie(brightness, contrast) = it->second;
    if (!d->recentFiles.isEmpty()) {
        const auto previous = d->brightnessContrast_values.find(d->recentFiles.first());
        const bool known = previous != d->brightnessContrast_values.end();
        if (config::isTrue(d->_config, "keep_prev_brightness"))
            brightness = known ? previous->second.first : std::nullopt;
        if (config::isTrue(d->_config, "keep_prev_contrast"))
            contrast = known ? previous->second.second : std::nullopt;
    }
    d->brightnessContrast_values[name] = {brightness, contrast};
    applyBrightnessContrast(brightness.value_or(BrightnessContrastDialog::SLIDER_NEUTRAL),
        contrast.value_or(BrightnessContrastDialog::SLIDER_NEUTRAL));
}

void MainWindow::openFile()
{
    // Asked before the dialog opens, so cancelling the question leaves the document untouched.
    if (!mayContinue())
        return;
    QStringList patterns = imageFormatPatterns();
    patterns << QStringLiteral("*%1").arg(LabelFile::suffix);
    // A name filter lists its patterns in parentheses, separated by spaces.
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
    if (d->recentFiles.contains(filename))
        d->recentFiles.removeAll(filename);
    else
        while (d->recentFiles.size() >= d->maxRecent)
            d->recentFiles.removeLast();
    d->recentFiles.prepend(filename);
}

void MainWindow::updateFileMenu()
{
    QMenu* menu = menus.recentFiles;
    if (!menu)
        return;
    menu->clear();
    int i = 0;
    for (const QString& path : d->recentFiles) {
        if ((d->filename && path == *d->filename) || !QFile::exists(page_file(path)))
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
