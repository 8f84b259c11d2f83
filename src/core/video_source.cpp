/*
 * Serves numbered frames from a capture that only reads forward cheaply. A request is answered
 * from the cache if possible; otherwise the capture is moved or read on until the frame has been
 * decoded, and the frames passed on the way are cached too. `_next` must stay equal to the frame
 * the capture will deliver next, since entries are numbered from it. The constructor settles the
 * frame count before it asks for the first frame, because requests are checked against that count.
 */
#include "core/video_source.h"

#include <QFileInfo>

#include <cmath>

namespace markora {

namespace {

constexpr double DEFAULT_FRAME_RATE = 25.0;
constexpr double MAX_FRAME_RATE = 1000.0;

QString message(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

VideoSource::VideoSource(const QString& path)
    : _path(path)
{
    if (!QFileInfo(path).isFile())
        throw VideoError(message("No such video file: %1").arg(path).toStdString());
    try {
        _capture.open(path.toStdString(), cv::CAP_FFMPEG);
    } catch (const cv::Exception&) {
        // A broken container can make the backend throw instead of failing quietly.
    }
    if (!_capture.isOpened())
        throw VideoError(message("Cannot open the video %1: no decoder reads it").arg(path).toStdString());

    const double fps = _capture.get(cv::CAP_PROP_FPS);
    // A rate that is zero, negative, not finite or above the maximum leaves the member's default
    // in place.
    if (std::isfinite(fps) && fps > 0 && fps <= MAX_FRAME_RATE)
        _frameRate = fps;
    const double count = _capture.get(cv::CAP_PROP_FRAME_COUNT);
    // The range is checked before the cast, as converting a double that does not fit an int is
    // undefined. Zero stands for unknown and starts the count below.
    _frameCount = std::isfinite(count) && count >= 1 && count < 1e9 ? static_cast<int>(count) : 0;
    if (_frameCount == 0) {
        // Streams without a frame count in their header are counted once by decoding through.
        while (_capture.grab())
            ++_frameCount;
        // Counting ran the capture to its end; reopening puts it back at frame 1, where `_next`
        // still points.
        _capture.release();
        _capture.open(path.toStdString(), cv::CAP_FFMPEG);
        if (_frameCount == 0 || !_capture.isOpened())
            throw VideoError(message("The video %1 holds no frame that can be decoded").arg(path).toStdString());
    }
    const cv::Mat first = frame(1);
    _frameSize = QSize(first.cols, first.rows);
}

const cv::Mat* VideoSource::cached(int number) const
{
    for (const Entry& entry : _cache)
        if (entry.number == number)
            return &entry.pixels;
    return nullptr;
}

bool VideoSource::isCached(int number) const
{
    return cached(number) != nullptr;
}

cv::Mat VideoSource::recycled()
{
    if (static_cast<int>(_cache.size()) < CACHE_FRAMES)
        return {};
    cv::Mat oldest = std::move(_cache.front().pixels);
    _cache.pop_front();
    // A buffer the caller still holds must not be decoded into.
    if (oldest.u && oldest.u->refcount == 1)
        return oldest;
    return {};
}

bool VideoSource::decodeNext()
{
    cv::Mat pixels = recycled();
    bool ok = false;
    try {
        ok = _capture.read(pixels);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok || pixels.empty() || pixels.type() != CV_8UC3)
        return false;
    ++_decodes;
    // A back fill can decode a frame that is still cached. The older entry goes, so each number
    // has one entry.
    for (auto it = _cache.begin(); it != _cache.end(); ++it)
        if (it->number == _next) {
            _cache.erase(it);
            break;
        }
    _cache.push_back({_next, std::move(pixels)});
    ++_next;
    return true;
}

void VideoSource::seek(int number)
{
    bool ok = false;
    try {
        ok = _capture.set(cv::CAP_PROP_POS_FRAMES, number - 1);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok)
        throw VideoError(message("Cannot seek to frame %1 of %2").arg(number).arg(_path).toStdString());
    _next = number;
}

// With a count of 100, a failure at frame 61 leaves 60. A failure at frame 1 leaves the count
// alone.
void VideoSource::endsAt(int number)
{
    // The frames up to here decoded; the file ends early or is broken from this frame on.
    if (number > 1 && number <= _frameCount)
        _frameCount = number - 1;
    throw VideoError(message("Frame %1 of %2 cannot be decoded: the file is cut short or damaged")
                         .arg(number)
                         .arg(_path)
                         .toStdString());
}

cv::Mat VideoSource::frame(int number)
{
    if (number < 1 || number > _frameCount)
        throw VideoError(message("Frame %1 is outside the video %2 (1 to %3)")
                             .arg(number)
                             .arg(_path)
                             .arg(_frameCount)
                             .toStdString());
    if (const cv::Mat* hit = cached(number))
        return *hit;

    if (number < _next) {
        // Asked for 50 with `_next` at 90, this seeks to 43 and decodes 43 to 50. Near the start
        // the target stops at 1.
        seek(std::max(1, number - BACK_FILL + 1));
    } else if (number - _next > READ_AHEAD_LIMIT) {
        seek(number);
    }
    // `_next` is at most `number` here, so the loop runs at least once and the requested frame is
    // the last one cached; the lookup after it cannot give null.
    while (_next <= number) {
        // Frames skipped on the way (frame step, back fill) are kept too: they cost the decode anyway.
        const int decoding = _next;
        if (!decodeNext())
            endsAt(decoding);
    }
    return *cached(number);
}

} // namespace markora
