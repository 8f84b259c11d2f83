/*
 * Maps the frames of one video to image and label paths, decodes single frames on demand, and
 * reads and writes their label files. Frame numbers start at 1, which leaves 0 free to mean "no
 * such frame". Both paths are computed from the video path, the frame number and the output
 * directory, and frameOf() checks a path by computing it again, so no table of frames is kept.
 * saveFrame() puts the image on disk before the label file that names it. The track ID counter
 * stays unset until nextTrackId() first reads the label files; from then on it can only grow.
 */
#include "window/video_document.h"

#include "core/image_pyramid.h"
#include "core/label_file.h"
#include "core/shape_record.h"
#include "core/video_frame_files.h"
#include "core/video_frame_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace markora {

std::optional<QByteArray> file_contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The step is clamped to 1 because rows() advances by it and would never end on 0. `_video` must
// stay declared before `_source`, which is opened from it: members are initialised in the order of
// their declaration.
VideoDocument::VideoDocument(
    const QString& video, const QString& output_dir, int frame_step, const QString& image_extension)
    : _video(QFileInfo(video).absoluteFilePath())
    , _outputDir(output_dir)
    , _step(std::max(1, frame_step))
    , _extension(image_extension)
    , _source(std::make_unique<VideoSource>(_video))
{
}

std::vector<FileRow> VideoDocument::rows() const
{
    std::vector<FileRow> rows;
    // An upper bound: 10 frames at step 3 give 4 rows (1, 4, 7, 10), and 9 frames give 3 with one
    // place to spare.
    rows.reserve(static_cast<std::size_t>(frameCount() / _step + 1));
    for (int frame = 1; frame <= frameCount(); frame += _step)
        rows.push_back({imagePathOf(frame), QFileInfo::exists(labelPathOf(frame)), 0, rowText(frame)});
    return rows;
}

QString VideoDocument::rowText(int frame) const
{
    return QCoreApplication::translate("markora::MainWindow", "%1 — 第 %2 帧")
        .arg(QFileInfo(_video).fileName())
        .arg(frame, FRAME_DIGITS, 10, QLatin1Char('0'));
}

int VideoDocument::frameOf(const QString& path) const
{
    const std::optional<int> frame = frame_number_of(path);
    // A number in range is not enough: the path must equal the one built for that frame, so the
    // same number in another folder or with another extension gives 0.
    if (!frame || *frame < 1 || *frame > frameCount() || imagePathOf(*frame) != path)
        return 0;
    return *frame;
}

bool VideoDocument::owns(const QString& path) const
{
    return frameOf(path) > 0;
}

QString VideoDocument::imagePathOf(int frame) const
{
    return frame_image_path(_video, frame, _extension, _outputDir);
}

QString VideoDocument::labelPathOf(int frame) const
{
    return frame_label_path(_video, frame, _outputDir);
}

LoadedImage VideoDocument::load(int frame)
{
    LoadedImage loaded;
    loaded.image = frame_image(_source->frame(frame));
    loaded.imageDataFromPixels = true;
    loaded.pyramid = std::make_shared<MemoryPyramid>(loaded.image);
    const QString label = labelPathOf(frame);
    if (QFileInfo::exists(label)) {
        auto file = std::make_shared<LabelFile>();
        file->load(label, LabelFile::ImageFile::Leave);
        loaded.labelFile = std::move(file);
    }
    return loaded;
}

void VideoDocument::writeImage(int frame)
{
    const QString path = imagePathOf(frame);
    if (QFileInfo::exists(path))
        return;
    save_frame_image(frame_image(_source->frame(frame)), path);
}

VideoDocument::Frames VideoDocument::readFrames() const
{
    Frames frames;
    for (int frame : labelledFrames())
        readFrame(frame, frames);
    return frames;
}

std::vector<int> VideoDocument::labelledFrames() const
{
    std::vector<int> labelled;
    const QDir dir(QFileInfo(labelPathOf(1)).path());
    if (!dir.exists())
        return labelled;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        // A name without a number becomes frame 0, which frameOf() refuses, as it does numbers
        // past the end. The comparison below then drops files that carry a valid number under
        // another stem.
        const int frame = frameOf(imagePathOf(frame_number_of(name).value_or(0)));
        if (frame != 0 && labelPathOf(frame) == dir.filePath(name))
            labelled.push_back(frame);
    }
    std::sort(labelled.begin(), labelled.end());
    return labelled;
}

void VideoDocument::readFrame(int frame, Frames& frames) const
{
    const QString path = labelPathOf(frame);
    if (!QFileInfo::exists(path))
        return;
    LabelFile file;
    try {
        file.load(path, LabelFile::ImageFile::Leave);
    } catch (const LabelFileError&) {
        frames.unreadable.append(path);
        return;
    }
    QVector<ShapePtr>& shapes = frames.shapes[frame];
    for (const ShapeRecord& record : file.shapes) {
        try {
            shapes.append(toShape(record));
        } catch (const std::invalid_argument&) {
            frames.unreadable.append(path);
        }
    }
    // The lookup above created the entry, so a frame without usable shapes is taken out again and
    // appears in `files` alone.
    if (shapes.isEmpty())
        frames.shapes.erase(frame);
    file.shapes.clear();
    frames.files.insert_or_assign(frame, std::move(file));
}

int VideoDocument::nextTrackId(const QVector<ShapePtr>& shown)
{
    if (!_nextTrackId)
        _nextTrackId = next_track_id(readFrames().shapes);
    // Has to follow the first count, since noteTrackIds() does nothing while the counter is unset.
    // It adds the IDs on screen that no file holds yet.
    noteTrackIds(shown);
    return *_nextTrackId;
}

void VideoDocument::noteTrackIds(const QVector<ShapePtr>& shapes)
{
    if (!_nextTrackId)
        return; // not counted yet: the first count reads the files
    for (const ShapePtr& shape : shapes)
        if (shape->group_id)
            _nextTrackId = std::max(*_nextTrackId, *shape->group_id + 1);
}

FrameFileChange VideoDocument::saveFrame(
    int frame, const QVector<ShapePtr>& shapes, const LabelFile* previous, const Json& default_flags, bool embed)
{
    const QString label = labelPathOf(frame);
    // The old bytes are read here, before save() replaces them.
    FrameFileChange change {label, imagePathOf(frame), file_contents(label), std::nullopt};
    // Must come before the embedding below, which reads this image file back from disk.
    writeImage(frame);
    Json entries = Json::array();
    for (const ShapePtr& shape : shapes)
        entries.push_back(toEntry(toRecord(*shape)));
    std::optional<QByteArray> data;
    if (embed)
        data = LabelFile::load_image_file(imagePathOf(frame));
    const QSize size = _source->frameSize();
    noteTrackIds(shapes);
    LabelFile file;
    file.save(label, entries, QFileInfo(imagePathOf(frame)).fileName(), size.height(), size.width(), data,
        previous ? previous->otherData : Json(nullptr), previous ? previous->flags : default_flags);
    change.after = file_contents(label);
    return change;
}

} // namespace markora
