// Videos: the frame source against bare VideoCapture (next frame, seek), the box trackers and the
// polygon's flow tracking at 1280x720 on one core, and interpolation of 50 tracks over 1,000
// frames, each beside the bare library doing the same work.
//
//   core_video_bench --benchmark_counters_tabular=true
#include "core/shape_tracker.h"
#include "core/track_interpolation.h"
#include "core/video_source.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <random>

namespace markora {
namespace {

// Times video reading, tracking and keyframe interpolation, setting project code beside floors
// that make the plain OpenCV calls or do the plain arithmetic on matching input. MovingScene draws
// the synthetic frames; video_path encodes them once to a file for the reading benchmarks, and
// frames_720p keeps 100 of them in memory for the tracking ones. The patch position depends on the
// frame number alone, so object_box and object_polygon can place a starting shape exactly on the
// patch in frame 0. Rewinding, building trackers and similar set-up happen before the loop or with
// timing paused.
constexpr int VIDEO_FRAMES = 240;

// Blurred noise gives corners and gradients for trackers to hold on to, and the fixed seed makes
// the picture the same in every run. Blurring pulls the values towards their mean, so they are
// stretched back to 0..255 before contrast and offset are applied. With contrast 0.4 and offset 70
// the result spans about 70 to 172; with 0.7 and 40, about 40 to 218.
cv::Mat texture(cv::Size size, int seed, double blur, double contrast, double offset)
{
    cv::Mat noise(size, CV_8UC3);
    cv::RNG rng(seed);
    // The upper bound of a uniform fill is exclusive, so 256 is what lets 255 occur.
    rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    return noise * contrast + cv::Scalar::all(offset);
}

/// A textured square patch moving over a dimmer textured background; frame `k` from 0.
struct MovingScene
{
    explicit MovingScene(cv::Size size)
        : size(size)
        , background(texture(size, 7, 2, 0.4, 70))
        , object(texture(cv::Size(160, 120), 11, 4, 0.7, 40))
    {
    }
    // The patch's top-left corner goes right by 3 pixels a frame and swings up to 20 pixels about
    // y = 200. Frame 0 gives (200, 200) and frame 16 gives (248, 220).
    cv::Point at(int k) const { return {200 + 3 * k, 200 + static_cast<int>(std::lround(20 * std::sin(k * 0.1)))}; }
    cv::Mat frame(int k) const
    {
        cv::Mat out = background.clone();
        // The target rectangle must lie wholly inside the frame, or taking the sub-matrix throws.
        // At a width of 1280 the right edge, 200 + 3k + 160, stays inside up to k = 306, so raise
        // the frame counts with that in mind.
        object.copyTo(out(cv::Rect(at(k), object.size())));
        return out;
    }
    cv::Size size;
    cv::Mat background, object;
};

/// The 1080p H.264 video of the decoding benchmarks, written once per run.
const QString& video_path()
{
    // Declared before the path so that the folder exists when the lambda asks it for a file name;
    // the folder and the video are removed when the program exits.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("bench.mp4"));
        const MovingScene scene({1920, 1080});
        cv::VideoWriter writer(
            file.toStdString(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'), 25, scene.size);
        if (!writer.isOpened())
            std::abort();
        // Frames 200 to 239 show positions 0 to 39 again, so the patch jumps back once near the
        // end of the video.
        for (int k = 0; k < VIDEO_FRAMES; ++k)
            writer.write(scene.frame(k % 200));
        // The writer goes out of scope as the lambda returns, which finishes the MP4 file. Callers
        // get the path only after that, so they can open the video at once.
        return file;
    }();
    return path;
}

void BM_NextFrame(benchmark::State& state)
{
    VideoSource source(video_path());
    int number = 1;
    for (auto _ : state) {
        // Frames are numbered from 1 and the counter is raised before use, so the first timed call
        // asks for frame 2. With 240 frames a pass times frames 2 to 240, which is 239 calls,
        // before going back.
        if (++number > source.frameCount()) {
            state.PauseTiming();
            source.frame(1); // back to the start: a seek, not counted
            number = 2;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(source.frame(number).data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextFrame)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_NextFrame_Floor_VideoCaptureRead(benchmark::State& state)
{
    cv::VideoCapture capture(video_path().toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    // The first frame is read outside the loop, which keeps decoder start-up out of the figure and
    // makes the counter's starting value of 1 true.
    capture.read(frame);
    int number = 1;
    for (auto _ : state) {
        if (++number > VIDEO_FRAMES) {
            state.PauseTiming();
            // OpenCV positions count from 0, so this rewinds to the first frame. The untimed read
            // after it consumes that frame, and the timed read below then returns the second.
            capture.set(cv::CAP_PROP_POS_FRAMES, 0);
            capture.read(frame);
            number = 2;
            state.ResumeTiming();
        }
        capture.read(frame);
        benchmark::DoNotOptimize(frame.data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextFrame_Floor_VideoCaptureRead)->Unit(benchmark::kMillisecond)->MinTime(3);

/// Random frames far enough apart that no cache holds them; the same sequence for both.
std::vector<int> seek_targets()
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> pick(1, VIDEO_FRAMES);
    std::vector<int> targets;
    int last = 1;
    while (targets.size() < 64) {
        const int t = pick(rng);
        // A candidate too near the previous target is dropped and another is drawn. The loop ends
        // only if such distant frames exist, so VIDEO_FRAMES must stay well above twice the cache
        // size.
        if (std::abs(t - last) > 2 * VideoSource::CACHE_FRAMES)
            targets.push_back(last = t);
    }
    return targets;
}

void BM_SeekRandomFrame(benchmark::State& state)
{
    VideoSource source(video_path());
    const std::vector<int> targets = seek_targets();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.frame(targets[i++ % targets.size()]).data);
}
BENCHMARK(BM_SeekRandomFrame)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SeekRandomFrame_Floor_SetPosRead(benchmark::State& state)
{
    cv::VideoCapture capture(video_path().toStdString(), cv::CAP_FFMPEG);
    const std::vector<int> targets = seek_targets();
    cv::Mat frame;
    std::size_t i = 0;
    for (auto _ : state) {
        // The targets are numbered from 1 but the capture position from 0: target 120 is read from
        // position 119.
        capture.set(cv::CAP_PROP_POS_FRAMES, targets[i++ % targets.size()] - 1);
        capture.read(frame);
        benchmark::DoNotOptimize(frame.data);
    }
}
BENCHMARK(BM_SeekRandomFrame_Floor_SetPosRead)->Unit(benchmark::kMillisecond)->MinTime(3);

// ---- Tracking at 1280x720 on one core ----

const std::vector<cv::Mat>& frames_720p()
{
    // Drawn once and kept, so the tracking loops time no drawing. Callers share these matrices and
    // must not write to them.
    static const std::vector<cv::Mat> frames = [] {
        const MovingScene scene({1280, 720});
        std::vector<cv::Mat> out;
        for (int k = 0; k < 100; ++k)
            out.push_back(scene.frame(k));
        return out;
    }();
    return frames;
}

QVector<QPointF> object_box()
{
    // The same position function draws frame 0, so the box fits the 160 by 120 patch exactly:
    // (200, 200) to (360, 320).
    const cv::Point p = MovingScene({1280, 720}).at(0);
    return {QPointF(p.x, p.y), QPointF(p.x + 160, p.y + 120)};
}

void BM_TrackBox(benchmark::State& state)
{
    // This setting holds for the whole process, so benchmarks that run later inherit it.
    cv::setNumThreads(1);
    const auto kind = static_cast<BoxTrackerKind>(state.range(0));
    const std::vector<cv::Mat>& frames = frames_720p();
    std::unique_ptr<ShapeTracker> tracker;
    // Starting at the end makes the first iteration build the tracker in the paused block. Each
    // tracker is then given frames 1 to 99 in order, and a fresh one starts again from frame 0, so
    // the patch is never seen to jump back.
    std::size_t k = frames.size();
    for (auto _ : state) {
        if (k == frames.size()) {
            state.PauseTiming();
            tracker = ShapeTracker::create(QStringLiteral("rectangle"), object_box(), frames[0], kind);
            k = 1;
            state.ResumeTiming();
        }
        if (!tracker->step(frames[k++]))
            state.SkipWithError("lost the box");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kind == BoxTrackerKind::KCF ? "KCF" : "CSRT");
}
BENCHMARK(BM_TrackBox)
    ->Arg(static_cast<int>(BoxTrackerKind::KCF))
    ->Arg(static_cast<int>(BoxTrackerKind::CSRT))
    ->Unit(benchmark::kMillisecond);

// Takes the same frames, starting box and restart after 99 updates as BM_TrackBox. Change these in
// both or the two figures can no longer be compared.
void BM_TrackBox_Floor_BareTracker(benchmark::State& state)
{
    cv::setNumThreads(1);
    const bool kcf = static_cast<BoxTrackerKind>(state.range(0)) == BoxTrackerKind::KCF;
    const std::vector<cv::Mat>& frames = frames_720p();
    cv::Ptr<cv::Tracker> tracker;
    std::size_t k = frames.size();
    cv::Rect box;
    for (auto _ : state) {
        if (k == frames.size()) {
            state.PauseTiming();
            if (kcf) {
                tracker = cv::TrackerKCF::create();
            } else {
                cv::TrackerCSRT::Params params;
                params.padding = 2.0f;
                tracker = cv::TrackerCSRT::create(params);
            }
            const QVector<QPointF> b = object_box();
            tracker->init(frames[0], cv::Rect(b[0].x(), b[0].y(), 160, 120));
            k = 1;
            state.ResumeTiming();
        }
        tracker->update(frames[k++], box);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kcf ? "KCF" : "CSRT");
}
BENCHMARK(BM_TrackBox_Floor_BareTracker)
    ->Arg(static_cast<int>(BoxTrackerKind::KCF))
    ->Arg(static_cast<int>(BoxTrackerKind::CSRT))
    ->Unit(benchmark::kMillisecond);

/// A 20-vertex outline inscribed in the moving patch.
QVector<QPointF> object_polygon()
{
    const cv::Point p = MovingScene({1280, 720}).at(0);
    QVector<QPointF> outline;
    for (int i = 0; i < 20; ++i) {
        // The vertices are 18 degrees apart on an ellipse about the patch's centre, with radii 70
        // and 50 against half sizes of 80 and 60, which leaves a margin of 10 pixels. Vertex 0 is
        // (350, 260) and vertex 5 is (280, 310).
        const double a = i * 2 * M_PI / 20;
        outline.append(QPointF(p.x + 80 + 70 * std::cos(a), p.y + 60 + 50 * std::sin(a)));
    }
    return outline;
}

void BM_PolygonOneFrame(benchmark::State& state)
{
    cv::setNumThreads(1);
    const std::vector<cv::Mat>& frames = frames_720p();
    std::unique_ptr<ShapeTracker> tracker;
    std::size_t k = frames.size();
    for (auto _ : state) {
        if (k == frames.size()) {
            state.PauseTiming();
            tracker = ShapeTracker::create(QStringLiteral("polygon"), object_polygon(), frames[0]);
            k = 1;
            state.ResumeTiming();
        }
        if (!tracker->step(frames[k++]))
            state.SkipWithError("lost the polygon");
    }
}
BENCHMARK(BM_PolygonOneFrame)->Unit(benchmark::kMillisecond);

/// The bare calls a step is made of: grey conversion, LK flow of the same number of features and a
/// RANSAC similarity fit.
void BM_PolygonOneFrame_Floor_FlowAndFit(benchmark::State& state)
{
    cv::setNumThreads(1);
    const std::vector<cv::Mat>& frames = frames_720p();
    std::vector<cv::Mat> gray(frames.size());
    // These conversions are made up front because a timed iteration should pay for one conversion
    // only, that of the new frame; the previous frame's grey image comes from here.
    for (std::size_t k = 0; k < frames.size(); ++k)
        cv::cvtColor(frames[k], gray[k], cv::COLOR_BGR2GRAY);
    const cv::Point p = MovingScene({1280, 720}).at(0);
    std::vector<cv::Point2f> features;
    cv::goodFeaturesToTrack(gray[0](cv::Rect(p.x + 20, p.y + 20, 120, 80)), features, 200, 0.01, 4);
    // Corners found in a sub-matrix are relative to its own corner, so they are moved back to
    // whole-frame coordinates before the flow uses them.
    for (cv::Point2f& f : features)
        f += cv::Point2f(p.x + 20, p.y + 20);
    std::size_t k = 1;
    cv::Mat next_gray;
    for (auto _ : state) {
        cv::cvtColor(frames[k], next_gray, cv::COLOR_BGR2GRAY);
        std::vector<cv::Point2f> moved;
        std::vector<uchar> status;
        std::vector<float> error;
        cv::calcOpticalFlowPyrLK(gray[k - 1], next_gray, features, moved, status, error, cv::Size(21, 21), 3);
        benchmark::DoNotOptimize(cv::estimateAffinePartial2D(features, moved, cv::noArray(), cv::RANSAC, 0.5));
        // Runs through 1 to 99 and back to 1, skipping 0 because the flow needs gray[k - 1].
        k = k + 1 == frames.size() ? 1 : k + 1;
    }
    state.counters["features"] = static_cast<double>(features.size());
}
BENCHMARK(BM_PolygonOneFrame_Floor_FlowAndFit)->Unit(benchmark::kMillisecond);

// ---- Interpolation ----

constexpr int TRACKS = 50;
constexpr int FRAMES = 1000;
constexpr int KEY_EVERY = 25;

// Each of the 50 tracks gets a keyframe at 1, 26, 51 and so on up to 976, which makes 40 per track
// and 2,000 in all. The box is 40 by 30 and moves right one pixel per frame, so the right
// in-between positions are easy to work out by hand.
FrameShapes keyframes()
{
    FrameShapes frames;
    for (int t = 0; t < TRACKS; ++t)
        for (int f = 1; f <= FRAMES; f += KEY_EVERY) {
            auto shape = std::make_shared<Shape>(
                QStringLiteral("car"), std::nullopt, QStringLiteral("rectangle"), nullptr, t + 1);
            shape->points = {QPointF(t * 10 + f, t * 5), QPointF(t * 10 + f + 40, t * 5 + 30)};
            frames[f].append(shape);
        }
    return frames;
}

void BM_Interpolate50TracksOver1000Frames(benchmark::State& state)
{
    const FrameShapes keys = keyframes();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh map for each run, since the previous one was filled in. The copy holds pointers,
        // so the keyframe shapes themselves are shared with keys.
        FrameShapes frames = keys;
        state.ResumeTiming();
        const InterpolationResult result = interpolate_all(frames);
        benchmark::DoNotOptimize(result.filled);
        state.PauseTiming();
        frames.clear(); // freeing the filled shapes is not part of the run
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Interpolate50TracksOver1000Frames)->Unit(benchmark::kMillisecond);

/// The same again on frames already filled: keyframes moved, shapes kept and given new points.
void BM_Interpolate50TracksOver1000Frames_Refollow(benchmark::State& state)
{
    FrameShapes frames = keyframes();
    interpolate_all(frames);
    double shift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The value grows on each run, so the keyframes in frame 1 really differ from those of the
        // run before.
        shift += 1;
        for (const ShapePtr& shape : frames[1])
            shape->points[0].setX(shift);
        state.ResumeTiming();
        benchmark::DoNotOptimize(interpolate_all(frames).filled);
    }
}
BENCHMARK(BM_Interpolate50TracksOver1000Frames_Refollow)->Unit(benchmark::kMillisecond);

/// The arithmetic alone: every in-between box of every track into a preallocated array.
void BM_Interpolate50TracksOver1000Frames_Floor_Lerp(benchmark::State& state)
{
    // Room for two corners per box. The loops write 39 gaps of 24 boxes for 50 tracks, 93,600
    // points, which fits in the 100,000 reserved.
    std::vector<QPointF> out(static_cast<std::size_t>(TRACKS) * FRAMES * 2);
    for (auto _ : state) {
        std::size_t i = 0;
        for (int t = 0; t < TRACKS; ++t)
            for (int f = 1; f + KEY_EVERY <= FRAMES; f += KEY_EVERY) {
                const QPointF a0(t * 10 + f, t * 5), a1(t * 10 + f + 40, t * 5 + 30);
                const QPointF b0 = a0 + QPointF(KEY_EVERY, 0), b1 = a1 + QPointF(KEY_EVERY, 0);
                for (int k = 1; k < KEY_EVERY; ++k) {
                    // For track 0 from frame 1, k = 5 gives s = 0.2 and x = 0.8 * 1 + 0.2 * 26 =
                    // 6, which is where the box belongs in frame 6.
                    const double s = double(k) / KEY_EVERY;
                    out[i++] = (1 - s) * a0 + s * b0;
                    out[i++] = (1 - s) * a1 + s * b1;
                }
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Interpolate50TracksOver1000Frames_Floor_Lerp)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace markora

BENCHMARK_MAIN();
