// MOT Challenge ground truth: one sequence folder per video with gt/gt.txt, seqinfo.ini, img1/.
#include "core/video_frame_files.h"
#include "core/video_source.h"
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <tuple>

namespace markora {

namespace {

using namespace detail;

// Used when the options give no rate and no video beside the frames can be opened.
constexpr double DEFAULT_FRAME_RATE = 25.0;

/// Whole numbers without a fraction, as MOT files write them; others in their shortest exact form.
QByteArray mot_number(double value)
{
    // "12.0" becomes "12" while "12.5" stays. The length check keeps at least one character in
    // front of the removed ".0".
    std::string text = number_text(value);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return QByteArray::fromStdString(text);
}

struct MotObject
{
    QString label;
    // The group ID of the object's first shape, used as its track ID; empty when the shape has
    // none.
    std::optional<int> track;
    QRectF box;
    QString shape_type;
};

// What a worker takes from one label file. Class numbers, and track IDs for boxes without a group,
// are given later, when the frames are gathered.
struct MotFrame
{
    QString sequence;
    int frame = 0;
    int width = 0;
    int height = 0;
    QString image_ext;
    std::vector<MotObject> objects;
};

// One video's data, gathered frame by frame and written out after the run.
struct Sequence
{
    QString frames_dir; ///< where its label files are, to find the video beside them
    // The highest frame number seen, not the number of label files: frames 1, 2 and 10 give 10.
    int length = 0;
    int width = 0;
    int height = 0;
    QString image_ext;
    /// (frame, track ID, class, box) of every object.
    std::vector<std::tuple<int, int, int, QRectF>> lines;
    std::vector<std::tuple<int, int, QRectF>> untracked; ///< frame, class, box
};

/// Sequence and frame number of each file: from a frame file name, or by order in its folder.
std::map<QString, std::pair<QString, int>> frame_places(const QStringList& files)
{
    std::map<QString, std::pair<QString, int>> places;
    std::map<QString, int> by_folder;
    // The sorted order decides the numbers given by folder: a.json and b.json without frame
    // numbers in their names become frames 1 and 2 of a sequence named after their folder. Files
    // that do carry a number leave that count alone.
    for (const QString& file : sorted_label_files(files)) {
        if (const std::optional<int> number = frame_number_of(file)) {
            places[file] = {sequence_of(file), *number};
        } else {
            const QString folder = QFileInfo(file).absolutePath();
            places[file] = {QFileInfo(folder).fileName(), ++by_folder[folder]};
        }
    }
    return places;
}

// Looks for a file with the sequence's name and a video extension, in the listed spelling and in
// upper case, and takes the rate of the first one that opens. For the sequence "clip" with frames
// in /data/frames, the extension mp4 means /data/clip.mp4, then /data/clip.MP4.
double video_frame_rate(const Sequence& sequence, const QString& name)
{
    // The frames folder of a video lies beside it unless an output folder was chosen.
    const QDir beside = QFileInfo(sequence.frames_dir).dir();
    for (const QString& extension : video_extensions())
        for (const QString& candidate : {extension, extension.toUpper()}) {
            const QString path = beside.filePath(name + QLatin1Char('.') + candidate);
            if (!QFileInfo(path).isFile())
                continue;
            // A file that cannot be read as a video is passed over and the search goes on.
            try {
                return VideoSource(path).frameRate();
            } catch (const VideoError&) {
            }
        }
    return DEFAULT_FRAME_RATE;
}

QByteArray seqinfo(const QString& name, const Sequence& sequence, double frame_rate)
{
    // The first arg() call fills %1 and %2 together and the later ones fill the lowest marker
    // left, so the calls must keep the order of the numbers.
    return QStringLiteral("[Sequence]\nname=%1\nimDir=img1\nframeRate=%2\nseqLength=%3\nimWidth=%4\nimHeight=%5\n"
                          "imExt=%6\n")
        .arg(name, QString::fromLatin1(mot_number(frame_rate)))
        .arg(sequence.length)
        .arg(sequence.width)
        .arg(sequence.height)
        .arg(sequence.image_ext)
        .toUtf8();
}

// Gives untracked boxes IDs above the tracked ones, then writes the rows by frame and ID. With
// track IDs 3 and 7, three untracked boxes become 8, 9 and 10; with no tracked boxes the IDs start
// at 1. The new rows are appended to sequence.lines, so call it once per sequence: a second call
// would add the untracked boxes again.
QByteArray ground_truth(Sequence& sequence)
{
    int next_id = 1;
    for (const auto& line : sequence.lines)
        next_id = std::max(next_id, std::get<1>(line) + 1);
    for (const auto& [frame, value, box] : sequence.untracked)
        sequence.lines.emplace_back(frame, next_id++, value, box);
    // Needed because the untracked boxes were appended after the rows of the last frame.
    std::sort(sequence.lines.begin(), sequence.lines.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    QByteArray text;
    // Frame 5, track 2, class 1 and a box of 30 by 40 at (10, 20) give "5,2,10,20,30,40,1,1,1";
    // the seventh and ninth columns are fixed at 1.
    for (const auto& [frame, id, value, box] : sequence.lines)
        text += QByteArray::number(frame) + ',' + QByteArray::number(id) + ',' + mot_number(box.left()) + ','
            + mot_number(box.top()) + ',' + mot_number(box.width()) + ',' + mot_number(box.height()) + ",1,"
            + QByteArray::number(value) + ",1\n";
    return text;
}

} // namespace

ExchangeReport export_mot(const QStringList& files, const QString& out, const ExchangeOptions& options)
{
    // The sequence length and the IDs of untracked boxes depend on all frames of a video, which a
    // single shard does not see.
    if (options.shard_count > 1)
        throw std::invalid_argument("a MOT export writes each video's ground truth whole and cannot be sharded");
    const QDir root = make_dir(out);
    FormatRules rules;
    rules.boxes_only = true;
    rules.group_note = QStringLiteral("one box around the group");

    // Worked out over the whole list before the run, since a number given by folder order depends
    // on the files sorted before it.
    const std::map<QString, std::pair<QString, int>> places = frame_places(files);
    std::vector<MotFrame> results(sorted_label_files(files).size());
    std::map<QString, Sequence> sequences;
    ClassMap classes(options.labels);
    // Made once per sequence before any frame is placed, clearing the image links a killed run left.
    std::map<QString, QDir> image_dirs;
    for (const auto& [file, place] : places)
        if (!image_dirs.count(place.first))
            image_dirs.emplace(place.first, make_image_dir(root.filePath(place.first + QStringLiteral("/img1"))));

    ExchangeReport report = run_export(
        QStringLiteral("mot export"), files, options,
        [&](std::size_t i, const PlannedFile& plan, ExchangeReport& file_report) {
            // at() only reads the map; operator[] could insert into it while other workers are
            // reading.
            const auto& [sequence, frame] = places.at(plan.file);
            // The frame number padded with zeros to FRAME_DIGITS: with 6 digits, frame 7 becomes
            // "000007".
            const QString stem = QStringLiteral("%1").arg(frame, FRAME_DIGITS, 10, QLatin1Char('0'));
            const ExportItem item = load_export_item(plan.file, stem);
            MotFrame& result = results[i];
            result = {sequence, frame, item.width, item.height, {}, {}};
            // An object can join several shapes; its track ID comes from the first of them.
            for (const ExportObject& object : export_objects(item, options, rules, file_report))
                result.objects.push_back(
                    {object.label, object.shapes.front()->group_id, object.box, object.shapes.front()->shape_type});
            // Taken from the name the image was placed under, because seqinfo.ini has to describe
            // the files in img1.
            result.image_ext
                = QLatin1Char('.') + QFileInfo(place_image(item, root, image_dirs.at(sequence), file_report)).suffix();
        },
        [&](std::size_t i, const PlannedFile& plan) {
            MotFrame result = std::move(results[i]);
            Sequence& sequence = sequences[result.sequence];
            // An empty frames_dir marks a sequence not met before. Its first gathered frame sets
            // the folder, size and extension for the whole video.
            if (sequence.frames_dir.isEmpty()) {
                sequence.frames_dir = QFileInfo(plan.file).absolutePath();
                sequence.width = result.width;
                sequence.height = result.height;
                sequence.image_ext = result.image_ext;
            }
            sequence.length = std::max(sequence.length, result.frame);
            for (const MotObject& object : result.objects) {
                const int value = classes.value(object.label);
                // A box without a group ID is set aside, as a later frame may still bring a higher
                // track ID than those seen so far.
                if (object.track)
                    sequence.lines.emplace_back(result.frame, *object.track, value, object.box);
                else
                    sequence.untracked.emplace_back(result.frame, value, object.box);
            }
            return static_cast<int>(result.objects.size());
        });

    // After a cancelled run the lengths and IDs would cover just part of each video, so neither
    // gt.txt nor seqinfo.ini is written; the report still is.
    if (!report.cancelled())
        for (auto& entry : sequences) {
            // Named, not bound, so that the writers below can capture them.
            const QString& name = entry.first;
            auto& sequence = entry.second;
            const QDir folder = make_dir(root.filePath(name));
            make_dir(folder.filePath(QStringLiteral("gt")));
            if (!sequence.untracked.empty())
                report.add(ExchangeReport::Reason::Converted, QStringLiteral("shape"),
                    QStringLiteral("no group ID: given a track ID of its own (%1 boxes)")
                        .arg(sequence.untracked.size()),
                    sequence.frames_dir);
            const QString gt = folder.filePath(QStringLiteral("gt/gt.txt"));
            write_dataset_file(report, gt, [&] { write_file(root, gt, ground_truth(sequence)); });
            // A rate from the options wins, and then no video is searched for or opened.
            const double rate = options.frame_rate > 0 ? options.frame_rate : video_frame_rate(sequence, name);
            const QString info = folder.filePath(QStringLiteral("seqinfo.ini"));
            write_dataset_file(report, info, [&] { write_file(root, info, seqinfo(name, sequence, rate)); });
        }
    report.save(root.filePath(QStringLiteral("export-report%1.txt").arg(shard_suffix(options))));
    return report;
}

} // namespace markora
