// Videos: opening one, its frames as the file list's rows, the frame bar, playing, and saving a
// frame's labels with the frame's image.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/config_value.h"
#include "core/label_file.h"
#include "core/logger.h"
#include "core/video_frame_files.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_list_model.h"
#include "widgets/file_list_widget.h"
#include "widgets/video_bar.h"
#include "window/document_load.h"
#include "window/video_document.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>

#include <cmath>
#include <functional>

namespace markora {

namespace {

const Json& videoConfig(const Json& config)
{
    return config::member(config, "video");
}

} // namespace

// An override set through setVideoFrameStep wins over the configuration. A configured number
// counts only from 1 up to, but not including, 1000000, which keeps the cast within int, and its
// fraction is cut off: 2.9 gives 2. A missing value, 0.5 or 1000000 gives 1.
int MainWindow::videoFrameStep() const
{
    if (d->frameStepOverride)
        return *d->frameStepOverride;
    const std::optional<double> step = config::number(config::member(videoConfig(d->_config), "frame_step"));
    return step && *step >= 1 && *step < 1e6 ? static_cast<int>(*step) : 1;
}

void MainWindow::setVideoFrameStep(int step)
{
    // A step below 1 is raised to 1, so the override obeys the same lower bound as the configured
    // value. Nothing is reopened here: openVideo reads the step when it builds a document.
    d->frameStepOverride = std::max(1, step);
}

// Everything built here starts hidden or disabled, apart from the action that opens a video;
// openVideo turns the rest on and closeVideo turns it off again. The file and help menus are
// looked up to place the new entries, so they have to exist by now for that placement to work.
void MainWindow::buildVideoControls()
{
    d->videoBar = new VideoBar(this);
    d->videoToolBar = new QToolBar(tr("视频"), this);
    d->videoToolBar->setObjectName(QStringLiteral("videoToolBar"));
    d->videoToolBar->setMovable(false);
    d->videoToolBar->addWidget(d->videoBar);
    addToolBar(Qt::BottomToolBarArea, d->videoToolBar);
    d->videoToolBar->hide();

    // The timer repeats, so playing goes on row by row until togglePlay stops it.
    d->playTimer = new QTimer(this);
    connect(d->playTimer, &QTimer::timeout, this, guarded([this] { playNextFrame(); }));
    d->playShortcut = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // While disabled the shortcut does not claim the space key, which stays free for other
    // widgets.
    d->playShortcut->setEnabled(false);
    connect(d->playShortcut, &QShortcut::activated, this, guarded([this] { togglePlay(!d->playTimer->isActive()); }));
    connect(d->videoBar, &VideoBar::frameRequested, this, guarded([this](int frame) { goToFrame(frame); }));
    connect(d->videoBar, &VideoBar::playRequested, this, guarded([this](bool play) { togglePlay(play); }));

    actions.openVideo = new QAction(tr("打开视频…"), this);
    actions.openVideo->setObjectName(QStringLiteral("openVideo"));
    actions.openVideo->setToolTip(tr("打开视频文件，逐帧标注"));
    connect(actions.openVideo, &QAction::triggered, this, guarded([this] { openVideoDialog(); }));
    if (menus.file) {
        const QList<QAction*> entries = menus.file->actions();
        // The action becomes the second entry of the file menu. With fewer than two entries the
        // null position makes insertAction append it.
        menus.file->insertAction(entries.size() > 1 ? entries[1] : nullptr, actions.openVideo);
    }

    struct Entry
    {
        QAction** action;
        const char* name;
        QString text;
        QString tip;
        QKeySequence keys;
        std::function<void()> run;
    };
    // Each entry holds the address of the action member that the loop below fills. The stop frame
    // is read from the bar inside the handlers, so it is the one in force when the action is
    // triggered, not when the menu is built.
    const Entry entries[] = {
        {&actions.interpolateTrack, "interpolateTrack", tr("插值轨迹"), tr("在轨迹的关键帧之间线性插值"),
            QKeySequence(Qt::CTRL | Qt::Key_I), [this] { interpolateTracks(); }},
        {&actions.trackForward, "trackForward", tr("跟踪至后续帧"), tr("从当前帧起逐帧向后续帧跟踪所选形状，Esc 停止"),
            QKeySequence(Qt::CTRL | Qt::Key_T), [this] { trackSelectedShapes(true, d->videoBar->stopFrame()); }},
        {&actions.trackBackward, "trackBackward", tr("跟踪至之前帧"),
            tr("从当前帧起逐帧向之前的帧跟踪所选形状，Esc 停止"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
            [this] { trackSelectedShapes(false, d->videoBar->stopFrame()); }},
    };
    auto* videoMenu = new QMenu(tr("&视频"), this);
    // Goes before the help menu, or at the end of the menu bar when there is none.
    menuBar()->insertMenu(menus.help ? menus.help->menuAction() : nullptr, videoMenu);
    videoMenu->setObjectName(QStringLiteral("videoMenu"));
    videoMenu->addAction(actions.openVideo);
    videoMenu->addSeparator();
    for (const Entry& entry : entries) {
        auto* action = new QAction(entry.text, this);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setToolTip(entry.tip);
        action->setShortcut(entry.keys);
        action->setEnabled(false);
        // The handler is copied into the connection because the entries array is gone once this
        // method returns.
        connect(action, &QAction::triggered, this, guarded([run = entry.run] { run(); }));
        videoMenu->addAction(action);
        *entry.action = action;
    }
}

// The three actions are dereferenced unchecked, so buildVideoControls must have run; closeVideo
// tests for that before calling.
void MainWindow::enableVideoActions(bool enabled)
{
    for (QAction* action : {actions.interpolateTrack, actions.trackForward, actions.trackBackward})
        action->setEnabled(enabled);
}

bool MainWindow::isVideoOpen() const
{
    return d->video != nullptr;
}

void MainWindow::openVideoDialog()
{
    // Unsaved changes are settled here because openVideo resets the state without asking.
    if (!mayContinue())
        return;
    QStringList patterns;
    // Each extension is listed in lower and upper case for dialogs that match patterns by case:
    // "abc" adds *.abc and *.ABC.
    for (const QString& extension : video_extensions())
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("打开视频"), currentPath(), tr("视频 (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (!path.isEmpty())
        openVideo(path);
}

// The new document is built before the old one is closed, so a video that cannot be opened leaves
// the current document as it was and returns false. Callers must have dealt with unsaved changes
// beforehand.
bool MainWindow::openVideo(const QString& path)
{
    std::unique_ptr<VideoDocument> video;
    const QString format = config::text(config::member(videoConfig(d->_config), "frame_image_format")).toLower();
    try {
        // Only "png", in either case, selects PNG; a missing or different format setting falls
        // back to jpg.
        video = std::make_unique<VideoDocument>(path, d->output_dir.value_or(QString()), videoFrameStep(),
            format == QLatin1String("png") ? format : QStringLiteral("jpg"));
    } catch (const VideoError& error) {
        LOG_ERROR(std::string("Cannot open video: ") + error.what());
        errorMessage(tr("Error opening file"),
            tr("<p>Make sure <i>%1</i> is a video file that can be decoded.</p><p>%2</p>")
                .arg(path.toHtmlEscaped(), QString::fromStdString(error.what()).toHtmlEscaped()));
        status(tr("Error reading %1").arg(path));
        return false;
    }
    // The old video is dropped and the window state reset before the new document is stored, so
    // the reset cannot wipe what belongs to the new one.
    closeVideo();
    resetState();
    setClean();
    d->video = std::move(video);
    d->lastOpenDir = QFileInfo(path).absolutePath();
    d->fileListWidget->files()->setRows(d->video->rows());
    d->videoBar->setRange(d->video->frameCount(), d->video->frameStep());
    d->videoToolBar->show();
    d->playShortcut->setEnabled(true);
    enableVideoActions(true);
    actions.openNextImg->setEnabled(true);
    actions.openPrevImg->setEnabled(true);
    // Comes last because the rows, the bar's range and d->video must be in place before a frame is
    // selected.
    selectFileRow(0);
    return true;
}

// Also works with no video open or before the controls are built, hence the null tests. The file
// list and the loaded image are left alone; openVideo clears the state itself afterwards.
void MainWindow::closeVideo()
{
    togglePlay(false);
    d->video.reset();
    if (d->videoToolBar)
        d->videoToolBar->hide();
    if (d->playShortcut)
        d->playShortcut->setEnabled(false);
    if (actions.interpolateTrack)
        enableVideoActions(false);
}

// Needs an open video. Both kinds of failure stop playing, report the error and emit loadFinished
// with false; a successful load is handed to finishWith.
void MainWindow::loadVideoFrame(const QString& path)
{
    const int frame = d->video->frameOf(path);
    LoadedImage loaded;
    try {
        loaded = d->video->load(frame);
    } catch (const LabelFileError& error) {
        // Stopped first, so the timer does not step to further frames while the error is reported.
        togglePlay(false);
        const QString label = d->video->labelPathOf(frame);
        errorMessage(tr("Error opening file"),
            tr("<p><b>%1</b></p><p>Make sure <i>%2</i> is a valid label file.")
                .arg(QString::fromStdString(error.what()), label));
        status(tr("Error reading %1").arg(label));
        emit loadFinished(path, false);
        return;
    } catch (const VideoError& error) {
        togglePlay(false);
        errorMessage(tr("Error opening file"), QString::fromStdString(error.what()).toHtmlEscaped());
        status(tr("Error reading %1").arg(d->video->videoPath()));
        // A file that ends early has fewer rows than its header promised.
        if (d->fileListWidget->files()->rowCount()
            > (d->video->frameCount() + d->video->frameStep() - 1) / d->video->frameStep())
            d->fileListWidget->files()->setRows(d->video->rows());
        // The frame count may have shrunk during the failed load, so the bar gets it again. The
        // row check above rounds up: 95 frames at step 10 make (95 + 9) / 10 = 10 rows, and a list
        // of 12 is replaced, while a shorter, filtered list stays.
        d->videoBar->setRange(d->video->frameCount(), d->video->frameStep());
        emit loadFinished(path, false);
        return;
    }
    // The bar shows the frame before the load's end is reported.
    d->videoBar->showFrame(frame);
    // Worked out before loaded is moved from below; the path stays empty for a frame without a
    // label file.
    const QString labelPath = loaded.labelFile ? d->video->labelPathOf(frame) : QString();
    documentLoad().finishWith({path, labelPath, config::isTrue(d->_config, "keep_prev")}, std::move(loaded));
}

// Keeps the rows whose text contains the given text, case included; an empty text brings all rows
// back. Needs an open video. The current frame is selected again if it is still listed, otherwise
// no row is selected here.
void MainWindow::filterVideoFrames(const QString& text)
{
    if (!mayContinue())
        return;
    std::vector<FileRow> rows;
    for (FileRow& row : d->video->rows())
        if (row.text.contains(text))
            rows.push_back(std::move(row));
    const QString shown = d->filename.value_or(QString());
    d->fileListWidget->files()->setRows(std::move(rows));
    const int row = d->fileListWidget->files()->rowOf(shown);
    if (row >= 0)
        selectFileRow(row);
}

// Returns 0 when no video or no file is open; the methods below likewise treat 0 as "not a frame".
int MainWindow::currentVideoFrame() const
{
    return d->video && d->filename ? d->video->frameOf(*d->filename) : 0;
}

// The frame is looked up by its image path among the listed rows, so one skipped by the step or
// filtered out is ignored, as is the current frame.
void MainWindow::goToFrame(int frame)
{
    if (!d->video)
        return;
    const int row = d->fileListWidget->files()->rowOf(d->video->imagePathOf(frame));
    if (row < 0 || frame == currentVideoFrame())
        return;
    if (!mayContinue()) {
        // The bar may already show the requested frame, so a refusal puts it back on the current
        // one.
        d->videoBar->showFrame(currentVideoFrame());
        return;
    }
    selectFileRow(row);
}

void MainWindow::togglePlay(bool play)
{
    if (!d->playTimer)
        return;
    if (play && d->video) {
        // Milliseconds per listed frame: step 5 at 25 frames per second gives 1000 * 5 / 25 = 200.
        // Very short intervals are raised to 1 ms.
        const double interval = 1000.0 * d->video->frameStep() / d->video->frameRate();
        d->playTimer->start(static_cast<int>(std::lround(std::max(1.0, interval))));
    } else {
        d->playTimer->stop();
    }
    // The bar is told the timer's real state, not the request, so asking to play without a video
    // shows as stopped.
    d->videoBar->setPlaying(d->playTimer->isActive());
}

void MainWindow::playNextFrame()
{
    const int row = d->fileListWidget->currentRow();
    // Unsaved changes stop playing rather than ask at every frame.
    if (!d->video || d->dirty || row + 1 >= d->fileListWidget->files()->rowCount()) {
        togglePlay(false);
        return;
    }
    // Playing follows the list's rows, so a filtered list plays only the frames it shows.
    selectFileRow(row + 1);
}

// Returns an empty path when no video is open or the path is not one of its frames.
QString MainWindow::videoLabelFilePath(const QString& path) const
{
    if (d->video) {
        if (const int frame = d->video->frameOf(path))
            return d->video->labelPathOf(frame);
    }
    return {};
}

void MainWindow::writeVideoFrameImage()
{
    if (!d->video || !d->imagePath)
        return;
    if (const int frame = d->video->frameOf(*d->imagePath)) {
        d->video->writeImage(frame);
        d->video->noteTrackIds(currentFrameShapes());
    }
}

} // namespace markora
