/*
 * Maps a video path and a frame number to the paths of that frame's files, and reads the stem and
 * number back from such a name. The path builders share one stem, the file name without its last
 * extension, so folder, label and image names agree. The way back matches one pattern against the
 * base name; a name that does not match has no number and counts as its own sequence.
 */
#include "core/video_frame_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace markora {

namespace {

const QRegularExpression& frame_name_pattern()
{
    // Nine digits at most keep the number within an int. The first group is greedy, so the split
    // falls at the last underscore: `a_000001_000002` gives `a_000001` and 2.
    static const QRegularExpression pattern(QStringLiteral("^(.*)_(\\d{%1,9})$").arg(FRAME_DIGITS));
    return pattern;
}

QString stem_of(const QString& video_path)
{
    return QFileInfo(video_path).completeBaseName();
}

} // namespace

const QStringList& video_extensions()
{
    static const QStringList extensions {QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"),
        QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm")};
    return extensions;
}

bool is_video_file(const QString& path)
{
    return video_extensions().contains(QFileInfo(path).suffix().toLower());
}

QString frames_dir(const QString& video_path, const QString& output_dir)
{
    const QString parent = output_dir.isEmpty() ? QFileInfo(video_path).path() : output_dir;
    return QDir(parent).filePath(stem_of(video_path) + QStringLiteral("_frames"));
}

QString frame_stem(const QString& video_path, int number)
{
    // FRAME_DIGITS is a minimum width: 123 becomes 000123, while 1234567 keeps its seven digits,
    // which the pattern still accepts.
    return stem_of(video_path) + QLatin1Char('_')
        + QStringLiteral("%1").arg(number, FRAME_DIGITS, 10, QLatin1Char('0'));
}

QString frame_label_path(const QString& video_path, int number, const QString& output_dir)
{
    return QDir(frames_dir(video_path, output_dir)).filePath(frame_stem(video_path, number) + QStringLiteral(".json"));
}

QString frame_image_path(const QString& video_path, int number, const QString& extension, const QString& output_dir)
{
    return QDir(frames_dir(video_path, output_dir))
        .filePath(frame_stem(video_path, number) + QLatin1Char('.') + extension);
}

std::optional<int> frame_number_of(const QString& file_name)
{
    const QRegularExpressionMatch match = frame_name_pattern().match(QFileInfo(file_name).completeBaseName());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(2).toInt();
}

QString sequence_of(const QString& file_name)
{
    const QString base = QFileInfo(file_name).completeBaseName();
    const QRegularExpressionMatch match = frame_name_pattern().match(base);
    return match.hasMatch() ? match.captured(1) : base;
}

} // namespace markora
