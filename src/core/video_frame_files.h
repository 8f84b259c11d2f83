#pragma once
// Where the label file and the image of one video frame live: `<stem>_frames/<stem>_NNNNNN.json`
// and `<stem>_NNNNNN.jpg` (or .png) beside the video or in the output folder. They are ordinary
// label files and images, so any program reads the folder like any other.
#include <QString>
#include <QStringList>

#include <optional>

namespace markora {

/// Digits of the frame number in frame file names.
constexpr int FRAME_DIGITS = 6;

/// The file name extensions (lower case, without the dot) opened as videos.
const QStringList& video_extensions();
/// True for a file whose extension, in any case, is one of video_extensions().
bool is_video_file(const QString& path);

/// The folder of a video's frame files: `<stem>_frames` beside the video, or inside
/// `output_dir` when that is not empty.
QString frames_dir(const QString& video_path, const QString& output_dir = {});
/// `<stem>_NNNNNN` for frame `number` of the video.
QString frame_stem(const QString& video_path, int number);
/// The label file of frame `number`.
QString frame_label_path(const QString& video_path, int number, const QString& output_dir = {});
/// The image file of frame `number`, with extension `extension` ("jpg" or "png").
QString frame_image_path(
    const QString& video_path, int number, const QString& extension, const QString& output_dir = {});
/// The frame number at the end of a frame file's base name (`clip_000123.json` -> 123); nullopt
/// when the name does not end in '_' and six or more digits.
std::optional<int> frame_number_of(const QString& file_name);
/// The video stem a frame file's base name starts with (`clip_000123.json` -> "clip").
QString sequence_of(const QString& file_name);

} // namespace markora
