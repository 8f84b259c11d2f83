// Tracks of a video: track IDs for new shapes, interpolation between keyframes and tracking on
// the CPU. Both write the frames they change at once (with their images), as the user would
// after stepping there; the last run can be taken back as a whole.
#include "window/main_window.h"

#include "core/config_value.h"
#include "core/label_file.h"
#include "core/logger.h"
#include "core/shape_tracker.h"
#include "core/track_interpolation.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_list_model.h"
#include "widgets/file_list_widget.h"
#include "widgets/label_list_widget.h"
#include "window/video_document.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QProgressDialog>
#include <QSaveFile>

namespace markora {

namespace {

QString lossText(TrackLoss loss)
{
    switch (loss) {
    case TrackLoss::TrackerLost:
        return MainWindow::tr("跟踪器丢失了目标");
    case TrackLoss::FewFeaturesAgree:
        return MainWindow::tr("不到四分之一的特征点运动一致");
    case TrackLoss::LeftImage:
        return MainWindow::tr("目标离开了画面");
    case TrackLoss::NoFeatures:
        return MainWindow::tr("形状内没有可跟踪的特征");
    case TrackLoss::None:
        break;
    }
    return {};
}

} // namespace

void MainWindow::assignTrackId(const ShapePtr& shape)
{
    if (!_video || shape->group_id)
        return;
    const QVector<ShapePtr> shown(canvas->shapes().begin(), canvas->shapes().end());
    shape->group_id = _video->nextTrackId(shown);
    _video->noteTrackIds({shape});
}

void MainWindow::makeSelectedKeyframes()
{
    if (!_video)
        return;
    for (const ShapePtr& shape : canvas->selectedShapes())
        make_keyframe(*shape);
}

QVector<ShapePtr> MainWindow::currentFrameShapes() const
{
    QVector<ShapePtr> shapes;
    for (LabelListWidgetItem* item : labelList->items())
        if (const ShapePtr shape = item->shape())
            shapes.append(shape);
    return shapes;
}

Json MainWindow::defaultImageFlags() const
{
    Json flags = Json::object();
    for (const QString& flag : config::texts(config::member(_config, "flags")))
        flags[flag.toStdString()] = false;
    return flags;
}

bool MainWindow::writeTrackFrames(const QString& title, const std::set<int>& changed, VideoDocumentFrames& frames)
{
    const int current = currentVideoFrame();
    const bool embed = config::isTrue(_config, "store_data");
    QProgressDialog progress(title, tr("取消"), 0, static_cast<int>(changed.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    int done = 0;
    for (int frame : changed) {
        progress.setValue(done++);
        if (progress.wasCanceled())
            return false;
        if (frame == current)
            continue;
        const auto file = frames.files.find(frame);
        const LabelFile* previous = file != frames.files.end() ? &file->second : nullptr;
        const QVector<ShapePtr> shapes = frames.shapes.count(frame) ? frames.shapes[frame] : QVector<ShapePtr>();
        if (shapes.isEmpty() && !previous)
            continue;
        const std::optional<QByteArray> before = _video->saveFrame(frame, shapes, previous, defaultImageFlags(), embed);
        _lastTrackRun.emplace_back(_video->labelPathOf(frame), before);
        _markLabelled(_video->imagePathOf(frame), true);
    }
    progress.setValue(done);
    return true;
}

void MainWindow::showCurrentFrameShapes(const QVector<ShapePtr>& shapes)
{
    labelList->clear();
    loadShapes(QList<ShapePtr>(shapes.begin(), shapes.end()), true);
    if (imagePath) {
        // The run's own frame is written like the others, so the run is whole on disk.
        const QString label = defaultLabelFilePath(*imagePath);
        std::optional<QByteArray> before;
        if (QFile old(label); old.open(QIODevice::ReadOnly))
            before = old.readAll();
        if (saveLabels(label)) {
            _lastTrackRun.emplace_back(label, before);
            _markLabelled(*imagePath, true);
            setClean();
        } else {
            setDirty();
        }
    }
}

void MainWindow::interpolateTracks()
{
    if (!_video || !imagePath)
        return;
    VideoDocument::Frames frames = _video->readFrames();
    const int current = currentVideoFrame();
    frames.shapes[current] = currentFrameShapes();

    std::set<TrackKey> keys;
    for (const ShapePtr& shape : canvas->selectedShapes())
        if (const auto key = track_of(*shape))
            keys.insert(*key);
    if (keys.empty())
        keys = tracks_in(frames.shapes);

    InterpolationResult total;
    for (const TrackKey& key : keys) {
        const InterpolationResult result = interpolate_track(frames.shapes, key, _video->frameStep());
        total.changed.insert(result.changed.begin(), result.changed.end());
        total.filled += result.filled;
        total.unmatched_gaps += result.unmatched_gaps;
    }
    _lastTrackRun.clear();
    if (!writeTrackFrames(tr("正在插值…"), total.changed, frames))
        status(tr("插值已取消，已写入的帧保留"));
    else if (total.unmatched_gaps > 0)
        status(tr("已插值 %1 个形状；%2 处关键帧的类型或顶点数不一致，未插值").arg(total.filled).arg(total.unmatched_gaps));
    else
        status(tr("已插值 %1 个形状，%2 帧").arg(total.filled).arg(total.changed.size()));
    if (total.changed.count(current))
        showCurrentFrameShapes(frames.shapes[current]);
    actions.undoTrackRun->setEnabled(!_lastTrackRun.empty());
}

void MainWindow::trackSelectedShapes(bool forward, int stopFrame)
{
    if (!_video || !imagePath)
        return;
    const ShapeList selected = canvas->selectedShapes();
    if (selected.isEmpty()) {
        status(tr("先选择要跟踪的形状"));
        return;
    }
    const int start = currentVideoFrame();
    // A stop frame on the other side of the run means none: the run goes to the end.
    if (stopFrame > 0 && (forward ? stopFrame <= start : stopFrame >= start))
        stopFrame = 0;
    const int step = forward ? _video->frameStep() : -_video->frameStep();
    const int last = stopFrame > 0 ? stopFrame : (forward ? _video->frameCount() : 1);
    const BoxTrackerKind kind =
        config::text(config::member(config::member(_config, "video"), "box_tracker")).toLower() == QLatin1String("kcf")
            ? BoxTrackerKind::KCF
            : BoxTrackerKind::CSRT;

    struct Follow
    {
        ShapePtr origin;
        TrackKey key;
        std::unique_ptr<ShapeTracker> tracker;
    };
    std::vector<Follow> follows;
    const cv::Mat first = _video->source().frame(start);
    for (const ShapePtr& shape : selected) {
        assignTrackId(shape);
        follows.push_back({shape, *track_of(*shape), ShapeTracker::create(shape->shape_type(), shape->points, first, kind)});
    }
    setDirty(); // new track IDs

    VideoDocument::Frames frames = _video->readFrames();
    frames.shapes[start] = currentFrameShapes();
    std::set<int> changed;
    QStringList stops;
    const int total = std::abs(last - start) / std::abs(step);
    QProgressDialog progress(tr("正在跟踪…"), tr("取消"), 0, std::max(1, total), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    bool cancelled = false;
    int reached = start;
    for (int frame = start + step, done = 1; forward ? frame <= last : frame >= last; frame += step, ++done) {
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        cv::Mat pixels;
        try {
            pixels = _video->source().frame(frame);
        } catch (const VideoError& error) {
            stops << QString::fromStdString(error.what());
            break;
        }
        QVector<ShapePtr>& shapes = frames.shapes[frame];
        for (Follow& follow : follows) {
            if (!follow.tracker)
                continue;
            // A keyframe the user made ends the track there: tracking never overwrites it.
            const bool keyframe = std::any_of(shapes.begin(), shapes.end(), [&](const ShapePtr& s) {
                return track_of(*s) == follow.key && !is_interpolated(*s) && !is_tracked(*s);
            });
            const auto points = keyframe ? std::nullopt : follow.tracker->step(pixels);
            if (!points) {
                stops << (keyframe ? tr("%1 %2: 第 %3 帧是关键帧").arg(follow.key.label).arg(follow.key.id).arg(frame)
                                   : tr("%1 %2: 在第 %3 帧停止，%4")
                                         .arg(follow.key.label)
                                         .arg(follow.key.id)
                                         .arg(frame)
                                         .arg(lossText(follow.tracker->loss())));
                follow.tracker.reset();
                continue;
            }
            shapes.erase(std::remove_if(shapes.begin(), shapes.end(),
                                        [&](const ShapePtr& s) { return track_of(*s) == follow.key; }),
                         shapes.end());
            ShapePtr moved = follow.origin->copy();
            moved->points = *points;
            moved->selected = false;
            mark_tracked(*moved);
            shapes.append(moved);
            changed.insert(frame);
        }
        if (std::none_of(follows.begin(), follows.end(), [](const Follow& f) { return f.tracker != nullptr; }))
            break;
        reached = frame;
        progress.setValue(done);
    }
    progress.reset();

    _lastTrackRun.clear();
    if (imagePath && saveLabels(defaultLabelFilePath(*imagePath))) {
        _markLabelled(*imagePath, true);
        setClean();
    }
    writeTrackFrames(tr("正在保存跟踪结果…"), changed, frames);
    QString message = cancelled ? tr("跟踪已取消于第 %1 帧").arg(reached) : tr("已跟踪到第 %1 帧").arg(reached);
    if (!stops.isEmpty())
        message += QStringLiteral("; ") + stops.join(QStringLiteral("; "));
    status(message, 0);
    actions.undoTrackRun->setEnabled(!_lastTrackRun.empty());
}

void MainWindow::undoTrackRun()
{
    if (_lastTrackRun.empty() || !mayContinue())
        return;
    QStringList failed;
    for (auto it = _lastTrackRun.rbegin(); it != _lastTrackRun.rend(); ++it) {
        const auto& [path, before] = *it;
        if (!before) {
            if (!QFile::remove(path) && QFile::exists(path))
                failed << path;
            continue;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*before) != before->size() || !file.commit())
            failed << path;
    }
    _lastTrackRun.clear();
    actions.undoTrackRun->setEnabled(false);
    fileListWidget->files()->setRows(_video ? _video->rows() : std::vector<FileRow>{});
    if (filename) {
        const QString shown = *filename;
        setClean(); // the files are as before the run; the frame is read again from them
        selectFileRow(std::max(0, fileListWidget->files()->rowOf(shown)));
    }
    if (!failed.isEmpty())
        errorMessage(tr("撤销失败"), failed.join(QStringLiteral("<br/>")));
    else
        status(tr("已撤销上次的插值或跟踪"));
}

} // namespace markora
