// Videos in the real window: frames as file list rows, stepping, the frame bar and playing,
// frame label files written with their images, track IDs, interpolation and tracking runs, and
// broken videos refused with the error box.
#include "document_helpers.h"
#include "window_fixture.h"

#include "core/label_file.h"
#include "core/shape_record.h"
#include "core/track_interpolation.h"
#include "core/video_frame_files.h"
#include "dataset/labelfile_check.h"
#include "support/test_videos.h"
#include "widgets/canvas/canvas.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

namespace markora::test {
namespace {

// These tests open generated videos in the real window and check the frame list, the canvas and
// the label files on disk against each other. The fixture writes a clip whose shape moves in a
// known way, and `scene` keeps that description so tracked shapes can be compared with the true
// outline of a frame. Tests about tracks usually write label files for a few frames before opening
// the video, then run an action and read the files back. Frames count from 1 and list rows from 0,
// so with a step of one, frame n is row n - 1. Snapshots of the label files taken before and after
// a run show whether undo and redo restore each byte and each missing file.
class VideoTest : public WindowTest
{
protected:
    /// A 40-frame MJPG video of a textured box moving 2 px right and 1 px down per frame.
    QString writeVideo(const QString& name = QStringLiteral("clip.avi"), int frames = 40)
    {
        // The box is 80 by 60 px and stays inside the picture to the end: 39 steps from frame 1 to
        // frame 40 move it by (78, 39), which puts its right edge at 218 of 320 and its bottom
        // edge at 149 of 240.
        scene.size = {320, 240};
        scene.frames = frames;
        scene.outline = {{60, 50}, {140, 50}, {140, 110}, {60, 110}};
        scene.motion = {2.0, 1.0, 0, 0};
        const QString path = QDir(workDir()).filePath(name);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns one. The same holds for openVideo().
        EXPECT_TRUE(scene.write(path, mjpg()));
        return path;
    }
    std::unique_ptr<MainWindow> openVideo(const QString& video, std::optional<Json> config = std::nullopt)
    {
        auto window = makeWindow(std::move(config));
        EXPECT_TRUE(openAndWait(*window, video));
        // Runs the events that opening has queued before the test looks at the window.
        QCoreApplication::processEvents();
        return window;
    }
    static QString rowText(MainWindow& window, int row)
    {
        FileListModel* files = fileListOf(window)->files();
        return files->data(files->index(row), Qt::DisplayRole).toString();
    }
    static bool rowChecked(MainWindow& window, int row)
    {
        FileListModel* files = fileListOf(window)->files();
        return files->data(files->index(row), Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    /// Writes a frame label file with one shape of track `id`.
    void writeFrameLabels(const QString& video, int frame, const QString& type, const QVector<QPointF>& points, int id,
        const QString& label = QStringLiteral("box"))
    {
        Json pts = Json::array();
        for (const QPointF& p : points)
            pts.push_back(Json::array({p.x(), p.y()}));
        // The track ID is stored as the shape's group_id; shapes with the same number in different
        // frames belong to one track.
        Json shape = {{"label", label.toStdString()}, {"points", pts}, {"group_id", id},
            {"shape_type", type.toStdString()}, {"flags", Json::object()}};
        // The frames directory does not exist until something is saved for the video, so it is
        // made here.
        QDir().mkpath(frames_dir(video));
        // The size is passed as height, then width: 240, 320 for the 320 by 240 picture. The image
        // name is only recorded; this helper writes no image.
        LabelFile().save(frame_label_path(video, frame), Json::array({shape}),
            frame_stem(video, frame) + QStringLiteral(".jpg"), 240, 320);
    }
    static std::vector<ShapeRecord> shapesOf(const QString& labelFile)
    {
        // The shapes are copied into a vector, so the result outlives the LabelFile read here.
        LabelFile file(labelFile);
        return std::vector<ShapeRecord>(file.shapes.begin(), file.shapes.end());
    }
    /// What each frame's label file holds (none: no file), frames 1 to `last`.
    static std::map<int, std::optional<QByteArray>> frameFiles(const QString& video, int last)
    {
        std::map<int, std::optional<QByteArray>> files;
        for (int frame = 1; frame <= last; ++frame) {
            QFile file(frame_label_path(video, frame));
            // A missing file becomes nullopt and an empty file an empty array. Comparing two of
            // these maps therefore finds files that were created, removed or changed by a single
            // byte.
            files[frame] = file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt;
        }
        return files;
    }
    /// A key as the user types it: shortcuts reach only the active window.
    static void key(MainWindow& window, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        if (QApplication::activeWindow() != &window)
            QApplication::setActiveWindow(&window);
        QTest::keyClick(&window, Qt::Key(k), mods);
    }
    static void undo(MainWindow& window) { key(window, Qt::Key_Z, Qt::ControlModifier); }
    static void redo(MainWindow& window) { key(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    /// The rectangle `t` of the way from `a` to `b` (corners lerped as the interpolation does).
    static QVector<QPointF> between(const QVector<QPointF>& a, const QVector<QPointF>& b, double t)
    {
        // With t = 0.5, a corner going from (10, 10) to (50, 30) lies at (30, 20).
        return {(1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1]};
    }
    static void expectPoints(const QVector<QPointF>& actual, const QVector<QPointF>& expected, const QString& where)
    {
        // A different number of points ends this helper before the loop could index past the end
        // of `expected`. The calling test goes on, as a fatal assertion leaves only the function
        // it stands in.
        ASSERT_EQ(actual.size(), expected.size()) << where.toStdString();
        for (int i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << where.toStdString() << " point " << i;
            EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << where.toStdString() << " point " << i;
        }
    }
    // Describes the clip written last. writeVideo() fills it anew on each call, and outlineAt() is
    // asked for the truth about a frame, so write one video per test when the outline is needed.
    Scene scene;
};

TEST_F(VideoTest, FramesAreRowsThatKeysTheBarAndPlayingStepThrough)
{
    const QString video = writeVideo();
    auto window = openVideo(video);
    ASSERT_TRUE(window->isVideoOpen());
    FileListModel* files = fileListOf(window)->files();
    ASSERT_EQ(files->rowCount(), 40);
    EXPECT_EQ(rowText(*window, 0), QStringLiteral("clip.avi — 第 000001 帧"));
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(320, 240));
    EXPECT_EQ(window->currentVideoFrame(), 1);

    CanvasDriver driver(*canvasOf(window));
    driver.key(Qt::Key_D);
    EXPECT_EQ(window->currentVideoFrame(), 2);
    driver.key(Qt::Key_A);
    EXPECT_EQ(window->currentVideoFrame(), 1);

    auto* number = window->findChild<QSpinBox*>(QStringLiteral("videoFrameNumber"));
    auto* slider = window->findChild<QSlider*>(QStringLiteral("videoSlider"));
    ASSERT_TRUE(number && slider);
    // Changing the number must move the slider and the list row as well, and the slider below must
    // move the number. Frame 17 is row 16.
    number->setValue(17);
    EXPECT_EQ(window->currentVideoFrame(), 17);
    EXPECT_EQ(slider->value(), 17);
    EXPECT_EQ(fileListOf(window)->currentRow(), 16);
    slider->setValue(33);
    EXPECT_EQ(window->currentVideoFrame(), 33);
    EXPECT_EQ(number->value(), 33);

    // Space plays from here; a second Space pauses where it is.
    QTest::keyClick(canvasOf(window), Qt::Key_Space);
    // Playing starts at frame 33, so reaching 35 takes more than one step. The poll accepts later
    // frames too, since playing may pass 35 between two looks.
    QTRY_VERIFY_WITH_TIMEOUT(window->currentVideoFrame() >= 35, 10000);
    QTest::keyClick(canvasOf(window), Qt::Key_Space);
    // Read before the play button is clicked, so it holds the frame where Space paused.
    const int paused = window->currentVideoFrame();
    auto* play = window->findChild<QToolButton*>(QStringLiteral("videoPlay"));
    // The tooltip names what a click would do next: the play text means that the video stands
    // still.
    EXPECT_EQ(play->toolTip(), QStringLiteral("播放 (Space)"));
    QTest::mouseClick(play, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentVideoFrame(), 40, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(play->toolTip(), QStringLiteral("播放 (Space)"), 5000); // stops at the end
    // The pause must have come before the last frame; otherwise the button would have had nothing
    // left to play and the wait for frame 40 would prove nothing.
    EXPECT_GT(40, paused);
}

TEST_F(VideoTest, FrameStepListsEveryNthFrame)
{
    const QString video = writeVideo();
    Json config = defaultConfig();
    config["video"]["frame_step"] = 5;
    auto window = openVideo(video, config);
    // A step of 5 over 40 frames lists 1, 6, 11 and so on up to 36, which makes 8 rows, and row 1
    // is frame 6.
    ASSERT_EQ(fileListOf(window)->files()->rowCount(), 8);
    EXPECT_EQ(rowText(*window, 1), QStringLiteral("clip.avi — 第 000006 帧"));
    CanvasDriver(*canvasOf(window)).key(Qt::Key_D);
    EXPECT_EQ(window->currentVideoFrame(), 6);
    // 13 lies between the listed frames 11 and 16, so the window goes to 11.
    window->findChild<QSpinBox*>(QStringLiteral("videoFrameNumber"))->setValue(13);
    EXPECT_EQ(window->currentVideoFrame(), 11) << "a number between shown frames goes to the shown one before it";
}

TEST_F(VideoTest, SearchKeepsTheFramesWhoseRowsHoldTheTextAndTheVideoStaysOpen)
{
    const QString video = writeVideo();
    auto window = openVideo(video);
    // Row texts carry six-digit numbers, so the text matches 000001 at its end and 000010 to
    // 000019 at their start.
    QTest::keyClicks(fileSearchOf(window), QStringLiteral("00001"));
    ASSERT_TRUE(window->isVideoOpen());
    FileListModel* files = fileListOf(window)->files();
    ASSERT_EQ(files->rowCount(), 11); // frames 1 and 10 to 19
    EXPECT_EQ(rowText(*window, 1), QStringLiteral("clip.avi — 第 000010 帧"));
    EXPECT_EQ(window->currentVideoFrame(), 1);
    // The key steps through the rows still listed, so from frame 1 the next is 10 and not 2.
    CanvasDriver(*canvasOf(window)).key(Qt::Key_D);
    EXPECT_EQ(window->currentVideoFrame(), 10);
    // Clearing the search brings all rows back without moving away from the frame reached in the
    // filtered list.
    fileSearchOf(window)->clear();
    EXPECT_EQ(files->rowCount(), 40);
    EXPECT_EQ(window->currentVideoFrame(), 10);
}

TEST_F(VideoTest, SavedFramesAreOrdinaryLabelFilesWithTheirImagesAndTrackIds)
{
    const QString video = writeVideo();
    auto window = openVideo(video);
    window->findChild<QSpinBox*>(QStringLiteral("videoFrameNumber"))->setValue(3);
    // The zoom is fixed and its events are handled before drawing, because the mouse positions of
    // the clicks depend on how the image lies on the canvas.
    window->setZoom(100);
    QCoreApplication::processEvents();

    // The answer is set up before the drawing call, since the label dialog opens while that call
    // is still running and would otherwise wait for a user.
    answerLabelDialog(QStringLiteral("box"));
    drawPolygon(*window, {{60, 50}, {140, 50}, {140, 110}});
    answerLabelDialog(QStringLiteral("box"), QStringLiteral("9"));
    drawPolygon(*window, {{200, 150}, {240, 150}, {220, 190}});
    answerLabelDialog(QStringLiteral("box"));
    drawPolygon(*window, {{10, 10}, {30, 10}, {20, 30}});
    const ShapeList shapes = canvasOf(window)->shapes();
    ASSERT_EQ(shapes.size(), 3);
    EXPECT_EQ(shapes[0]->group_id, 1) << "the first free track ID";
    EXPECT_EQ(shapes[1]->group_id, 9) << "an ID the user gives stays";
    // After 1 and 9 the next ID is 10, one past the highest in use, although 2 is still free.
    EXPECT_EQ(shapes[2]->group_id, 10);
    EXPECT_NE(labelListOf(window)->item(0)->text().indexOf(QStringLiteral("(1)")), -1) << "the list shows the ID";

    trigger(window, "save");
    const QString label = QDir(workDir()).filePath(QStringLiteral("clip_frames/clip_000003.json"));
    const QString image = QDir(workDir()).filePath(QStringLiteral("clip_frames/clip_000003.jpg"));
    ASSERT_TRUE(QFileInfo::exists(label));
    ASSERT_TRUE(QFileInfo::exists(image)) << "the frame's image is written with its first save";
    EXPECT_EQ(QImage(image).size(), QSize(320, 240));
    LabelFile file(label);
    EXPECT_EQ(file.imagePath, QStringLiteral("clip_000003.jpg"));
    EXPECT_EQ(file.shapes.size(), 3);
    EXPECT_NO_THROW(assert_labelfile_sanity(label)) << "an ordinary label file of an existing image";
    // Row 2 is frame 3, which now has a label file; row 3 is frame 4, which has none.
    EXPECT_TRUE(rowChecked(*window, 2));
    EXPECT_FALSE(rowChecked(*window, 3));

    // Opened again, the video finds its frames' label files.
    window.reset();
    // The first window is gone by now, so the check mark and the three shapes can only come from
    // the files on disk.
    auto again = openVideo(video);
    EXPECT_TRUE(rowChecked(*again, 2));
    again->findChild<QSpinBox*>(QStringLiteral("videoFrameNumber"))->setValue(3);
    EXPECT_EQ(canvasOf(again)->shapes().size(), 3);
}

TEST_F(VideoTest, InterpolationIsOneUndoStepOverEveryFrameItWrote)
{
    const QString video = writeVideo();
    // Two keyframes of track 1, in frames 1 and 5. The frames between them lie at t = (frame - 1)
    // / 4, which is 0.25, 0.5 and 0.75 for frames 2, 3 and 4.
    const QVector<QPointF> first {{10, 10}, {50, 40}}, last {{50, 30}, {90, 60}};
    writeFrameLabels(video, 1, QStringLiteral("rectangle"), first, 1);
    writeFrameLabels(video, 5, QStringLiteral("rectangle"), last, 1);
    // An older run left frame 3 elsewhere: undo must give this file back, not remove it.
    writeFrameLabels(video, 3, QStringLiteral("rectangle"), {{0, 0}, {5, 5}}, 1);
    {
        LabelFile file;
        file.load(frame_label_path(video, 3), LabelFile::ImageFile::Leave);
        Json shapes = Json::array({toEntry(file.shapes[0])});
        // The mark lets the run overwrite frame 3. Without it the shape would count as a keyframe,
        // and frames 2 and 4 would be computed towards it instead of between frames 1 and 5.
        shapes[0]["interpolated"] = true;
        file.save(frame_label_path(video, 3), shapes, file.imagePath.value_or(QString()), 240, 320);
    }
    // Frames 1, 3 and 5 have files at this point; 2, 4 and 6 are recorded as missing. Frame 6 is
    // included to show that nothing is written past the last keyframe.
    const auto before = frameFiles(video, 6);
    auto window = openVideo(video);
    EXPECT_TRUE(rowChecked(*window, 0));
    key(*window, Qt::Key_I, Qt::ControlModifier);

    for (int frame = 2; frame <= 4; ++frame) {
        const QString label = frame_label_path(video, frame);
        ASSERT_TRUE(QFileInfo::exists(label)) << frame;
        const std::vector<ShapeRecord> shapes = shapesOf(label);
        ASSERT_EQ(shapes.size(), 1u);
        // For frame 2, t = 0.25 gives the corners (20, 15) and (60, 45).
        EXPECT_EQ(shapes[0].points, between(first, last, (frame - 1) / 4.0));
        EXPECT_EQ(shapes[0].other_data.value("interpolated", false), true);
        EXPECT_EQ(shapes[0].group_id, 1);
        EXPECT_TRUE(QFileInfo::exists(frame_image_path(video, frame, QStringLiteral("jpg"))));
        EXPECT_TRUE(rowChecked(*window, frame - 1));
    }
    const auto written = frameFiles(video, 6);
    // The run writes the label files itself, so nothing is left for the user to save.
    EXPECT_FALSE(showsUnsaved(window));

    // One Ctrl+Z puts every frame file back as it was, and the check marks with them.
    undo(*window);
    // Undo has to treat the frames differently: the new files of 2 and 4 are removed, while frame
    // 3 gets its old bytes back. The check marks below follow, with only row 2 of these three
    // still checked.
    EXPECT_EQ(frameFiles(video, 6), before);
    EXPECT_FALSE(rowChecked(*window, 1));
    EXPECT_TRUE(rowChecked(*window, 2));
    EXPECT_FALSE(rowChecked(*window, 3));
    // No further step is left to undo, so the three written frames did not each add one of their
    // own.
    EXPECT_FALSE(canvasOf(window)->isShapeRestorable()) << "the run was one step";
    redo(*window);
    EXPECT_EQ(frameFiles(video, 6), written);
    EXPECT_TRUE(rowChecked(*window, 1));

    // The old menu entry that restored files on its own is gone: undo is the canvas's.
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("videoMenu"))->actions())
        EXPECT_NE(action->text(), QStringLiteral("撤销上次插值或跟踪"));
}

TEST_F(VideoTest, InterpolatedShapesFollowTheirKeyframesAtOnceAndBecomeKeyframesWhenEdited)
{
    const QString video = writeVideo();
    const QVector<QPointF> first {{10, 10}, {50, 40}}, last {{50, 30}, {90, 60}};
    writeFrameLabels(video, 1, QStringLiteral("rectangle"), first, 1);
    writeFrameLabels(video, 5, QStringLiteral("rectangle"), last, 1);
    auto window = openVideo(video);
    key(*window, Qt::Key_I, Qt::ControlModifier);
    // The state after the run, before any drag. Undoing or discarding a drag must lead back to
    // exactly these files.
    const auto interpolated = frameFiles(video, 6);

    // Dragging the keyframe of frame 5 moves the interpolated shapes of frames 2 to 4 with it.
    window->goToFrame(5);
    window->setZoom(100);
    QCoreApplication::processEvents();
    // Switches from drawing to editing, so that the drag moves the shape instead of starting a new
    // one.
    window->toggleDrawMode(true);
    CanvasDriver driver(*canvasOf(window));
    // (70, 45) is the centre of the rectangle in frame 5. The drag shifts it by (8, 4), so the
    // corners (50, 30) and (90, 60) become (58, 34) and (98, 64).
    driver.drag({70, 45}, {78, 49});
    const QVector<QPointF> moved {{58, 34}, {98, 64}};
    expectPoints(canvasOf(window)->shapes().first()->points, moved, QStringLiteral("the dragged keyframe"));
    // The files of these frames change with the drag itself, before frame 5 is saved. Frame 3, for
    // example, now has the corners (34, 22) and (74, 52).
    for (int frame = 2; frame <= 4; ++frame) {
        const std::vector<ShapeRecord> shapes = shapesOf(frame_label_path(video, frame));
        ASSERT_EQ(shapes.size(), 1u);
        expectPoints(shapes[0].points, between(first, moved, (frame - 1) / 4.0), QStringLiteral("frame %1").arg(frame));
        EXPECT_EQ(shapes[0].other_data.value("interpolated", false), true);
    }
    undo(*window);
    // find(5) is the end of the range and is left out, so the map built here holds frames 1 to 4,
    // like the one it is compared with.
    EXPECT_EQ(
        frameFiles(video, 4), (std::map<int, std::optional<QByteArray>>(interpolated.begin(), interpolated.find(5))))
        << "the drag and the frames that followed it are one step";
    expectPoints(canvasOf(window)->shapes().first()->points, last, QStringLiteral("the keyframe after undo"));
    redo(*window);
    expectPoints(shapesOf(frame_label_path(video, 3))[0].points, between(first, moved, 0.5), QStringLiteral("redone"));

    // Leaving the frame and discarding the drag puts the frames that followed it back.
    answerMessageBox(QMessageBox::Discard);
    // Going to another frame with an unsaved drag brings up the question answered with Discard
    // above. All files must then match the state before the drag, frame 5 included, as its new
    // place was never saved.
    window->goToFrame(1);
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_EQ(frameFiles(video, 6), interpolated);
    window->goToFrame(5);
    QCoreApplication::processEvents();
    // The same drag as before, this time saved, so the next part starts from a keyframe in frame 5
    // that is at `moved` on disk as well.
    driver.drag({70, 45}, {78, 49});
    key(*window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(showsUnsaved(window));
    expectPoints(shapesOf(frame_label_path(video, 5))[0].points, moved, QStringLiteral("saved keyframe"));

    // An interpolated shape dragged on its own frame becomes a keyframe, and its neighbours
    // on both sides now lie between it and the keyframes at 1 and 5.
    window->goToFrame(3);
    QCoreApplication::processEvents();
    const ShapePtr middle = canvasOf(window)->shapes().first();
    ASSERT_TRUE(is_interpolated(*middle));
    // Taken before the drag, because the expected corners are counted from the old place: (34, 22)
    // and (74, 52).
    const QVector<QPointF> was = middle->points;
    // The shape is grabbed at its centre, (54, 37), away from its corners, so the drag moves it as
    // a whole, 6 px down.
    driver.drag(QPointF(was[0] + was[1]) / 2, QPointF(was[0] + was[1]) / 2 + QPointF(0, 6));
    const ShapePtr edited = canvasOf(window)->shapes().first();
    EXPECT_FALSE(is_interpolated(*edited));
    const QVector<QPointF> key3 {was[0] + QPointF(0, 6), was[1] + QPointF(0, 6)};
    expectPoints(edited->points, key3, QStringLiteral("frame 3"));
    // Frame 3 now splits the track in two, so frames 2 and 4 each lie halfway between their
    // neighbours: frame 2 at (22, 19) and (62, 49), frame 4 at (46, 31) and (86, 61).
    expectPoints(shapesOf(frame_label_path(video, 2))[0].points, between(first, key3, 0.5), QStringLiteral("frame 2"));
    expectPoints(shapesOf(frame_label_path(video, 4))[0].points, between(key3, moved, 0.5), QStringLiteral("frame 4"));
    key(*window, Qt::Key_S, Qt::ControlModifier);
    // For a keyframe the entry is absent from the saved file, not stored as false.
    EXPECT_EQ(shapesOf(frame_label_path(video, 3))[0].other_data.count("interpolated"), 0u);

    // Undo reaches back past the save. Frame 2 is again a quarter of the way from frame 1 to frame
    // 5, so its first corner returns from (22, 19) to (22, 16).
    undo(*window);
    EXPECT_TRUE(is_interpolated(*canvasOf(window)->shapes().first())) << "undo gives the mark back";
    expectPoints(
        shapesOf(frame_label_path(video, 2))[0].points, between(first, moved, 0.25), QStringLiteral("frame 2 back"));
}

TEST_F(VideoTest, TrackingForwardFollowsTheBoxAndMarksTheShapes)
{
    const QString video = writeVideo();
    // The same rectangle as the scene's outline in frame 1, so the tracker starts exactly on the
    // textured box.
    const QVector<QPointF> box {{60, 50}, {140, 110}};
    writeFrameLabels(video, 1, QStringLiteral("rectangle"), box, 4);
    auto window = openVideo(video);
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    // The shape to follow is chosen by selecting it; trackForward is triggered only after that and
    // after the stop frame is set.
    canvasOf(window)->selectShapes({canvasOf(window)->shapes().first()});
    window->findChild<QSpinBox*>(QStringLiteral("videoStopFrame"))->setValue(30);
    trigger(window, "trackForward");

    for (int frame = 2; frame <= 30; ++frame) {
        const QString label = frame_label_path(video, frame);
        ASSERT_TRUE(QFileInfo::exists(label)) << frame;
        const std::vector<ShapeRecord> shapes = shapesOf(label);
        ASSERT_EQ(shapes.size(), 1u) << frame;
        EXPECT_EQ(shapes[0].other_data.value("tracked", false), true);
        EXPECT_EQ(shapes[0].group_id, 4);
        // The overlap may fall short of 1, as a tracker need not hit the exact place. A box that
        // stayed where it started would fail from frame 3 on: shifted by (4, 2) it shares 4408 of
        // 5192 px, about 0.85.
        EXPECT_GE(iou(corners(shapes[0].points), corners(boxOf(scene.outlineAt(frame)))), 0.9) << frame;
    }
    EXPECT_FALSE(QFileInfo::exists(frame_label_path(video, 31))) << "the stop frame ends the run";

    // One Ctrl+Z takes the whole run back: the 29 frames it wrote have no label files again.
    const auto tracked = frameFiles(video, 31);
    undo(*window);
    for (int frame = 2; frame <= 30; ++frame) {
        EXPECT_FALSE(QFileInfo::exists(frame_label_path(video, frame))) << frame;
        EXPECT_FALSE(rowChecked(*window, frame - 1)) << frame;
    }
    redo(*window);
    // Redo must bring back the same bytes, not merely shapes that lie close to the earlier ones.
    EXPECT_EQ(frameFiles(video, 31), tracked);

    // Backward from frame 30 stops at the keyframe in frame 1, which stays as the user made it.
    window->goToFrame(30);
    canvasOf(window)->selectShapes({canvasOf(window)->shapes().first()});
    trigger(window, "trackBackward"); // the stop frame 30 lies behind: back to the start
    EXPECT_EQ(shapesOf(frame_label_path(video, 1))[0].points, box);
    EXPECT_EQ(shapesOf(frame_label_path(video, 1))[0].other_data.count("tracked"), 0u);
}

TEST_F(VideoTest, APolygonDrawnInTheWindowIsTrackedToTheEnd)
{
    // writeVideo() would fill in the rectangular box, so the scene is set up here by hand.
    // outlineAt() and pivot() then speak for this polygon.
    scene.size = {320, 240};
    scene.frames = 40;
    scene.outline = {{70, 60}, {130, 50}, {160, 90}, {140, 140}, {80, 130}, {60, 95}};
    scene.motion = {1.5, 0.8, 0.4, 0};
    const QString video = QDir(workDir()).filePath(QStringLiteral("turning.avi"));
    ASSERT_TRUE(scene.write(video, mjpg()));
    auto window = openVideo(video);
    window->setZoom(100);
    QCoreApplication::processEvents();

    answerLabelDialog(QStringLiteral("blob"));
    // The polygon is drawn over the outline of frame 1, the frame shown after opening.
    drawPolygon(*window, QList<QPointF>(scene.outline.begin(), scene.outline.end()));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    window->toggleDrawMode(true);
    // Drawing mode is off by now, so a click inside the polygon selects it, which gives the
    // tracking below its shape.
    CanvasDriver(*canvasOf(window)).moveClick(scene.pivot());
    ASSERT_EQ(canvasOf(window)->selectedShapes().size(), 1);
    // No stop frame is set in this test, and the run goes on to the last frame, 40.
    key(*window, Qt::Key_T, Qt::ControlModifier);

    for (int frame = 2; frame <= 40; ++frame) {
        const QString label = frame_label_path(video, frame);
        ASSERT_TRUE(QFileInfo::exists(label)) << frame;
        const std::vector<ShapeRecord> shapes = shapesOf(label);
        ASSERT_EQ(shapes.size(), 1u) << frame;
        EXPECT_EQ(shapes[0].shape_type, QStringLiteral("polygon"));
        EXPECT_EQ(shapes[0].other_data.value("tracked", false), true);
        // The drawn polygon received ID 1 as the first of the video, and each tracked copy must
        // carry it on.
        EXPECT_EQ(shapes[0].group_id, 1);
        EXPECT_GE(iou(shapes[0].points, scene.outlineAt(frame)), 0.9) << frame;
    }
    EXPECT_FALSE(QFileInfo::exists(frame_label_path(video, 1)))
        << "the shape drawn and not saved stays the user's to save";
    EXPECT_TRUE(showsUnsaved(window));
}

TEST_F(VideoTest, AVideoDroppedOnTheWindowOpensAndABrokenOneGivesTheErrorBox)
{
    const QString video = writeVideo();
    const QString image = writeImage(QDir(workDir()).filePath(QStringLiteral("still.png")), 64, 48);
    const QString broken = QDir(workDir()).filePath(QStringLiteral("broken.mp4"));
    writeText(broken, QByteArray(20000, 'x'));
    auto window = makeWindow();
    // Sends the two events of a drop in the order Qt uses: the enter event, which the window must
    // accept, then the drop. sendEvent() returns after the event is handled, so the mime data on
    // the stack lives long enough for both.
    const auto drop = [&](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
        QCoreApplication::processEvents();
    };

    // An image and a video dropped together: the video wins even though the image comes first, and
    // the list holds its 40 frames and no row for the image.
    drop({image, video});
    ASSERT_TRUE(window->isVideoOpen());
    EXPECT_EQ(fileListOf(window)->files()->rowCount(), 40);
    EXPECT_EQ(rowText(*window, 0), QStringLiteral("clip.avi — 第 000001 帧"));
    EXPECT_EQ(window->currentVideoFrame(), 1);
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(320, 240));

    // Set up before the drop, because the error box opens while the drop event is still being
    // handled.
    answerMessageBox(QMessageBox::Ok);
    drop({broken});
    EXPECT_TRUE(lastModalAnswered()) << "the error box";
    EXPECT_TRUE(window->isVideoOpen()) << "the open video stays";
    EXPECT_EQ(fileListOf(window)->files()->rowCount(), 40);
    EXPECT_EQ(window->currentVideoFrame(), 1);
}

TEST_F(VideoTest, AVideoAsTheStartFileOpensAsAVideo)
{
    const QString video = writeVideo();
    Json config = defaultConfig();
    config["video"]["frame_step"] = 10;
    auto window = makeWindow(config, video);
    // The window may open its start file after makeWindow() has returned, so the test polls for
    // it. The step of 10 lists frames 1, 11, 21 and 31.
    QTRY_VERIFY_WITH_TIMEOUT(window->isVideoOpen(), 10000);
    EXPECT_EQ(fileListOf(window)->files()->rowCount(), 4);
    EXPECT_EQ(window->currentVideoFrame(), 1);
}

TEST_F(VideoTest, BrokenVideosGiveTheErrorBoxAndTheWindowGoesOn)
{
    const QString good = writeVideo();
    auto window = openVideo(good);
    // Two ways to fail: a file with content that is no video, and one with no bytes at all.
    for (const auto& [name, bytes] :
        {std::pair {"noise.mp4", QByteArray(50000, 'x')}, std::pair {"empty.avi", QByteArray()}}) {
        const QString path = QDir(workDir()).filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        answerMessageBox(QMessageBox::Ok);
        // After each refusal the good video must still be open with its 40 rows on frame 1, so the
        // second file is tried against an intact window.
        EXPECT_FALSE(openAndWait(*window, path)) << name;
        EXPECT_TRUE(lastModalAnswered()) << name;
        EXPECT_EQ(fileListOf(window)->files()->rowCount(), 40) << "the open video stays";
        EXPECT_EQ(window->currentVideoFrame(), 1);
    }
}

TEST_F(VideoTest, AVideoCutShortEndsWhereItsFramesEnd)
{
    const QString video = writeVideo(QStringLiteral("cut.avi"));
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cuts off the second half of the bytes. The beginning stays, so a decoder may still open the
    // file and report more frames than it can deliver.
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    auto window = makeWindow();
    answerMessageBox(QMessageBox::Ok); // in case the cut file is refused at once
    const bool opened = openAndWait(*window, video);
    // Takes back the answer set up before opening, in case no box used it. The one set up further
    // down then belongs to the error on stepping alone.
    stopAnsweringModals();
    if (!opened)
        GTEST_SKIP() << "the decoder refuses the cut file at opening";
    FileListModel* files = fileListOf(window)->files();
    // Kept before the list shrinks. With a step of one it is also the number of the last listed
    // frame, the one gone to below.
    const int listed = files->rowCount();
    // The last listed frames lie beyond the cut: stepping there shows the error and shortens the list.
    answerMessageBox(QMessageBox::Ok);
    window->goToFrame(listed);
    // Only a shorter list is asked for, not an exact length, because how many frames survive the
    // cut depends on the file and the decoder.
    QTRY_VERIFY_WITH_TIMEOUT(files->rowCount() < listed, 5000);
    EXPECT_TRUE(lastModalAnswered());
    window->goToFrame(1);
    EXPECT_EQ(window->currentVideoFrame(), 1) << "the window goes on with the frames that decode";
}

} // namespace
} // namespace markora::test
