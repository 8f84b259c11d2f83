// COCO instances: one JSON file with images, annotations (polygons, box, mask area) and categories.
#include "dataset/coco_rle.h"
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/keypoints_exchange.h"
#include "dataset/label_images_export.h"
#include "dataset/polygon_clip.h"

#include "core/file_io.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <map>
#include <memory>

#include <opencv2/imgproc.hpp>

namespace markora {

namespace {

using namespace detail;

/// One image's part of the file, made on a worker; ids are given in file order afterwards.
struct CocoFile
{
    std::string image; ///< `"file_name":…,"height":…,"width":…`
    std::vector<std::pair<QString, std::string>> annotations; ///< label, `"segmentation":…` to the end
};

// dump() adds the quotes and the escapes, so a label or file name holding a quote or backslash
// cannot break the hand-built JSON around it.
std::string json_text(const QString& text)
{
    return Json(text.toStdString()).dump();
}

/// `iscrowd` and, when the shape has them, its `attributes`, from the object's first shape.
std::string kept_members(const ExportObject& object)
{
    const Json& members = object.shapes.front()->other_data;
    const auto crowd = members.find("iscrowd");
    std::string out = ",\"iscrowd\":";
    // A missing value, or one that is not an integer (true, "1"), is written as 0.
    out += crowd != members.end() && crowd->is_number_integer() ? crowd->dump() : std::string("0");
    if (const auto attributes = members.find("attributes"); attributes != members.end())
        out += ",\"attributes\":" + attributes->dump();
    return out;
}

// The outline form of an annotation, from "segmentation" on; CocoSplit::add() puts the ids before
// it. Each polygon becomes one flat list x1,y1,x2,y2 and so on. An object without polygons, made
// of keypoints alone, gets an empty segmentation list.
std::string annotation_body(const ExportObject& object, double area)
{
    std::string out = "\"segmentation\":[";
    for (std::size_t p = 0; p < object.polygons.size(); ++p) {
        out += p ? ",[" : "[";
        const QVector<QPointF>& polygon = object.polygons[p];
        for (int k = 0; k < polygon.size(); ++k) {
            if (k)
                out += ',';
            out += number_text(polygon[k].x());
            out += ',';
            out += number_text(polygon[k].y());
        }
        out += ']';
    }
    out += "],\"area\":" + number_text(area);
    out += ",\"bbox\":[" + number_text(object.box.x()) + ',' + number_text(object.box.y()) + ','
        + number_text(object.box.width()) + ',' + number_text(object.box.height()) + "]" + kept_members(object);
    return out;
}

/// A mask object as COCO's compressed run-length form over the whole image, with its pixel count
/// as the area and its pixel bounds as the box.
std::string rle_body(const ExportObject& object, const ExportItem& item, const ExchangeOptions& options)
{
    // An empty mask gives an empty string, which export_coco() takes as nothing to write.
    const ObjectMask pixels = object_mask(object, item.height, item.width, options);
    if (pixels.mask.empty())
        return {};
    // The mask covers just its roi, but the run lengths have to span the whole image, so it is
    // pasted onto a zeroed canvas of the image's size before encoding.
    cv::Mat whole = cv::Mat::zeros(item.height, item.width, CV_8UC1);
    pixels.mask.copyTo(whole(pixels.roi));
    // boundingRect() answers in the mask's own coordinates; adding the roi's corner moves the box
    // into the image. A box at (2, 3) in a roi at (100, 50) ends up at (102, 53).
    const cv::Rect box = cv::boundingRect(pixels.mask) + pixels.roi.tl();
    return "\"segmentation\":{\"size\":[" + std::to_string(item.height) + ',' + std::to_string(item.width)
        + "],\"counts\":" + Json(rle_counts_to_string(rle_encode(whole))).dump()
        + "},\"area\":" + std::to_string(cv::countNonZero(pixels.mask)) + ",\"bbox\":[" + std::to_string(box.x) + ','
        + std::to_string(box.y) + ',' + std::to_string(box.width) + ',' + std::to_string(box.height) + "]"
        + kept_members(object);
}

/// COCO's area of a polygon segmentation: the polygons' own areas, not a count of pixels.
double segmentation_area(const ExportObject& object)
{
    // Polygon areas are added one by one, so where two polygons overlap the shared part counts
    // twice.
    double area = 0;
    for (const QVector<QPointF>& polygon : object.polygons)
        area += polygon_area(polygon);
    return area;
}

// Turns a failed write into an exception with the path and the device's own reason, so the callers
// below need no checks between their writes.
void write_or_throw(QFileDevice& device, const QByteArray& bytes)
{
    if (!write_all(device, bytes))
        throw std::runtime_error(
            "Cannot write " + path_text(device.fileName()) + ": " + device.errorString().toStdString());
}

// The id is the name's position plus 1. An empty name is skipped but keeps its number, so later
// ids do not shift: "cat", "", "dog" give ids 1 and 3. These ids have to agree with what
// classes.value() returns for the same labels in CocoSplit::add().
std::string categories_text(const ClassMap& classes)
{
    std::string categories;
    const QStringList names = classes.names();
    for (int c = 0; c < names.size(); ++c) {
        if (names[c].isEmpty())
            continue;
        categories += categories.empty() ? "\n" : ",\n";
        categories += "{\"id\":" + std::to_string(c + 1) + ",\"name\":" + json_text(names[c])
            + ",\"supercategory\":\"\"" + coco_category_keypoints(names[c]) + "}";
    }
    return categories;
}

/// One annotation file in the making: its image entries, and its annotations in a temporary
/// file beside the output (a large export does not hold them all in memory).
class CocoSplit
{
public:
    // QTemporaryFile replaces the XXXXXX with a unique part, so the train and val splits can each
    // hold one in the same folder. It deletes the file when the split is destroyed, also after an
    // exception.
    explicit CocoSplit(const QDir& root)
        : _annotations(root.filePath(QStringLiteral(".annotations-XXXXXX")))
    {
        if (!_annotations.open())
            throw std::runtime_error(
                "Cannot write in " + path_text(root.path()) + ": " + _annotations.errorString().toStdString());
    }

    /// The next image, in file order; ids count from 1 in each file.
    void add(const CocoFile& result, ClassMap& classes)
    {
        // The image id is raised first because the annotations below refer to it. Category numbers
        // are asked for here as well, not on the workers, so they do not depend on which worker
        // finishes first.
        ++_image_id;
        _images += _images.empty() ? "\n" : ",\n";
        _images += "{\"id\":" + std::to_string(_image_id) + ',' + result.image + '}';
        std::string text;
        for (const auto& [label, body] : result.annotations) {
            // The separator depends on the count before it is raised on the next line: the file's
            // first annotation gets a bare newline, later ones a comma, also across images that
            // have no annotations.
            text += _annotation_id ? ",\n" : "\n";
            text += "{\"id\":" + std::to_string(++_annotation_id) + ",\"image_id\":" + std::to_string(_image_id)
                + ",\"category_id\":" + std::to_string(classes.value(label)) + ',' + body + '}';
        }
        write_or_throw(_annotations, QByteArray::fromStdString(text));
    }

    // Joins the parts in file order: images from memory, annotations from the temporary file, then
    // the categories. The categories are passed in because the class map is complete only after
    // the last image has been added.
    void save(const QDir& root, const QString& path, const std::string& categories)
    {
        require_inside(root, path);
        // QSaveFile writes beside the target and replaces it on commit, so an exception halfway
        // leaves an earlier file at this path untouched.
        QSaveFile target(path);
        if (!target.open(QIODevice::WriteOnly))
            throw std::runtime_error("Cannot write " + path_text(path) + ": " + target.errorString().toStdString());
        write_or_throw(target,
            QByteArray::fromStdString(
                "{\"info\":{\"description\":\"Exported from Markora label files\",\"version\":\"1.0\"},\n"
                "\"licenses\":[],\n\"images\":["
                + _images + "\n],\n\"annotations\":["));
        // After the writes the position is at the end, so without the rewind nothing would be
        // copied. The copy goes in pieces of at most 1 MiB to keep the annotations out of memory.
        _annotations.seek(0);
        while (!_annotations.atEnd())
            write_or_throw(target, _annotations.read(1 << 20));
        write_or_throw(target, QByteArray::fromStdString("\n],\n\"categories\":[" + categories + "\n]}\n"));
        if (QString why; !commit_atomically(target, why))
            throw std::runtime_error("Cannot write " + path_text(path) + ": " + why.toStdString());
    }

private:
    QTemporaryFile _annotations;
    // The image objects, already joined by commas; unlike the annotations they stay in memory
    // until save().
    std::string _images;
    // The last id given; 0 also tells add() that no annotation has been written yet.
    long long _annotation_id = 0;
    int _image_id = 0;
};

} // namespace

// Works in two steps per label file. The first callback loads the file, builds its annotation
// bodies and stores them in results[i]; the second takes them in file order, gives out the ids and
// appends them to the train or val split. The JSON files are put together after the run.
ExchangeReport export_coco(const QStringList& files, const QString& out, const ExchangeOptions& options)
{
    const QDir root = make_dir(out);
    const QDir images = make_image_dir(root.filePath(QStringLiteral("images")));
    FormatRules rules;
    rules.mask_pixels = true;
    rules.keypoints = true;
    const bool split = options.val_fraction > 0;
    std::map<QString, std::unique_ptr<CocoSplit>> splits;
    // The splits exist before the run, so splits.at() finds them, and a val file is written even
    // when no image falls into that split.
    for (const QString& name : split ? QStringList {"train", "val"} : QStringList {"train"})
        splits[name] = std::make_unique<CocoSplit>(root);

    // One slot per label file, sized before the run: workers fill different elements, and the
    // vector does not move while they do.
    std::vector<CocoFile> results(sorted_label_files(files).size());
    ClassMap classes(options.labels);

    ExchangeReport report = run_export(
        QStringLiteral("coco export"), files, options,
        [&](std::size_t i, const PlannedFile& plan, ExchangeReport& file_report) {
            const ExportItem item = load_export_item(plan.file, plan.stem);
            std::vector<ExportObject> objects = export_objects(item, options, rules, file_report);
            attach_keypoints(item, options, objects, file_report);
            CocoFile& result = results[i];
            result.image = "\"file_name\":" + json_text(place_image(item, root, images, file_report))
                + ",\"height\":" + std::to_string(item.height) + ",\"width\":" + std::to_string(item.width);
            for (ExportObject& object : objects) {
                // A mask object goes out as run lengths and skips the clipping below, as
                // object_mask() is already given the image's size. When the mask turns out empty
                // there is no annotation to carry its keypoints, so those are reported as dropped.
                if (object.pixels) {
                    // Keypoints of the mask's group go with its run lengths, as with an outline.
                    if (std::string body = rle_body(object, item, options); !body.empty())
                        result.annotations.emplace_back(
                            object.label, std::move(body) + coco_annotation_keypoints(object));
                    else if (object.keypoints)
                        file_report.add(ExchangeReport::Reason::Dropped, object.keypoints->shape_type,
                            QStringLiteral("its group's mask has no pixels"), plan.file);
                    continue;
                }
                // An object of keypoints alone has no outline to clip; its box is theirs.
                const bool outlined = !object.polygons.empty();
                // Clipping has to come first, since the area and the body below are taken from the
                // object's polygons and box.
                if (outlined && !clip_object_to_image(object, item.width, item.height, file_report, plan.file))
                    continue;
                // Keypoints alone have no outline to measure, so the box stands in: 40 by 50 gives
                // an area of 2000.
                const double area = outlined ? segmentation_area(object) : object.box.width() * object.box.height();
                result.annotations.emplace_back(
                    object.label, annotation_body(object, area) + coco_annotation_keypoints(object));
            }
        },
        [&](std::size_t i, const PlannedFile& plan) {
            // Moved out of its slot so that the texts are freed when this callback returns, not at
            // the end of the export.
            const CocoFile result = std::move(results[i]);
            splits.at(split_of(plan.stem, options.val_fraction))->add(result, classes);
            return static_cast<int>(result.annotations.size());
        });

    // A cancelled run writes no annotation file, which would list just part of the images; the
    // report is saved either way.
    if (!report.cancelled()) {
        const std::string categories = categories_text(classes);
        for (const auto& entry : splits) {
            // With a split the files are annotations-train.json and annotations-val.json, without
            // one annotations.json; the shard's suffix goes before ".json".
            const QString suffix = (split ? QLatin1Char('-') + entry.first : QString()) + shard_suffix(options);
            const QString target_path = root.filePath(QStringLiteral("annotations%1.json").arg(suffix));
            CocoSplit& part = *entry.second;
            write_dataset_file(report, target_path, [&] { part.save(root, target_path, categories); });
        }
    }
    save_report(report, root, QStringLiteral("export-report%1.txt").arg(shard_suffix(options)));
    return report;
}

} // namespace markora
