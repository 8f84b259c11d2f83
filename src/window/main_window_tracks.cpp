// Tracks of a video: track IDs for new shapes, interpolation between keyframes, tracking on the
// CPU, and interpolated shapes that follow their keyframes. The frames a run or an edit changes
// besides the shown one are written at once (with their images), as the user would after
// stepping there; the files written belong to the step on the canvas's undo stack, so one undo
// takes the whole change back.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/config_value.h"
#include "core/label_file.h"
#include "core/logger.h"
#include "core/shape_tracker.h"
#include "core/track_interpolation.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/commands/shapes_command.h"
#include "widgets/file_list_model.h"
#include "widgets/file_list_widget.h"
#include "widgets/label_list_widget.h"
#include "window/frame_files_command.h"
#include "window/video_document.h"

#include <QAction>
#include <QListWidget>
#include <QProgressDialog>
#include <QUndoStack>

namespace markora {

namespace {

QString lossText(TrackLoss loss)
{
    switch (loss) {
    case TrackLoss::TrackerLost:
        // A free function has no tr() of its own; the class's is used so the texts belong to the
        // MainWindow translation context.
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

/// The tracks of `shapes[first, end)`.
void addTracks(const ShapeList& shapes, std::set<TrackKey>& keys)
{
    // Shapes without a track are passed over, and the set keeps one entry for a track that occurs
    // several times.
    for (const ShapePtr& shape : shapes)
        if (const auto key = track_of(*shape))
            keys.insert(*key);
}

// With `anchors` true this looks for a shape of the track that is not interpolated, with false for
// one that is. Comparing the two flags with != covers both questions in one test.
bool holdsTrack(const QVector<ShapePtr>& shapes, const TrackKey& key, bool anchors)
{
    return std::any_of(shapes.begin(), shapes.end(),
        [&](const ShapePtr& shape) { return track_of(*shape) == key && is_interpolated(*shape) != anchors; });
}

} // namespace

void MainWindow::assignTrackId(const ShapePtr& shape)
{
    // An ID the shape already has is kept, since replacing it would cut the shape off from its
    // track in other frames.
    if (!d->video || shape->group_id)
        return;
    const QVector<ShapePtr> shown(d->canvas->shapes().begin(), d->canvas->shapes().end());
    shape->group_id = d->video->nextTrackId(shown);
    d->video->noteTrackIds({shape});
}

void MainWindow::makeEditedKeyframes(const ShapesCommand& step)
{
    const ShapeList& before = step.before();
    const ShapeList& after = step.after();
    const ShapeList& live = d->canvas->shapes();
    const SnapshotChange range = step.range();
    // The step's indexes are used on the live list below, which is valid only while that list has
    // the length the step left behind.
    if (live.size() != step.shapesAfter())
        return;
    bool marked = false;
    for (int i = range.first; i < range.afterEnd; ++i) {
        // The step's `after` list holds only the changed range, while `live` holds the whole
        // canvas: with range.first 3 and afterEnd 5, after[0] and after[1] stand for live[3] and
        // live[4].
        const Shape& shape = *after[i - range.first];
        if (!is_interpolated(shape) && !is_tracked(shape))
            continue;
        // A shape only moved to another place in the list is not an edit of it.
        const bool kept
            = std::any_of(before.begin(), before.end(), [&](const ShapePtr& old) { return old->identical(shape); });
        if (!kept) {
            make_keyframe(*live[i]);
            marked = true;
        }
    }
    // The marks were set on the live shapes directly, so the canvas is told once, after the last
    // of them.
    if (marked)
        d->canvas->takeInPlaceChanges();
}

// The pointers are those of the rows, not copies. A caller that must not alter what is shown has
// to copy the shapes, as followTrack() does.
QVector<ShapePtr> MainWindow::currentFrameShapes() const
{
    QVector<ShapePtr> shapes;
    for (LabelListWidgetItem* item : d->labelList->items())
        if (const ShapePtr shape = item->shape())
            shapes.append(shape);
    return shapes;
}

Json MainWindow::defaultImageFlags() const
{
    Json flags = Json::object();
    for (const QString& flag : config::texts(config::member(d->_config, "flags")))
        flags[flag.toStdString()] = false;
    return flags;
}

// Returns false when the user cancels. Files written up to then stay in `written`, so the caller
// can still tie them to the undo step. A frame that fails to write does not stop the run;
// writeFrame() collects its message.
bool MainWindow::writeTrackFrames(const QString& title, const std::set<int>& changed, VideoDocumentFrames& frames,
    std::vector<FrameFileChange>& written)
{
    const int current = currentVideoFrame();
    const bool embed = config::isTrue(d->_config, "store_data");
    QProgressDialog progress(title, tr("取消"), 0, static_cast<int>(changed.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    int done = 0;
    for (int frame : changed) {
        // With a modal dialog setValue() also processes events, which is what lets a click on the
        // cancel button be noticed by the check that follows.
        progress.setValue(done++);
        if (progress.wasCanceled())
            return false;
        // The shown frame is left to finishFramesStep(), which loads it on the canvas and saves it
        // only if it had no unsaved changes.
        if (frame != current)
            writeFrame(frame, frames, embed, written);
    }
    progress.setValue(done);
    return true;
}

bool MainWindow::writeFrame(int frame, VideoDocumentFrames& frames, bool embed, std::vector<FrameFileChange>& written)
{
    const auto file = frames.files.find(frame);
    const LabelFile* previous = file != frames.files.end() ? &file->second : nullptr;
    const auto shapes = frames.shapes.find(frame);
    const QVector<ShapePtr> kept = shapes != frames.shapes.end() ? shapes->second : QVector<ShapePtr>();
    // A frame with neither shapes nor a file needs no file. If it has a file, an empty list is
    // still written, since otherwise shapes that were removed would remain on disk.
    if (kept.isEmpty() && !previous)
        return false;
    try {
        written.push_back(d->video->saveFrame(frame, kept, previous, defaultImageFlags(), embed));
    } catch (const std::exception& error) {
        // Failures are gathered instead of shown here, so that a run over many frames ends in one
        // message from showFrameWriteFailures().
        d->frameWriteFailures << QStringLiteral("%1: %2").arg(
            d->video->labelPathOf(frame), QString::fromStdString(error.what()));
        return false;
    }
    markLabelled(d->video->imagePathOf(frame), true);
    return true;
}

void MainWindow::finishFramesStep(const QVector<ShapePtr>& shown, std::vector<FrameFileChange> written, bool wasDirty)
{
    // Remembered to tell a new step from an old one: if loading the shapes adds no step, the
    // current serial is unchanged and the files must not be attached to that earlier step.
    const quint64 previous = d->canvas->currentStep() ? d->canvas->currentStep()->serial() : 0;
    d->labelList->clear();
    // This step was made by the run, so it is marked as followed before setDirty() can be reached;
    // followKeyframes() would otherwise treat it as a user's edit and change other frames again.
    loadShapes(QList<ShapePtr>(shown.begin(), shown.end()), true, ShapeChange::Frames);
    ShapesCommand* step = d->canvas->currentStep();
    if (step && step->serial() == previous)
        step = nullptr; // the first record of the frame: there is no step to hold the files
    if (step)
        d->followedStep = step->serial();

    // A frame that was saved is saved again, so the step is whole on disk and one undo puts the
    // frame's file back too; unsaved changes stay the user's to save.
    if (!wasDirty && d->imagePath) {
        const QString label = defaultLabelFilePath(*d->imagePath);
        // The contents are read before the save and again after it, because the undo step needs
        // both states. When the save fails the entry is dropped and only the other frames' files
        // are attached.
        FrameFileChange own {label, *d->imagePath, file_contents(label), std::nullopt};
        if (saveLabels(label)) {
            own.after = file_contents(label);
            written.push_back(std::move(own));
            setClean();
            discardJournal();
        } else {
            markChangedOutsideHistory();
        }
    } else {
        setDirty();
    }
    attachFrameFiles(step, std::move(written));
    showFrameWriteFailures();
}

void MainWindow::attachFrameFiles(ShapesCommand* step, std::vector<FrameFileChange> written)
{
    // Without a step there is nothing that could take the files back, and without files the step
    // needs no addition.
    if (!step || written.empty())
        return;
    // The callback keeps the list's label mark in line with whether the file exists and gathers
    // failures for a later message. It captures this window, so the step must not outlive it.
    step->attach(std::make_unique<FrameFilesCommand>(
        std::move(written), [this](const FrameFileChange& file, bool exists, const QString& failure) {
            markLabelled(file.imagePath, exists);
            if (!failure.isEmpty())
                d->frameWriteFailures << QStringLiteral("%1: %2").arg(file.labelPath, failure);
        }));
}

void MainWindow::showFrameWriteFailures()
{
    if (d->frameWriteFailures.isEmpty())
        return;
    // The list is emptied before the message opens, so a failure recorded while it is on screen is
    // kept for the next call and none is shown twice.
    const QStringList failures = std::exchange(d->frameWriteFailures, {});
    QStringList escaped;
    // The lines are joined with a break tag and shown as rich text, so characters such as "<" in a
    // path or reason must be escaped first.
    for (const QString& failure : failures)
        escaped << failure.toHtmlEscaped();
    errorMessage(tr("Error saving label data"), escaped.join(QStringLiteral("<br/>")));
}

void MainWindow::interpolateTracks()
{
    if (!d->video || !d->imagePath)
        return;
    // Taken before anything is loaded, since finishFramesStep() changes the dirty state and must
    // know whether the user had unsaved edits.
    const bool wasDirty = d->dirty;
    VideoDocument::Frames frames = d->video->readFrames();
    const int current = currentVideoFrame();
    // The file of the shown frame can be older than the screen, so its shapes are replaced by
    // those in the list, unsaved edits included.
    frames.shapes[current] = currentFrameShapes();

    std::set<TrackKey> keys;
    for (const ShapePtr& shape : d->canvas->selectedShapes())
        if (const auto key = track_of(*shape))
            keys.insert(*key);
    // With no track selected the command works on all tracks of the video.
    if (keys.empty())
        keys = tracks_in(frames.shapes);

    InterpolationResult total;
    for (const TrackKey& key : keys) {
        const InterpolationResult result = interpolate_track(frames.shapes, key, d->video->frameStep());
        // Changed frames form a set, while filled shapes are added up: two tracks that each fill
        // frames 2 to 4 give 6 shapes but 3 frames to write.
        total.changed.insert(result.changed.begin(), result.changed.end());
        total.filled += result.filled;
        total.unmatched_gaps += result.unmatched_gaps;
    }
    std::vector<FrameFileChange> written;
    const bool complete = writeTrackFrames(tr("正在插值…"), total.changed, frames, written);
    // Also runs after a cancel, so that the files already written belong to an undo step.
    finishFramesStep(frames.shapes[current], std::move(written), wasDirty);
    if (!complete)
        status(tr("插值已取消，已写入的帧保留"));
    else if (total.unmatched_gaps > 0)
        status(tr("已插值 %1 个形状；%2 处关键帧的类型或顶点数不一致，未插值")
                   .arg(total.filled)
                   .arg(total.unmatched_gaps));
    else
        status(tr("已插值 %1 个形状，%2 帧").arg(total.filled).arg(total.changed.size()));
}

void MainWindow::trackSelectedShapes(bool forward, int stopFrame)
{
    if (!d->video || !d->imagePath)
        return;
    const ShapeList selected = d->canvas->selectedShapes();
    if (selected.isEmpty()) {
        status(tr("先选择要跟踪的形状"));
        return;
    }
    const int start = currentVideoFrame();
    // A stop frame on the other side of the run means none: the run goes to the end.
    if (stopFrame > 0 && (forward ? stopFrame <= start : stopFrame >= start))
        stopFrame = 0;
    const int step = forward ? d->video->frameStep() : -d->video->frameStep();
    // Frames count from 1, so a backward run without a stop ends at 1. From frame 10 going
    // forward, a stop at 5 was set to 0 above and the run goes to the last frame.
    const int last = stopFrame > 0 ? stopFrame : (forward ? d->video->frameCount() : 1);
    // Only "kcf", in any case, selects KCF; a missing or different value gives CSRT.
    const BoxTrackerKind kind
        = config::text(config::member(config::member(d->_config, "video"), "box_tracker")).toLower()
            == QLatin1String("kcf")
        ? BoxTrackerKind::KCF
        : BoxTrackerKind::CSRT;

    struct Follow
    {
        ShapePtr origin;
        TrackKey key;
        // Null once the track has ended; the loop then skips this entry while the others go on.
        std::unique_ptr<ShapeTracker> tracker;
    };
    const bool wasDirty = d->dirty;
    std::vector<Follow> follows;
    const cv::Mat first = d->video->source().frame(start);
    for (const ShapePtr& shape : selected) {
        // Must come before track_of() is dereferenced below, because a shape without an ID would
        // have no track key.
        assignTrackId(shape);
        follows.push_back(
            {shape, *track_of(*shape), ShapeTracker::create(shape->shape_type(), shape->points, first, kind)});
    }

    VideoDocument::Frames frames = d->video->readFrames();
    // Read from the list after the IDs were assigned, so the start frame carries the new IDs when
    // it is loaded again.
    frames.shapes[start] = currentFrameShapes();
    std::set<int> changed;
    QStringList stops;
    // The division drops a last partial step: from 10 to 31 in steps of 5 it gives 4, for frames
    // 15, 20, 25 and 30. The dialog's maximum is kept at 1 or more because a range of 0 to 0 would
    // show a busy indicator.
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
            pixels = d->video->source().frame(frame);
        } catch (const VideoError& error) {
            // An unreadable frame ends the run for every track, but the frames tracked before it
            // are still written below.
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
                // Released only after the message has read the reason from loss().
                follow.tracker.reset();
                continue;
            }
            // Earlier tracked or interpolated shapes of the track are replaced, so repeating a run
            // does not pile up shapes in a frame. Keyframes never get here, as they ended the
            // track above.
            shapes.erase(std::remove_if(shapes.begin(), shapes.end(),
                             [&](const ShapePtr& s) { return track_of(*s) == follow.key; }),
                shapes.end());
            // Each result is copied from the shape in the start frame, so label, ID and other
            // properties carry over and only the points differ.
            ShapePtr moved = follow.origin->copy();
            moved->points = *points;
            moved->selected = false;
            mark_tracked(*moved);
            shapes.append(moved);
            changed.insert(frame);
        }
        if (std::none_of(follows.begin(), follows.end(), [](const Follow& f) { return f.tracker != nullptr; }))
            break;
        // Set after the check above, so a frame in which the last remaining track ended is not
        // reported as reached.
        reached = frame;
        progress.setValue(done);
    }
    progress.reset();

    std::vector<FrameFileChange> written;
    writeTrackFrames(tr("正在保存跟踪结果…"), changed, frames, written);
    finishFramesStep(frames.shapes[start], std::move(written), wasDirty);
    QString message = cancelled ? tr("跟踪已取消于第 %1 帧").arg(reached) : tr("已跟踪到第 %1 帧").arg(reached);
    if (!stops.isEmpty())
        message += QStringLiteral("; ") + stops.join(QStringLiteral("; "));
    status(message, 0);
}

// Called by setDirty() for each change, but acts only once for an undo step: the serial is
// compared with followedStep, which undo, redo and whole-track runs also set.
void MainWindow::followKeyframes()
{
    ShapesCommand* step = d->video && d->imagePath ? d->canvas->currentStep() : nullptr;
    if (!step || step->serial() == d->followedStep)
        return;
    d->followedStep = step->serial();
    // Has to precede followTrack(): an edited shape still marked as interpolated would not count
    // as an anchor there.
    makeEditedKeyframes(*step);

    // The tracks the step touched: a shape changed, added, removed or given another label or ID.
    std::set<TrackKey> keys;
    // Both sides are needed: a shape whose ID goes from 3 to 5 leaves a gap in track 3 and adds an
    // anchor to track 5.
    addTracks(step->before(), keys);
    addTracks(step->after(), keys);
    if (keys.empty())
        return;

    const bool fill = config::isTrue(config::member(d->_config, "video"), "interpolate_always");
    const std::vector<int> labelled = d->video->labelledFrames();
    // Shared by all tracks of the step, so a frame is read once and a later track sees what an
    // earlier one changed in it. Writing waits until all tracks are done, which gives one write
    // for a frame.
    VideoDocument::Frames read;
    std::set<int> changed;
    for (const TrackKey& key : keys)
        followTrack(key, labelled, fill, read, changed);

    std::vector<FrameFileChange> written;
    const bool embed = config::isTrue(d->_config, "store_data");
    for (int frame : changed)
        writeFrame(frame, read, embed, written);
    attachFrameFiles(step, std::move(written));
    showFrameWriteFailures();
}

void MainWindow::takeBackUnsavedFrames()
{
    QUndoStack* history = d->canvas->undoStack();
    // Qt gives a clean index of -1 when the saved state can no longer be reached through the
    // history; then, as when already there, nothing can be taken back.
    if (!d->video || history->cleanIndex() < 0 || history->cleanIndex() == history->index())
        return;
    // Moves through the steps between here and the saved state, and the frame files attached to
    // those steps go with them.
    history->setIndex(history->cleanIndex());
    if (const ShapesCommand* step = d->canvas->currentStep())
        d->followedStep = step->serial();
    showFrameWriteFailures();
}

void MainWindow::followTrack(
    const TrackKey& key, const std::vector<int>& labelled, bool fill, VideoDocumentFrames& read, std::set<int>& changed)
{
    const int current = currentVideoFrame();
    // The shown frame takes part as it is now, but only the other frames follow it: the step on
    // screen is the user's.
    FrameShapes reach;
    QVector<ShapePtr>& shown = reach[current];
    for (const ShapePtr& shape : currentFrameShapes())
        if (track_of(*shape) == key)
            shown.append(shape->copy());

    // Outwards both ways over the frames that have files, up to the track's nearest anchor.
    // Without filling, a frame where the track is missing ends the way: nothing was interpolated
    // beyond it.
    const auto walk = [&](auto first, auto last) {
        for (auto it = first; it != last; ++it) {
            const int frame = *it;
            // Frames that an earlier track already read, or failed to read, are not read again.
            if (!read.files.count(frame) && !read.unreadable.contains(d->video->labelPathOf(frame)))
                d->video->readFrame(frame, read);
            if (!read.files.count(frame))
                return; // a broken file is never written over
            const QVector<ShapePtr> shapes = read.shapes.count(frame) ? read.shapes[frame] : QVector<ShapePtr>();
            const bool anchor = holdsTrack(shapes, key, true);
            // Runs with filling go on over frames that lack the track, because those are the ones
            // to be filled.
            if (!fill && !anchor && !holdsTrack(shapes, key, false))
                return;
            // Stored before the anchor check, since the interpolation needs the anchor itself as
            // the end of the span.
            reach[frame] = shapes;
            if (anchor)
                return;
        }
    };
    // The shown frame is left out on both sides. With files at 1, 5, 9 and 13 and frame 9 shown,
    // the first walk starts at 13 and the second visits 5, then 1.
    const auto after = std::upper_bound(labelled.begin(), labelled.end(), current);
    walk(after, labelled.end());
    walk(std::make_reverse_iterator(std::lower_bound(labelled.begin(), labelled.end(), current)), labelled.rend());

    const InterpolationResult result = interpolate_track(reach, key, d->video->frameStep());
    for (int frame : result.changed) {
        if (frame == current)
            continue;
        // A changed frame without an entry in `reach` has no shapes left; its entry is erased, and
        // writeFrame() then saves an empty list if the frame has a file.
        const auto it = reach.find(frame);
        if (it != reach.end())
            read.shapes[frame] = it->second;
        else
            read.shapes.erase(frame);
        changed.insert(frame);
    }
}

} // namespace markora
