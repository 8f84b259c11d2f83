#pragma once
// The frames of a video file, decoded on demand through OpenCV's VideoCapture (FFmpeg backend),
// with a small cache of the frames around the one last asked for. Frames are numbered from 1,
// as the frame label files and MOT ground truth number them.
#include <QSize>
#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <deque>
#include <stdexcept>

namespace markora {

/// A video that cannot be opened, or a frame of it that cannot be decoded.
class VideoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class VideoSource
{
public:
    /// Frames kept around the current one: stepping back after stepping forward is a cache hit.
    static constexpr int CACHE_FRAMES = 16;
    /// A jump forward of at most this many frames decodes through them instead of seeking:
    /// a seek decodes from the previous keyframe, which is usually further away.
    static constexpr int READ_AHEAD_LIMIT = 24;
    /// A backward step outside the cache seeks this many frames earlier and keeps them all, so
    /// the steps that follow are cache hits.
    static constexpr int BACK_FILL = 8;

    /// Opens `path` and decodes its first frame; throws VideoError when either fails.
    explicit VideoSource(const QString& path);

    const QString& path() const { return _path; }
    /// The number of frames; lowered when the file ends before its header said.
    int frameCount() const { return _frameCount; }
    /// Frames per second (25 when the file does not say).
    double frameRate() const { return _frameRate; }
    QSize frameSize() const { return _frameSize; }

    /// Frame `number` (1 ... frameCount) as 8-bit BGR pixels, shared with the cache (do not
    /// write into it). Throws VideoError for a number out of range or a frame that cannot be
    /// decoded; a frame the file lacks lowers frameCount to the frames before it.
    cv::Mat frame(int number);
    /// Whether frame `number` is in the cache (asking for it decodes nothing).
    bool isCached(int number) const;
    /// Frames decoded since opening (for tests: stepping decodes one frame).
    long decodes() const { return _decodes; }

private:
    struct Entry
    {
        int number;
        cv::Mat pixels;
    };
    const cv::Mat* cached(int number) const;
    /// Decodes the frame at the capture's position into the cache; false when there is none.
    bool decodeNext();
    void seek(int number);
    /// A matrix to decode into: the oldest entry's buffer when nothing else holds it.
    cv::Mat recycled();
    [[noreturn]] void endsAt(int number);

    QString _path;
    cv::VideoCapture _capture;
    int _frameCount = 0;
    double _frameRate = 25.0;
    QSize _frameSize;
    int _next = 1; ///< the frame the capture decodes next
    long _decodes = 0;
    std::deque<Entry> _cache; ///< most recently decoded last
    cv::Mat _spare;
};

} // namespace markora
