#pragma once
// The video open in the window: its frames as rows of the file list and as documents. A frame's
// row names the image file its label file refers to (`<stem>_frames/<stem>_NNNNNN.jpg`), which
// is written the first time the frame's labels are saved; until then the frame comes from the
// video.
#include "core/image_loader.h"
#include "core/json.h"
#include "core/label_file.h"
#include "core/track_interpolation.h"
#include "core/video_source.h"
#include "widgets/file_list_model.h"
#include "window/frame_files_command.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace markora {

/// What the file at `path` holds; none when it cannot be read (it does not exist).
std::optional<QByteArray> file_contents(const QString& path);

/// The label files of a video's frames and their shapes by frame.
struct VideoDocumentFrames
{
    FrameShapes shapes;
    std::map<int, LabelFile> files;
    QStringList unreadable;
};

class VideoDocument
{
public:
    /// Opens `video` (throws VideoError); frame files go to `<stem>_frames` beside it, or inside
    /// `output_dir` when set; `image_extension` is "jpg" or "png".
    VideoDocument(const QString& video, const QString& output_dir, int frame_step, const QString& image_extension);

    const QString& videoPath() const { return _video; }
    VideoSource& source() { return *_source; }
    int frameStep() const { return _step; }
    int frameCount() const { return _source->frameCount(); }
    double frameRate() const { return _source->frameRate(); }

    /// One row per shown frame (1, 1 + step, ...), checked where the frame's label file exists.
    std::vector<FileRow> rows() const;
    /// "clip.mp4 — frame 000123".
    QString rowText(int frame) const;

    /// Whether `path` is the image path of one of this video's frames.
    bool owns(const QString& path) const;
    /// The frame of such a path; 0 for another path.
    int frameOf(const QString& path) const;
    QString imagePathOf(int frame) const;
    QString labelPathOf(int frame) const;

    /// The frame's picture and, when it exists, its label file (read here; throws
    /// LabelFileError for a broken one, VideoError for a frame that cannot be decoded).
    LoadedImage load(int frame);
    /// Writes the frame's image file unless it exists (throws std::runtime_error).
    void writeImage(int frame);

    using Frames = VideoDocumentFrames;
    /// The label files of the frames that have one, and their shapes by frame. A broken file
    /// is left out and named in `unreadable`.
    Frames readFrames() const;
    /// The frames that have a label file, in order.
    std::vector<int> labelledFrames() const;
    /// Reads frame `frame`'s label file into `frames` (nothing when it has none; a broken one
    /// is named in `unreadable`).
    void readFrame(int frame, Frames& frames) const;
    /// Writes frame `frame`'s label file with `shapes`, keeping the image flags and further
    /// members of `previous` (when it had a file), and its image first. With `embed` the image
    /// file's bytes go into the label file. Returns what the label file held before (none when
    /// it did not exist) and after, so the step that wrote it can be taken back. Throws
    /// LabelFileError or std::runtime_error.
    FrameFileChange saveFrame(
        int frame, const QVector<ShapePtr>& shapes, const LabelFile* previous, const Json& default_flags, bool embed);

    /// The smallest track ID above every group ID of the video's label files and of `shown`
    /// (the frame on screen); the files are read once, later IDs are noted as they are given.
    int nextTrackId(const QVector<ShapePtr>& shown);
    /// Counts the group IDs of `shapes` as taken.
    void noteTrackIds(const QVector<ShapePtr>& shapes);

private:
    std::optional<int> _nextTrackId;
    QString _video;
    QString _outputDir;
    int _step;
    QString _extension;
    std::unique_ptr<VideoSource> _source;
};

} // namespace markora
