// Pascal VOC: boxes in Annotations/*.xml, class and object masks as palette PNGs, the image list.
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/label_image.h"
#include "dataset/label_images_export.h"

#include <QXmlStreamWriter>

#include <opencv2/imgproc.hpp>

#include <map>

namespace markora {

namespace {

using namespace detail;

// Palette PNGs hold values up to 254 (255 marks pixels to ignore).
constexpr int MAX_PALETTE_VALUE = 254;

// What a worker leaves for the gathering step. The class mask is made there, because class numbers
// are given out in file order.
struct VocFile
{
    QString stem;
    cv::Mat objects; ///< CV_32SC1: 0, or the number (from 1) of the object drawn last over the pixel
    QStringList labels; ///< of objects 1, 2, …
};

/// An object touching the image border may go on beyond it: VOC calls it truncated.
bool touches_border(const cv::Rect& box, const ExportItem& item)
{
    // The far edges are exclusive: in an image 100 pixels wide, a box with x 90 and width 10
    // covers the last column and counts as touching, one with width 9 does not.
    return box.x <= 0 || box.y <= 0 || box.x + box.width >= item.width || box.y + box.height >= item.height;
}

struct VocBox
{
    QString label;
    cv::Rect box;
    // Borrowed from the loaded label data, so a VocBox must not outlive the item and objects it
    // was made from.
    const ShapeRecord* shape; ///< the object's first shape, whose members VOC has a place for
};

/// A member of the shape as VOC's text, or `fallback` when the shape has none.
QString member_text(const ShapeRecord& shape, const char* key, const QString& fallback)
{
    const auto it = shape.other_data.find(key);
    // An explicit null counts as missing. Strings are written without JSON quotes and other values
    // as their JSON text, so 1 gives "1" and true gives "true".
    if (it == shape.other_data.end() || it->is_null())
        return fallback;
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

QByteArray annotation_xml(const QString& image_name, const ExportItem& item, const std::vector<VocBox>& boxes)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartElement(QStringLiteral("annotation"));
    xml.writeTextElement(QStringLiteral("folder"), QStringLiteral("JPEGImages"));
    xml.writeTextElement(QStringLiteral("filename"), image_name);
    xml.writeStartElement(QStringLiteral("size"));
    xml.writeTextElement(QStringLiteral("width"), QString::number(item.width));
    xml.writeTextElement(QStringLiteral("height"), QString::number(item.height));
    xml.writeTextElement(QStringLiteral("depth"), QStringLiteral("3"));
    xml.writeEndElement();
    // Fixed at 1, since export_voc() makes masks for the same files it writes annotations for.
    xml.writeTextElement(QStringLiteral("segmented"), QStringLiteral("1"));
    for (const auto& [label, box, shape] : boxes) {
        xml.writeStartElement(QStringLiteral("object"));
        xml.writeTextElement(QStringLiteral("name"), label);
        xml.writeTextElement(QStringLiteral("pose"), member_text(*shape, "pose", QStringLiteral("Unspecified")));
        // Touching the border overrides the shape's own value, even a "0"; away from the border
        // that value is written as it stands.
        const QString truncated = member_text(*shape, "truncated", QStringLiteral("0"));
        xml.writeTextElement(QStringLiteral("truncated"), touches_border(box, item) ? QStringLiteral("1") : truncated);
        xml.writeTextElement(QStringLiteral("difficult"), member_text(*shape, "difficult", QStringLiteral("0")));
        // Unlike the members above, this one has no default: the element is left out when the
        // shape does not say.
        if (const QString occluded = member_text(*shape, "occluded", {}); !occluded.isEmpty())
            xml.writeTextElement(QStringLiteral("occluded"), occluded);
        // VOC counts pixels from 1 and includes the last one.
        xml.writeStartElement(QStringLiteral("bndbox"));
        xml.writeTextElement(QStringLiteral("xmin"), QString::number(box.x + 1));
        xml.writeTextElement(QStringLiteral("ymin"), QString::number(box.y + 1));
        // No 1 is added here, as the count from 1 and the included last pixel cancel out. A box
        // with x 10 and width 5 covers columns 10 to 14 counted from 0, which gives xmin 11 and
        // xmax 15.
        xml.writeTextElement(QStringLiteral("xmax"), QString::number(box.x + box.width));
        xml.writeTextElement(QStringLiteral("ymax"), QString::number(box.y + box.height));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

void save_label_image(const QDir& root, const QString& path, const cv::Mat& values)
{
    // lblsave() gets the bare path and knows nothing of the root, so the check has to come before
    // it.
    require_inside(root, path);
    lblsave(path, values);
}

} // namespace

// The first callback draws a file's objects into a mask of object numbers and writes its image,
// XML and object mask. The second turns object numbers into class values, writes the class mask
// and adds the stem to its split's list. The image lists and labels.txt follow after the run, when
// the splits and classes are complete.
ExchangeReport export_voc(const QStringList& files, const QString& out, const ExchangeOptions& options)
{
    // Each shard has a class map of its own, so the same label gets the same mask value in all of
    // them only when the labels are fixed beforehand.
    require_fixed_labels_for_shards(options);
    const QDir root = make_dir(out);
    const QDir images = make_image_dir(root.filePath(QStringLiteral("JPEGImages")));
    const QDir annotations = make_dir(root.filePath(QStringLiteral("Annotations")));
    const QDir class_masks = make_dir(root.filePath(QStringLiteral("SegmentationClass")));
    const QDir object_masks = make_dir(root.filePath(QStringLiteral("SegmentationObject")));
    const QDir main_sets = make_dir(root.filePath(QStringLiteral("ImageSets/Main")));
    const QDir segmentation_sets = make_dir(root.filePath(QStringLiteral("ImageSets/Segmentation")));
    const ImageFiles image_files = options.voc_keep_images ? ImageFiles::AsTheyAre : ImageFiles::Jpeg;
    FormatRules rules;
    rules.rasterised = true;
    rules.mask_pixels = true;

    std::vector<VocFile> results(sorted_label_files(files).size());
    ClassMap classes(options.labels);
    std::map<QString, QByteArray> stems; // split -> its image list
    // operator[] creates the empty list, so the split's files are written even when no image falls
    // into it.
    stems[QStringLiteral("train")];
    if (options.val_fraction > 0)
        stems[QStringLiteral("val")];

    ExchangeReport report = run_export(
        QStringLiteral("voc export"), files, options,
        [&](std::size_t i, const PlannedFile& plan, ExchangeReport& file_report) {
            const ExportItem item = load_export_item(plan.file, plan.stem);
            const std::vector<ExportObject> objects = export_objects(item, options, rules, file_report);
            VocFile& result = results[i];
            result.stem = plan.stem;
            result.objects = cv::Mat::zeros(item.height, item.width, CV_32SC1);
            std::vector<VocBox> boxes;
            for (const ExportObject& object : objects) {
                const ObjectMask mask = object_mask(object, item.height, item.width, options);
                if (mask.mask.empty()) {
                    // Several shapes can make up one object, and they are all lost with it, so
                    // each is reported under its own type.
                    for (const ShapeRecord* shape : object.shapes)
                        file_report.add(ExchangeReport::Reason::Dropped, shape->shape_type,
                            QStringLiteral("no area inside the image"), plan.file);
                    continue;
                }
                // The box is taken from the drawn pixels and not from the object's own outline, so
                // that the XML and the masks agree. It starts in the mask's coordinates and is
                // shifted by the roi's corner into the image.
                cv::Rect box = cv::boundingRect(mask.mask);
                box.x += mask.roi.x;
                box.y += mask.roi.y;
                boxes.push_back({object.label, box, object.shapes.front()});
                result.labels.append(object.label);
                // boxes.size() after the push is this object's number, counted from 1. Boxes and
                // labels grow together, so number k belongs to labels[k - 1]; an object skipped
                // above uses up no number. Where objects overlap, the later one replaces the
                // earlier.
                result.objects(mask.roi).setTo(static_cast<int>(boxes.size()), mask.mask);
            }
            // 254 objects still fit, 255 do not. The check stands before the writes, so a file
            // with too many leaves no image, XML or mask behind.
            if (boxes.size() > MAX_PALETTE_VALUE)
                throw std::runtime_error("more than 254 objects do not fit a palette PNG");
            const QString image_name = place_image(item, root, images, file_report, image_files);
            if (options.voc_keep_images && !image_name.endsWith(QLatin1String(".jpg")))
                file_report.add(ExchangeReport::Reason::Converted, QStringLiteral("image"),
                    QStringLiteral("kept in its own format (--voc-images keep)"), plan.file);
            write_file(root, annotations.filePath(plan.stem + QStringLiteral(".xml")),
                annotation_xml(image_name, item, boxes));
            save_label_image(root, object_masks.filePath(plan.stem + QStringLiteral(".png")), result.objects);
        },
        [&](std::size_t i, const PlannedFile&) {
            VocFile result = std::move(results[i]);
            // Maps object numbers to class values, with index 0 left at 0 for the background.
            // Labels dog, cat, dog with dog = 2 and cat = 1 give 0, 2, 1, 2.
            std::vector<int> value_of(result.labels.size() + 1, 0);
            for (int k = 0; k < result.labels.size(); ++k)
                value_of[k + 1] = classes.value(result.labels[k]);
            cv::Mat cls(result.objects.size(), CV_32SC1);
            // The pixels hold 0 up to the number of labels, which is exactly the range of
            // value_of, so the lookup needs no bounds check.
            for (int row = 0; row < cls.rows; ++row) {
                const int* from = result.objects.ptr<int>(row);
                int* to = cls.ptr<int>(row);
                for (int col = 0; col < cls.cols; ++col)
                    to[col] = value_of[from[col]];
            }
            save_label_image(root, class_masks.filePath(result.stem + QStringLiteral(".png")), cls);
            stems[split_of(result.stem, options.val_fraction)] += result.stem.toUtf8() + '\n';
            return static_cast<int>(result.labels.size());
        });

    // A cancelled run leaves out the image lists and labels.txt, which would describe just part of
    // the dataset.
    if (!report.cancelled()) {
        for (const auto& entry : stems) {
            const QByteArray& list = entry.second;
            const QString name = entry.first + shard_suffix(options) + QStringLiteral(".txt");
            // Both sets get the same list, because each exported image has boxes as well as masks.
            for (const QDir& sets : {main_sets, segmentation_sets})
                write_dataset_file(report, sets.filePath(name), [&] { write_file(root, sets.filePath(name), list); });
        }
        // The background line stands for mask value 0, so the class with value 1 is on the second
        // line. An empty name still takes a line, which keeps the classes after it in their
        // places.
        QByteArray names = "_background_\n";
        for (const QString& name : classes.names())
            names += name.toUtf8() + '\n';
        const QString labels = root.filePath(QStringLiteral("labels.txt"));
        write_dataset_file(report, labels, [&] { write_file(root, labels, names); });
    }
    save_report(report, root, QStringLiteral("export-report%1.txt").arg(shard_suffix(options)));
    return report;
}

} // namespace markora
