// Ultralytics YOLO: images/, labels/<name>.txt with normalised boxes or polygons, data.yaml.
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/keypoints_exchange.h"

#include "core/skeleton.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <map>

namespace markora {

namespace {

using namespace detail;

// Six decimals keep a normalised coordinate within a thousandth of a pixel up to 1000 px.
constexpr int DECIMALS = 6;

// Holds the rows of one label file between the two callbacks of export_yolo: the first fills it,
// the second puts the class index in front of each row and writes the file. Labels stay names
// until then.
struct YoloFile
{
    QString stem;
    std::vector<std::pair<QString, QString>> objects; ///< label, normalised coordinates
};

/// kpt_shape and flip_idx of the one template the pose rows share.
void write_pose_shape(YAML::Emitter& yaml, const QStringList& labels)
{
    const SkeletonTemplate* shared = nullptr;
    for (const QString& label : labels) {
        const SkeletonTemplate* skeleton = Skeletons::installed().find(label);
        // One kpt_shape covers the whole data set, so templates of different sizes cannot be
        // written together: a 17-point label followed by a 21-point one throws here.
        if (shared && skeleton->size() != shared->size())
            throw std::runtime_error("YOLO pose holds one keypoint count: " + labels.front().toStdString() + " has "
                + std::to_string(shared->size()) + ", " + label.toStdString() + " has "
                + std::to_string(skeleton->size()));
        shared = shared ? shared : skeleton;
    }
    // An empty label list leaves no template, and then neither key is written.
    if (!shared)
        return;
    // A 17-point template gives [17, 3]: x, y and visibility for each point.
    yaml << YAML::Key << "kpt_shape" << YAML::Value << YAML::Flow << YAML::BeginSeq << shared->size() << 3
         << YAML::EndSeq;
    yaml << YAML::Key << "flip_idx" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const int index : shared->flipIndex())
        yaml << index;
    yaml << YAML::EndSeq;
}

// Divides a pixel position or length by the image side: 320 of 640 gives "0.500000". A side of
// zero gives "0.000000" instead of a division by zero, and the decimal separator is a point in
// every locale.
QString coordinate(double value, int size)
{
    return QString::number(size > 0 ? value / size : 0.0, 'f', DECIMALS);
}

} // namespace

// Converts the label files in two steps. The first callback turns a file into rows in its own slot
// of `results`; the second numbers the classes, writes the text file and returns its row count.
// data.yaml comes last, since its class names and pose labels are gathered from the whole run.
ExchangeReport export_yolo(const QStringList& files, const QString& out, const ExchangeOptions& options)
{
    const bool segment = options.yolo_task == YoloTask::Segment;
    const bool pose = options.yolo_task == YoloTask::Pose;
    require_fixed_labels_for_shards(options);
    const QDir root = make_dir(out);
    // With a val fraction each split has folders of its own, as Ultralytics lays them out.
    const bool split = options.val_fraction > 0;
    // With a split, "images" and "train" give images/train; without one the name is ignored and
    // the result is plain images.
    const auto folder = [&](const char* kind, const QString& name) {
        return split ? QStringLiteral("%1/%2").arg(QLatin1String(kind), name) : QString::fromLatin1(kind);
    };
    // Filled before the run starts, so that the callbacks only look folders up. Both use split_of
    // with the same stem and fraction, which keeps an image and its label file in the same split.
    std::map<QString, std::pair<QDir, QDir>> folders; // split -> images, labels
    for (const QString& name : split ? QStringList {"train", "val"} : QStringList {"train"})
        folders.emplace(name,
            std::make_pair(make_image_dir(root.filePath(folder("images", name))),
                make_dir(root.filePath(folder("labels", name)))));
    FormatRules rules;
    rules.boxes_only = !segment;
    rules.split_groups = segment;
    rules.group_note = segment ? QStringLiteral("one object per shape") : QStringLiteral("one box around the group");
    rules.keypoints = pose;
    rules.boxes_only = !segment && !pose;
    QStringList pose_labels; // in order of first appearance

    // Sized once and not resized during the run. Each call of the first callback writes slot i
    // alone, so the calls share no row data.
    std::vector<YoloFile> results(sorted_label_files(files).size());
    ClassMap classes(options.labels);

    ExchangeReport report = run_export(
        segment    ? QStringLiteral("yolo segment export")
            : pose ? QStringLiteral("yolo pose export")
                   : QStringLiteral("yolo detect export"),
        files, options,
        [&](std::size_t i, const PlannedFile& plan, ExchangeReport& file_report) {
            const ExportItem item = load_export_item(plan.file, plan.stem);
            std::vector<ExportObject> objects = export_objects(item, options, rules, file_report);
            if (pose)
                attach_keypoints(item, options, objects, file_report);
            place_image(item, root, folders.at(split_of(plan.stem, options.val_fraction)).first, file_report);
            YoloFile& result = results[i];
            result.stem = plan.stem;
            for (ExportObject& object : objects) {
                // Tested before clipping, so an object that cannot become a pose row adds only
                // this one entry to the report.
                if (pose && !object.keypoints) {
                    file_report.add(ExchangeReport::Reason::Dropped, QStringLiteral("object"),
                        QStringLiteral("a pose row needs keypoints of its label and group"), plan.file);
                    continue;
                }
                // Only objects with polygons go through the clipping; one without them keeps its
                // box as it is. An object for which the clipping returns false gives no row.
                const bool outlined = !object.polygons.empty();
                if (outlined && !clip_object_to_image(object, item.width, item.height, file_report, plan.file))
                    continue;
                if (segment) {
                    // A polygon the border cut apart is one object per piece.
                    for (const QVector<QPointF>& piece : object.polygons) {
                        QStringList numbers;
                        for (const QPointF& p : piece)
                            numbers << coordinate(p.x(), item.width) << coordinate(p.y(), item.height);
                        result.objects.emplace_back(object.label, numbers.join(QLatin1Char(' ')));
                    }
                } else {
                    // A row holds centre, width and height, not corners. A box at left 160, top
                    // 120, 320 wide and 120 high in a 640x480 image gives 0.5 0.375 0.5 0.25, each
                    // with six decimals.
                    const QRectF& box = object.box;
                    const QStringList numbers {coordinate(box.center().x(), item.width),
                        coordinate(box.center().y(), item.height), coordinate(box.width(), item.width),
                        coordinate(box.height(), item.height)};
                    QString row = numbers.join(QLatin1Char(' '));
                    if (pose)
                        row += QLatin1Char(' ')
                            + yolo_pose_numbers(*object.keypoints, item.width, item.height, DECIMALS);
                    result.objects.emplace_back(object.label, row);
                }
            }
        },
        [&](std::size_t i, const PlannedFile& plan) {
            // Moved out of its slot, so the rows of a file are freed once it is written and do not
            // pile up until the end of the run.
            YoloFile result = std::move(results[i]);
            const QDir& labels = folders.at(split_of(plan.stem, options.val_fraction)).second;
            QByteArray text;
            for (const auto& [label, numbers] : result.objects) {
                if (pose && !pose_labels.contains(label))
                    pose_labels.append(label);
                // The class map counts from 1 here and YOLO from 0, so a value of 1 is written as
                // 0. This index has to match the key of the same label under names in data.yaml.
                text += QByteArray::number(classes.value(label) - 1) + ' ' + numbers.toUtf8() + '\n';
            }
            // Written even when no row is left, so an image without objects gets an empty label
            // file.
            write_file(root, labels.filePath(result.stem + QStringLiteral(".txt")), text);
            return static_cast<int>(result.objects.size());
        });

    // A cancelled run gets no data.yaml, but its report is still saved below.
    if (!report.cancelled()) {
        // Shards share fixed labels, so each writes the same file.
        const QString data = root.filePath(QStringLiteral("data.yaml"));
        write_dataset_file(report, data, [&] {
            YAML::Emitter yaml;
            // Without a split, train and val both name the same images folder.
            yaml << YAML::BeginMap << YAML::Key << "path" << YAML::Value
                 << QFile::encodeName(root.absolutePath()).toStdString() << YAML::Key << "train" << YAML::Value
                 << folder("images", QStringLiteral("train")).toStdString() << YAML::Key << "val" << YAML::Value
                 << folder("images", QStringLiteral("val")).toStdString();
            const QStringList names = classes.names();
            yaml << YAML::Key << "nc" << YAML::Value << names.size() << YAML::Key << "names" << YAML::Value
                 << YAML::BeginMap;
            for (int c = 0; c < names.size(); ++c)
                yaml << YAML::Key << c << YAML::Value << names[c].toStdString();
            yaml << YAML::EndMap;
            if (pose)
                write_pose_shape(yaml, pose_labels);
            yaml << YAML::EndMap;
            write_file(root, data, QByteArray(yaml.c_str()) + '\n');
        });
    }
    save_report(report, root, QStringLiteral("export-report%1.txt").arg(shard_suffix(options)));
    return report;
}

} // namespace markora
