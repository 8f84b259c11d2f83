// Videos: opening one, its frames as the file list's rows, the frame bar, playing, and saving a
// frame's labels with the frame's image.
#include "window/main_window.h"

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

int MainWindow::videoFrameStep() const
{
    if (_frameStepOverride)
        return *_frameStepOverride;
    const std::optional<double> step = config::number(config::member(videoConfig(_config), "frame_step"));
    return step && *step >= 1 && *step < 1e6 ? static_cast<int>(*step) : 1;
}

void MainWindow::setVideoFrameStep(int step)
{
    _frameStepOverride = std::max(1, step);
}

void MainWindow::buildVideoControls()
{
    _videoBar = new VideoBar(this);
    _videoToolBar = new QToolBar(tr("视频"), this);
    _videoToolBar->setObjectName(QStringLiteral("videoToolBar"));
    _videoToolBar->setMovable(false);
    _videoToolBar->addWidget(_videoBar);
    addToolBar(Qt::BottomToolBarArea, _videoToolBar);
    _videoToolBar->hide();

    _playTimer = new QTimer(this);
    connect(_playTimer, &QTimer::timeout, this, guarded([this] { playNextFrame(); }));
    _playShortcut = new QShortcut(QKeySequence(Qt::Key_Space), this);
    _playShortcut->setEnabled(false);
    connect(_playShortcut, &QShortcut::activated, this, guarded([this] { togglePlay(!_playTimer->isActive()); }));
    connect(_videoBar, &VideoBar::frameRequested, this, guarded([this](int frame) { goToFrame(frame); }));
    connect(_videoBar, &VideoBar::playRequested, this, guarded([this](bool play) { togglePlay(play); }));

    actions.openVideo = new QAction(tr("打开视频…"), this);
    actions.openVideo->setObjectName(QStringLiteral("openVideo"));
    actions.openVideo->setToolTip(tr("打开视频文件，逐帧标注"));
    connect(actions.openVideo, &QAction::triggered, this, guarded([this] { openVideoDialog(); }));
    if (menus.file) {
        const QList<QAction*> entries = menus.file->actions();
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
    const Entry entries[] = {
        {&actions.interpolateTrack, "interpolateTrack", tr("插值轨迹"), tr("在轨迹的关键帧之间线性插值"),
            QKeySequence(Qt::CTRL | Qt::Key_I), [this] { interpolateTracks(); }},
        {&actions.trackForward, "trackForward", tr("跟踪至后续帧"), tr("从当前帧起逐帧向后续帧跟踪所选形状，Esc 停止"),
            QKeySequence(Qt::CTRL | Qt::Key_T), [this] { trackSelectedShapes(true, _videoBar->stopFrame()); }},
        {&actions.trackBackward, "trackBackward", tr("跟踪至之前帧"),
            tr("从当前帧起逐帧向之前的帧跟踪所选形状，Esc 停止"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
            [this] { trackSelectedShapes(false, _videoBar->stopFrame()); }},
    };
    auto* videoMenu = new QMenu(tr("&视频"), this);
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
        connect(action, &QAction::triggered, this, guarded([run = entry.run] { run(); }));
        videoMenu->addAction(action);
        *entry.action = action;
    }
}

void MainWindow::enableVideoActions(bool enabled)
{
    for (QAction* action : {actions.interpolateTrack, actions.trackForward, actions.trackBackward})
        action->setEnabled(enabled);
}

bool MainWindow::isVideoOpen() const
{
    return _video != nullptr;
}

void MainWindow::openVideoDialog()
{
    if (!mayContinue())
        return;
    QStringList patterns;
    for (const QString& extension : video_extensions())
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("打开视频"), currentPath(), tr("视频 (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (!path.isEmpty())
        openVideo(path);
}

bool MainWindow::openVideo(const QString& path)
{
    std::unique_ptr<VideoDocument> video;
    const QString format = config::text(config::member(videoConfig(_config), "frame_image_format")).toLower();
    try {
        video = std::make_unique<VideoDocument>(path, output_dir.value_or(QString()), videoFrameStep(),
            format == QLatin1String("png") ? format : QStringLiteral("jpg"));
    } catch (const VideoError& error) {
        LOG_ERROR(std::string("Cannot open video: ") + error.what());
        errorMessage(tr("Error opening file"),
            tr("<p>Make sure <i>%1</i> is a video file that can be decoded.</p><p>%2</p>")
                .arg(path.toHtmlEscaped(), QString::fromStdString(error.what()).toHtmlEscaped()));
        status(tr("Error reading %1").arg(path));
        return false;
    }
    closeVideo();
    resetState();
    setClean();
    _video = std::move(video);
    lastOpenDir = QFileInfo(path).absolutePath();
    fileListWidget->files()->setRows(_video->rows());
    _videoBar->setRange(_video->frameCount(), _video->frameStep());
    _videoToolBar->show();
    _playShortcut->setEnabled(true);
    enableVideoActions(true);
    actions.openNextImg->setEnabled(true);
    actions.openPrevImg->setEnabled(true);
    selectFileRow(0);
    return true;
}

void MainWindow::closeVideo()
{
    togglePlay(false);
    _video.reset();
    if (_videoToolBar)
        _videoToolBar->hide();
    if (_playShortcut)
        _playShortcut->setEnabled(false);
    if (actions.interpolateTrack)
        enableVideoActions(false);
}

void MainWindow::loadVideoFrame(const QString& path)
{
    const int frame = _video->frameOf(path);
    LoadedImage loaded;
    try {
        loaded = _video->load(frame);
    } catch (const LabelFileError& error) {
        togglePlay(false);
        const QString label = _video->labelPathOf(frame);
        errorMessage(tr("Error opening file"),
            tr("<p><b>%1</b></p><p>Make sure <i>%2</i> is a valid label file.")
                .arg(QString::fromStdString(error.what()), label));
        status(tr("Error reading %1").arg(label));
        emit loadFinished(path, false);
        return;
    } catch (const VideoError& error) {
        togglePlay(false);
        errorMessage(tr("Error opening file"), QString::fromStdString(error.what()).toHtmlEscaped());
        status(tr("Error reading %1").arg(_video->videoPath()));
        // A file that ends early has fewer rows than its header promised.
        if (fileListWidget->files()->rowCount()
            > (_video->frameCount() + _video->frameStep() - 1) / _video->frameStep())
            fileListWidget->files()->setRows(_video->rows());
        _videoBar->setRange(_video->frameCount(), _video->frameStep());
        emit loadFinished(path, false);
        return;
    }
    // The bar shows the frame before the load's end is reported.
    _videoBar->showFrame(frame);
    const QString labelPath = loaded.labelFile ? _video->labelPathOf(frame) : QString();
    documentLoad().finishWith({path, labelPath, config::isTrue(_config, "keep_prev")}, std::move(loaded));
}

void MainWindow::filterVideoFrames(const QString& text)
{
    if (!mayContinue())
        return;
    std::vector<FileRow> rows;
    for (FileRow& row : _video->rows())
        if (row.text.contains(text))
            rows.push_back(std::move(row));
    const QString shown = filename.value_or(QString());
    fileListWidget->files()->setRows(std::move(rows));
    const int row = fileListWidget->files()->rowOf(shown);
    if (row >= 0)
        selectFileRow(row);
}

int MainWindow::currentVideoFrame() const
{
    return _video && filename ? _video->frameOf(*filename) : 0;
}

void MainWindow::goToFrame(int frame)
{
    if (!_video)
        return;
    const int row = fileListWidget->files()->rowOf(_video->imagePathOf(frame));
    if (row < 0 || frame == currentVideoFrame())
        return;
    if (!mayContinue()) {
        _videoBar->showFrame(currentVideoFrame());
        return;
    }
    selectFileRow(row);
}

void MainWindow::togglePlay(bool play)
{
    if (!_playTimer)
        return;
    if (play && _video) {
        const double interval = 1000.0 * _video->frameStep() / _video->frameRate();
        _playTimer->start(static_cast<int>(std::lround(std::max(1.0, interval))));
    } else {
        _playTimer->stop();
    }
    _videoBar->setPlaying(_playTimer->isActive());
}

void MainWindow::playNextFrame()
{
    const int row = fileListWidget->currentRow();
    // Unsaved changes stop playing rather than ask at every frame.
    if (!_video || dirty || row + 1 >= fileListWidget->files()->rowCount()) {
        togglePlay(false);
        return;
    }
    selectFileRow(row + 1);
}

QString MainWindow::videoLabelFilePath(const QString& path) const
{
    if (_video) {
        if (const int frame = _video->frameOf(path))
            return _video->labelPathOf(frame);
    }
    return {};
}

void MainWindow::writeVideoFrameImage()
{
    if (!_video || !imagePath)
        return;
    if (const int frame = _video->frameOf(*imagePath)) {
        _video->writeImage(frame);
        _video->noteTrackIds(currentFrameShapes());
    }
}

} // namespace markora
