// A COCO instances file turned back into label files, one per image.
#include "dataset/coco_rle.h"
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/import_common.h"
#include "dataset/keypoints_exchange.h"
#include "dataset/label_images_export.h"

#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <limits>

namespace markora {

namespace {

using namespace detail;
using Reason = ExchangeReport::Reason;

/// The import of one COCO file: where its images are, its categories, and the report.
struct CocoImport
{
    QDir out;
    // The folder that each file_name is resolved against.
    QString images;
    // Keyed by the COCO id, which may be any integer and need not run without gaps.
    std::map<long long, QString> categories;
    ExchangeReport report {QStringLiteral("coco import")};
};

/// The shapes one annotation gives, with what was not carried over as it was in the report.
class AnnotationReader
{
public:
    // Keeps references to everything but the size, so a reader must not outlive its arguments.
    // `groups` is the caller's counter for the whole image, which keeps group numbers distinct
    // between annotations.
    AnnotationReader(const Json& annotation, const QString& label, QSize size, const QString& file,
        ExchangeReport& report, int& groups)
        : _annotation(annotation)
        , _label(label)
        , _size(size)
        , _file(file)
        , _report(report)
        , _groups(groups)
    {
    }

    // Picks the source by the JSON type of segmentation: an object is a run-length mask, an array
    // a list of polygons. The bbox is the last resort, and the kept members are then copied to
    // each shape that came out.
    std::vector<ImportShape> shapes()
    {
        const auto segmentation = _annotation.find("segmentation");
        std::vector<ImportShape> shapes;
        if (segmentation != _annotation.end() && segmentation->is_object())
            shapes = traced(*segmentation);
        else if (segmentation != _annotation.end() && segmentation->is_array())
            shapes = polygons(*segmentation);
        // Also reached when a segmentation was there but gave nothing, such as a mask that failed
        // to decode or polygons that were all dropped.
        if (shapes.empty())
            shapes = box_only();
        const Json members = kept_members();
        for (ImportShape& shape : shapes)
            for (auto it = members.begin(); it != members.end(); ++it)
                shape.members[it.key()] = it.value();
        return shapes;
    }

private:
    // Takes a new number only for two or more polygons, so that the pieces stay together as one
    // object. A lone polygon gets no group and leaves the counter alone.
    std::optional<int> group_for(std::size_t polygons)
    {
        return polygons > 1 ? std::optional<int>(++_groups) : std::nullopt;
    }

    std::vector<ImportShape> polygons(const Json& segmentation)
    {
        std::vector<QVector<QPointF>> outlines;
        for (const Json& flat : segmentation) {
            // An empty list holds nothing that could be lost, so it is skipped without a report
            // entry.
            if (flat.is_array() && flat.empty())
                continue;
            // The numbers are x, y pairs: 6 of them make the smallest polygon of 3 points, while 4
            // are too few and 7 leave an x without its y.
            if (!flat.is_array() || flat.size() < 6 || flat.size() % 2) {
                _report.add(Reason::Dropped, QStringLiteral("polygon"),
                    QStringLiteral("fewer than 3 points or an odd count of numbers"), _file);
                continue;
            }
            QVector<QPointF> points;
            for (std::size_t k = 0; k < flat.size(); k += 2)
                points.append(QPointF(number(flat[k]), number(flat[k + 1])));
            outlines.push_back(std::move(points));
        }
        // Only a lone polygon can be an exported rectangle; groups hold polygons.
        const std::optional<int> group = group_for(outlines.size());
        std::vector<ImportShape> shapes;
        for (QVector<QPointF>& points : outlines)
            shapes.push_back(group ? ImportShape {_label, std::move(points), QStringLiteral("polygon"), group}
                                   : polygon_or_box(_label, points, 0.0));
        return shapes;
    }

    /// A run-length mask as a mask shape of its pixels, its box their bounds.
    std::vector<ImportShape> traced(const Json& rle)
    {
        cv::Mat mask;
        try {
            // A decoding error is caught here and not left to import_image, so the annotation can
            // still come in by its bbox.
            mask = decoded(rle);
        } catch (const std::exception& e) {
            _report.add(Reason::Dropped, QStringLiteral("mask"), QString::fromStdString(e.what()), _file);
            return {};
        }
        const cv::Rect box = cv::boundingRect(mask);
        if (box.empty()) {
            _report.add(
                Reason::Dropped, QStringLiteral("mask"), QStringLiteral("a run-length mask without pixels"), _file);
            return {};
        }
        // The second corner lies just past the last pixel: columns 10 to 19 give x 10 and width
        // 10, so the corners are at 10 and 20.
        ImportShape shape {_label, {QPointF(box.x, box.y), QPointF(box.x + box.width, box.y + box.height)},
            QStringLiteral("mask"), std::nullopt};
        // Only the part inside the box is stored, together with its place in the image.
        shape.mask = PixelMask::fromMat(mask(box), QPoint(box.x, box.y));
        return {shape};
    }

    // Checks the whole structure before decoding and throws on anything unexpected; traced turns
    // that into a report entry.
    cv::Mat decoded(const Json& rle) const
    {
        const auto size = rle.find("size");
        const auto counts = rle.find("counts");
        if (size == rle.end() || !size->is_array() || size->size() != 2 || counts == rle.end())
            throw std::runtime_error("a run-length mask without size or counts");
        // COCO states the height first: [480, 640] is an image 640 wide and 480 high.
        const int height = side((*size)[0]), width = side((*size)[1]);
        // The size compared with is that of the image file. Runs are counted along the mask's own
        // columns, so with another size they would land on the wrong pixels.
        if (QSize(width, height) != _size)
            throw std::runtime_error("a run-length mask of another size than its image");
        std::vector<std::uint32_t> runs;
        // COCO has two forms of the counts: a compressed text and a plain list of numbers.
        if (counts->is_string()) {
            runs = rle_counts_from_string(counts->get<std::string>());
        } else if (counts->is_array()) {
            for (const Json& run : *counts) {
                // Read as 64 bits first, because a direct conversion to 32 bits would wrap:
                // 4294967296 would turn into 0. Negative numbers and fractions are refused as
                // well.
                if (!run.is_number_unsigned() || run.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
                    throw std::runtime_error("a run-length count that is no whole number of pixels");
                runs.push_back(run.get<std::uint32_t>());
            }
        } else {
            throw std::runtime_error("run-length counts that are neither a list nor a text");
        }
        return rle_decode(runs, height, width);
    }

    // Accepts only a non-negative JSON integer that fits an int; -1, 12.5 and 640.0 all throw.
    // Zero passes here, and decoded then compares the result with the image size.
    static int side(const Json& value)
    {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max()))
            throw std::runtime_error("a run-length mask size that is no whole number of pixels");
        return value.get<int>();
    }

    // A bbox is x, y, width, height: [10, 20, 30, 40] becomes a rectangle with corners (10, 20)
    // and (40, 60). Without a usable bbox the annotation gives no shape, and the report says so.
    std::vector<ImportShape> box_only()
    {
        const auto box = _annotation.find("bbox");
        if (box == _annotation.end() || !box->is_array() || box->size() != 4) {
            _report.add(
                Reason::Dropped, QStringLiteral("annotation"), QStringLiteral("neither outlines nor a bbox"), _file);
            return {};
        }
        const QRectF rect(number((*box)[0]), number((*box)[1]), number((*box)[2]), number((*box)[3]));
        _report.add(
            Reason::BoxOnly, QStringLiteral("annotation"), QStringLiteral("no outline to read: its bbox"), _file);
        return {{_label, {rect.topLeft(), rect.bottomRight()}, QStringLiteral("rectangle"), std::nullopt}};
    }

    /// COCO members that label files keep as further members of the shape.
    Json kept_members()
    {
        Json members = Json::object();
        if (const auto it = _annotation.find("attributes"); it != _annotation.end())
            members["attributes"] = *it;
        // Zero is the ordinary case and is left out, so only a value other than 0 is carried over
        // to the shape.
        if (const auto it = _annotation.find("iscrowd"); it != _annotation.end() && *it != Json(0))
            members["iscrowd"] = *it;
        for (auto it = members.begin(); it != members.end(); ++it)
            _report.add(Reason::Kept, QStringLiteral("annotation"),
                QStringLiteral("%1 as a member of the shape").arg(QString::fromStdString(it.key())), _file);
        return members;
    }

    const Json& _annotation;
    const QString& _label;
    const QSize _size;
    const QString& _file;
    ExchangeReport& _report;
    int& _groups;
};

/// A side of an image in whole pixels, as `int` holds it; anything else is refused, not converted.
int image_side(const Json& value, const char* name)
{
    // A side missing from the COCO file arrives as JSON null and is refused here too, so an entry
    // that states only one side throws.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() >= 1
        && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max()))
        return value.get<int>();
    throw std::runtime_error(std::string("the image ") + name + " " + value.dump() + " is no whole number of pixels");
}

// Parse errors are thrown again with the path in front, since the parser's own message does not
// name the file.
Json read_json(const QString& path)
{
    const QByteArray bytes = read_file(path);
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        throw std::runtime_error(path_text(path) + ": " + e.what());
    }
}

// Writes the label file of one image. What throws outside the annotation loop gives up this image,
// and import_coco reports it as failed; what throws for a single annotation drops only that one.
void import_image(CocoImport& run, const Json& image, const std::vector<const Json*>& annotations,
    std::map<QString, QString>& taken, const QString& name, const ImportOptions& options)
{
    // The name comes from the COCO file and forms both the image path and the output path, so it
    // is checked before either is built.
    require_inside_dataset(name);
    const QString image_file = QDir(run.images).filePath(name);
    // Stays empty if the entry gives neither side; a size that is not stated is no reason to
    // refuse the image.
    std::optional<QSize> stated;
    if (image.contains("width") || image.contains("height"))
        stated = QSize(
            image_side(image.value("width", Json()), "width"), image_side(image.value("height", Json()), "height"));
    // Only the stem goes into the label file's name, so different images can lead to the same one.
    // `taken` lasts for the whole import to let them be compared.
    const QString out_file = run.out.filePath(stem_path(name) + LabelFile::suffix);
    refuse_taken(taken, out_file, name);
    if (!QFileInfo(image_file).isFile())
        throw std::runtime_error("image not found: " + path_text(image_file));
    // The size read from the image file is the one used for the masks and the label file; a
    // different stated size only adds a report entry.
    const QSize size = upright_size(image_file);
    if (stated) {
        if (*stated != size)
            run.report.add(Reason::Converted, QStringLiteral("image"),
                QStringLiteral("its size as the image file has it, not as the COCO file states it"), name);
    }
    std::vector<ImportShape> shapes;
    // Starts again for each image, as group numbers need to be distinct only within one label
    // file.
    int groups = 0;
    for (const Json* annotation : annotations) {
        // A category_id that is missing, not an integer or not in the list ends up as the same end
        // iterator and is dropped below.
        const auto category = annotation->contains("category_id") && (*annotation)["category_id"].is_number_integer()
            ? run.categories.find((*annotation)["category_id"].get<long long>())
            : run.categories.end();
        if (category == run.categories.end()) {
            run.report.add(Reason::Dropped, QStringLiteral("annotation"), QStringLiteral("unknown category"), name);
            continue;
        }
        try {
            std::vector<ImportShape> made;
            // An annotation that holds only keypoints skips the reader, which would otherwise fall
            // back to its bbox and add a shape and a report entry for it.
            if (!coco_keypoints_only(*annotation))
                made = AnnotationReader(*annotation, category->second, size, name, run.report, groups).shapes();
            read_coco_keypoints(*annotation, category->second, made, groups, run.report, name);
            // Appended only after both readers are through, so an annotation that throws halfway
            // leaves none of its shapes behind.
            for (ImportShape& shape : made)
                shapes.push_back(std::move(shape));
        } catch (const std::exception& e) {
            run.report.add(Reason::Dropped, QStringLiteral("annotation"), QString::fromStdString(e.what()), name);
        }
    }
    write_label_file(run.out, out_file, image_file, size, shapes, options);
    run.report.written(static_cast<int>(shapes.size()));
}

} // namespace

// Reads the whole COCO file, indexes categories by id and annotations by image, then imports the
// images one at a time in the order of the list. Errors in the file's basic structure throw;
// errors of a single image go into the report and the next image follows.
ExchangeReport import_coco(const QString& given_annotations, const QString& given_out, const ImportOptions& options)
{
    // Made absolute once here, so that every path below is what the user meant (also ".").
    const QString annotations = absolute(given_annotations), out = absolute(given_out);
    const Json coco = read_json(annotations);
    for (const char* key : {"images", "annotations", "categories"})
        if (!coco.is_object() || !coco.contains(key) || !coco[key].is_array())
            throw std::runtime_error(path_text(annotations) + ": no \"" + key + "\" list, so it is no COCO file");
    const QDir source_dir = QFileInfo(annotations).dir();
    CocoImport run;
    // Without a folder in the options, an images folder beside the annotations file is used if
    // there is one, otherwise the folder of that file itself.
    run.images = absolute(options.images);
    if (run.images.isEmpty())
        run.images = QFileInfo(source_dir.filePath(QStringLiteral("images"))).isDir()
            ? source_dir.filePath(QStringLiteral("images"))
            : source_dir.path();
    run.out = make_dir(out);

    // Entries without an integer id or a name are passed over, and annotations that refer to them
    // are later reported as of unknown category. If an id occurs twice, the later name stays.
    for (const Json& category : coco["categories"])
        if (category.is_object() && category.contains("id") && category["id"].is_number_integer()
            && category.contains("name"))
            run.categories[category["id"].get<long long>()] = text_of(category["name"]);
    // Saves a search through all annotations for each image. The pointers lead into `coco`, which
    // is constant and lives until the function returns.
    std::map<long long, std::vector<const Json*>> by_image;
    for (const Json& annotation : coco["annotations"])
        if (annotation.is_object() && annotation.contains("image_id") && annotation["image_id"].is_number_integer())
            by_image[annotation["image_id"].get<long long>()].push_back(&annotation);

    std::map<QString, QString> taken;
    for (const Json& image : coco["images"]) {
        const QString name = image.is_object() && image.contains("file_name") ? text_of(image["file_name"]) : QString();
        try {
            if (name.isEmpty() || !image.contains("id") || !image["id"].is_number_integer())
                throw std::runtime_error("an image entry without file_name or id");
            // An id without annotations gets an empty list from the map, so its image still
            // receives a label file.
            import_image(run, image, by_image[image["id"].get<long long>()], taken, name, options);
        } catch (const std::exception& e) {
            run.report.failed(name, QString::fromStdString(e.what()));
        }
    }
    return run.report;
}

} // namespace markora
