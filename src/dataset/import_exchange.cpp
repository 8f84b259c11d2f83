// COCO, VOC and YOLO datasets turned back into label files, written as the window writes them.
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/label_images_export.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QXmlStreamReader>

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <map>

namespace markora {

namespace {

using Reason = ExchangeReport::Reason;

// One shape on its way into a label file. A rectangle holds two points, its top left and bottom
// right corners; a polygon holds its whole outline. group_id is set just for shapes that belong
// together, and is written as null otherwise.
struct ImportShape
{
    QString label;
    QVector<QPointF> points;
    QString shape_type;
    std::optional<int> group_id;
};

/// A rectangle written as its four corners (top left, top right, bottom right, bottom left) comes
/// back as a rectangle; `tolerance` covers the precision of the format.
std::optional<QVector<QPointF>> box_corners(const QVector<QPointF>& p, double tolerance)
{
    if (p.size() != 4)
        return std::nullopt;
    const auto same = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
    // The first four tests want level top and bottom edges and upright sides. The last two fix the
    // order: (50,30), (10,30), (10,10), (50,10) passes the edge tests but fails 50 < 10, so it
    // stays a polygon.
    if (same(p[0].y(), p[1].y()) && same(p[1].x(), p[2].x()) && same(p[2].y(), p[3].y()) && same(p[3].x(), p[0].x())
        && p[0].x() < p[1].x() && p[1].y() < p[2].y())
        return QVector<QPointF>{p[0], p[2]};
    return std::nullopt;
}

ImportShape polygon_or_box(const QString& label, const QVector<QPointF>& points, double tolerance)
{
    if (const auto corners = box_corners(points, tolerance))
        return {label, *corners, QStringLiteral("rectangle"), std::nullopt};
    return {label, points, QStringLiteral("polygon"), std::nullopt};
}

/// Size of the image file as the window shows it (turned upright by its orientation).
QSize upright_size(const QString& path)
{
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid())
        throw std::runtime_error("cannot read the image " + path.toStdString());
    // Swaps width and height for quarter turns alone; a half turn or a plain mirroring leaves the
    // size as it is. Without this, YOLO fractions would be scaled by the wrong sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

/// Writes `out_file` (inside the output folder `root`) in the label file's written form, the
/// image referred to relatively.
void write_label_file(const QDir& root, const QString& out_file, const QString& image_file, QSize size,
                      const std::vector<ImportShape>& shapes, const ImportOptions& options)
{
    Json entries = Json::array();
    for (const ImportShape& shape : shapes) {
        Json entry = Json::object();
        entry["label"] = shape.label.toStdString();
        Json points = Json::array();
        for (const QPointF& p : shape.points)
            points.push_back(Json::array({p.x(), p.y()}));
        entry["points"] = std::move(points);
        entry["group_id"] = shape.group_id ? Json(*shape.group_id) : Json(nullptr);
        entry["shape_type"] = shape.shape_type.toStdString();
        entry["flags"] = Json::object();
        entries.push_back(std::move(entry));
    }
    std::optional<QByteArray> data;
    if (options.with_image_data) {
        data = LabelFile::load_image_file(image_file);
        if (!data)
            throw std::runtime_error("cannot read the image " + image_file.toStdString());
    }
    // The label path can contain folders taken from the dataset, for example a/b for the image
    // a/b/1.jpg, so the folder is created before the file is saved.
    const QString dir = QFileInfo(out_file).absolutePath();
    detail::make_dir(dir);
    require_inside(root, out_file);
    const QString relative = QDir::toNativeSeparators(QDir(dir).relativeFilePath(QFileInfo(image_file).absoluteFilePath()));
    LabelFile file;
    file.save(out_file, entries, relative, size.height(), size.width(), data);
}

QString text_of(const Json& value)
{
    // A number such as 7 becomes the text "7", so numeric category names and file names do not
    // make the import fail.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

double number(const Json& value)
{
    if (!value.is_number())
        throw std::runtime_error("a coordinate is not a number");
    return value.get<double>();
}

QRectF bbox_of(const Json& annotation)
{
    // COCO stores a box as x, y, width, height, which matches the QRectF constructor: [10, 20, 30,
    // 40] spans (10,20) to (40,60). The throw is not caught per annotation, so one annotation
    // without usable geometry fails its whole image.
    const auto box = annotation.find("bbox");
    if (box == annotation.end() || !box->is_array() || box->size() != 4)
        throw std::runtime_error("an annotation has neither polygons nor a bbox");
    return QRectF(number((*box)[0]), number((*box)[1]), number((*box)[2]), number((*box)[3]));
}

Json read_json(const QString& path)
{
    const QByteArray bytes = detail::read_file(path);
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        // The path is put in front because the parser sees only bytes and cannot name the file.
        throw std::runtime_error(path.toStdString() + ": " + e.what());
    }
}

QString absolute(const QString& path)
{
    // An empty path has to stay empty: import_coco takes an empty options.images as the sign to
    // look for the image folder itself, and making it absolute would hide that.
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

/// Refuses a file name from a dataset that would lead out of its folder.
void require_inside_dataset(const QString& name)
{
    if (QDir::isAbsolutePath(name) || name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        throw std::runtime_error("the file name " + path_text(name) + " leads outside the dataset folder");
}

/// The name without its last extension, in the folders it names.
QString stem_path(const QString& relative)
{
    // QFileInfo gives "." as the path of a bare name, and that case is split off so that 1.jpg
    // becomes 1 and not ./1. Only the last extension goes: a/b.c.jpg becomes a/b.c.
    const QFileInfo info(relative);
    return info.path() == QLatin1String(".") ? info.completeBaseName()
                                             : info.path() + QLatin1Char('/') + info.completeBaseName();
}

void refuse_taken(std::map<QString, QString>& taken, const QString& out_file, const QString& source)
{
    const auto [it, added] = taken.emplace(out_file, source);
    if (!added)
        throw std::runtime_error("its label file " + out_file.toStdString() + " is already written for "
                                 + it->second.toStdString());
}

} // namespace

// Turns one COCO file into a label file per image entry. Categories and annotations are indexed by
// id first, then each image collects its own shapes. An unusable COCO file throws out of the
// function; trouble with a single image is caught in the loop and goes into the report, and the
// next image follows.
ExchangeReport import_coco(const QString& given_annotations, const QString& given_out, const ImportOptions& options)
{
    // Made absolute once here, so that every path below is what the user meant (also ".").
    const QString annotations = absolute(given_annotations), out = absolute(given_out);
    // Must outlive the loops below, because by_image keeps pointers into this document instead of
    // copies of the annotations. Being const, it cannot be changed in a way that moves its
    // elements.
    const Json coco = read_json(annotations);
    for (const char* key : {"images", "annotations", "categories"})
        if (!coco.is_object() || !coco.contains(key) || !coco[key].is_array())
            throw std::runtime_error(annotations.toStdString() + ": no \"" + key + "\" list, so it is no COCO file");
    const QDir source_dir = QFileInfo(annotations).dir();
    // An explicit image folder wins; otherwise the images folder next to the annotation file is
    // taken if it exists, and failing that the folder of the annotation file itself.
    QString images = absolute(options.images);
    if (images.isEmpty())
        images = QFileInfo(source_dir.filePath(QStringLiteral("images"))).isDir() ? source_dir.filePath(QStringLiteral("images"))
                                                                                  : source_dir.path();
    const QDir out_dir = detail::make_dir(out);

    // Entries without an integer id or a name are left out here, which later shows as "unknown
    // category" for the annotations that use them. If an id occurs twice, the later name wins.
    std::map<long long, QString> categories;
    for (const Json& category : coco["categories"])
        if (category.is_object() && category.contains("id") && category["id"].is_number_integer() && category.contains("name"))
            categories[category["id"].get<long long>()] = text_of(category["name"]);
    // Groups the annotations once, so that the loop over images need not search the whole list
    // each time. Groups whose image_id matches no image entry are not visited.
    std::map<long long, std::vector<const Json*>> by_image;
    for (const Json& annotation : coco["annotations"])
        if (annotation.is_object() && annotation.contains("image_id") && annotation["image_id"].is_number_integer())
            by_image[annotation["image_id"].get<long long>()].push_back(&annotation);

    ExchangeReport report(QStringLiteral("coco import"));
    std::map<QString, QString> taken;
    for (const Json& image : coco["images"]) {
        const QString name = image.is_object() && image.contains("file_name") ? text_of(image["file_name"]) : QString();
        try {
            if (name.isEmpty() || !image.contains("id") || !image["id"].is_number_integer())
                throw std::runtime_error("an image entry without file_name or id");
            // Has to come before the name is joined to the folders below, since both the image
            // path and the label path are built from it.
            require_inside_dataset(name);
            const QString image_file = QDir(images).filePath(name);
            const QString out_file = out_dir.filePath(stem_path(name) + LabelFile::suffix);
            // Images such as a.jpg and a.png share one label path; the first keeps it and the
            // second is reported as failed.
            refuse_taken(taken, out_file, name);
            QSize size;
            if (QFileInfo(image_file).isFile())
                size = upright_size(image_file);
            else if (image.contains("width") && image.contains("height"))
                size = QSize(static_cast<int>(number(image["width"])), static_cast<int>(number(image["height"])));
            if (!QFileInfo(image_file).isFile())
                throw std::runtime_error("image not found: " + image_file.toStdString());

            std::vector<ImportShape> shapes;
            int groups = 0;
            // For an image without annotations operator[] makes an empty list, so the image still
            // gets a label file, with no shapes.
            for (const Json* annotation : by_image[image["id"].get<long long>()]) {
                // Ids that are missing or not integers are treated like unknown ones: the
                // annotation is dropped and reported, and the image's other annotations are still
                // read.
                const auto category = annotation->contains("category_id") && (*annotation)["category_id"].is_number_integer()
                                          ? categories.find((*annotation)["category_id"].get<long long>())
                                          : categories.end();
                if (category == categories.end()) {
                    report.add(Reason::Dropped, QStringLiteral("annotation"), QStringLiteral("unknown category"), name);
                    continue;
                }
                const QString& label = category->second;
                const auto segmentation = annotation->find("segmentation");
                // Only a non-empty list counts as polygons. A missing or empty segmentation, or an
                // object, falls back to the bbox.
                const bool polygons = segmentation != annotation->end() && segmentation->is_array()
                                      && !segmentation->empty();
                if (!polygons) {
                    const QRectF box = bbox_of(*annotation);
                    if (segmentation != annotation->end() && segmentation->is_object())
                        report.add(Reason::BoxOnly, QStringLiteral("mask"), QStringLiteral("run-length mask as its box"), name);
                    shapes.push_back({label, {box.topLeft(), box.bottomRight()}, QStringLiteral("rectangle"), std::nullopt});
                    continue;
                }
                // Several polygons of one annotation are tied together by a group id, counted from
                // 1 within the image. Annotations with 1, 3 and 2 polygons get no group, group 1
                // and group 2. The size counts the listed polygons, including ones dropped below.
                const std::optional<int> group = segmentation->size() > 1 ? std::optional<int>(++groups) : std::nullopt;
                for (const Json& flat : *segmentation) {
                    // Each point takes two numbers, so at least 6 and an even count are needed. 4
                    // numbers are only a line and 7 leave one over; such a polygon is skipped
                    // while its siblings stay.
                    if (!flat.is_array() || flat.size() < 6 || flat.size() % 2) {
                        report.add(Reason::Dropped, QStringLiteral("polygon"),
                                   QStringLiteral("fewer than 3 points or an odd count of numbers"), name);
                        continue;
                    }
                    QVector<QPointF> points;
                    for (std::size_t k = 0; k < flat.size(); k += 2)
                        points.append(QPointF(number(flat[k]), number(flat[k + 1])));
                    // Only a lone polygon can be an exported rectangle; groups hold polygons.
                    if (group)
                        shapes.push_back({label, points, QStringLiteral("polygon"), group});
                    else
                        shapes.push_back(polygon_or_box(label, points, 0.0));
                }
            }
            // An exception above skips this call, so a failed image is not written with part of
            // its shapes.
            write_label_file(out_dir, out_file, image_file, size, shapes, options);
            report.written(static_cast<int>(shapes.size()));
        } catch (const std::exception& e) {
            report.failed(name, QString::fromStdString(e.what()));
        }
    }
    return report;
}

// Reads each XML file as a stream while tracking the element depth: the root is 1, filename and
// object are 2, members of an object are 3. The shapes gathered become a label file named after
// the XML file.
ExchangeReport import_voc(const QString& given_root, const QString& given_out, const ImportOptions& options)
{
    const QString root = absolute(given_root), out = absolute(given_out);
    const QDir base(root);
    const QDir annotations(base.filePath(QStringLiteral("Annotations")));
    if (!annotations.exists())
        throw std::runtime_error(root.toStdString() + " has no Annotations folder, so it is no VOC folder");
    const QDir out_dir = detail::make_dir(out);
    ExchangeReport report(QStringLiteral("voc import"));
    const QStringList files = annotations.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QString& xml_name : files) {
        try {
            const QByteArray bytes = detail::read_file(annotations.filePath(xml_name));
            QXmlStreamReader xml(bytes);
            QString filename, label, path;
            std::map<QString, double> box;
            std::vector<ImportShape> shapes;
            int depth = 0;
            bool in_object = false, in_box = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    ++depth;
                    const QString tag = xml.name().toString();
                    if (tag == QLatin1String("object")) {
                        in_object = true;
                        label.clear();
                        box.clear();
                    } else if (tag == QLatin1String("bndbox") && in_object) {
                        in_box = true;
                    } else if (in_box) {
                        bool ok = false;
                        box[tag] = xml.readElementText().trimmed().toDouble(&ok);
                        // readElementText has already consumed the end tag, so the end-element
                        // branch will not run for it; without this step depth would grow with each
                        // value and the depth tests would stop matching.
                        --depth;
                        if (!ok)
                            throw std::runtime_error("the box value " + tag.toStdString() + " is no number");
                    } else if (tag == QLatin1String("name") && in_object && depth == 3) {
                        // Depth 3 is a direct child of object, so the name of a nested part, at
                        // depth 4, does not replace the object's label.
                        label = xml.readElementText().trimmed();
                        --depth;
                    } else if (tag == QLatin1String("filename") && depth == 2) {
                        filename = xml.readElementText().trimmed();
                        --depth;
                    }
                } else if (xml.isEndElement()) {
                    --depth;
                    const QString tag = xml.name().toString();
                    if (tag == QLatin1String("bndbox")) {
                        in_box = false;
                    } else if (tag == QLatin1String("object")) {
                        in_object = false;
                        // Has to come before the lookups below, because operator[] on a missing
                        // key would add it with the value 0. The shift by 1 turns a box from 1 to
                        // 100 into 0 to 99.
                        for (const char* key : {"xmin", "ymin", "xmax", "ymax"})
                            if (!box.count(QLatin1String(key)))
                                throw std::runtime_error(std::string("an object box has no ") + key);
                        // VOC counts pixels from 1 and includes the last one.
                        shapes.push_back({label,
                                          {QPointF(box[QStringLiteral("xmin")] - 1, box[QStringLiteral("ymin")] - 1),
                                           QPointF(box[QStringLiteral("xmax")] - 1, box[QStringLiteral("ymax")] - 1)},
                                          QStringLiteral("rectangle"),
                                          std::nullopt});
                    }
                }
            }
            // atEnd is also true after a parse error, so the loop can end early; the shapes read
            // up to there are thrown away.
            if (xml.hasError())
                throw std::runtime_error("bad XML: " + xml.errorString().toStdString());
            if (filename.isEmpty())
                throw std::runtime_error("no filename");
            require_inside_dataset(filename);
            const QString image_file = base.filePath(QStringLiteral("JPEGImages/") + filename);
            if (!QFileInfo(image_file).isFile())
                throw std::runtime_error("image not found: " + image_file.toStdString());
            const QString stem = QFileInfo(xml_name).completeBaseName();
            // Adds one report entry per shape, so the count in the report matches the objects
            // reduced to boxes.
            if (QFileInfo(base.filePath(QStringLiteral("SegmentationObject/") + stem + QStringLiteral(".png"))).isFile())
                for (std::size_t k = 0; k < shapes.size(); ++k)
                    report.add(Reason::BoxOnly, QStringLiteral("mask"), QStringLiteral("object masks are read as boxes"),
                               xml_name);
            write_label_file(out_dir, out_dir.filePath(stem + LabelFile::suffix), image_file, upright_size(image_file), shapes,
                             options);
            report.written(static_cast<int>(shapes.size()));
        } catch (const std::exception& e) {
            report.failed(xml_name, QString::fromStdString(e.what()));
        }
    }
    return report;
}

// Walks the images rather than the text files, so an image without a text file still gets a label
// file, with no shapes. Missing class names or a missing images folder end the whole import.
ExchangeReport import_yolo(const QString& given_root, const QString& given_out, const ImportOptions& options)
{
    const QString root = absolute(given_root), out = absolute(given_out);
    const QDir base(root);
    QStringList names;
    try {
        const YAML::Node data = YAML::LoadFile(base.filePath(QStringLiteral("data.yaml")).toStdString());
        const YAML::Node list = data["names"];
        if (list.IsSequence()) {
            for (const YAML::Node& name : list)
                names.append(QString::fromStdString(name.as<std::string>()));
        } else if (list.IsMap()) {
            std::map<int, QString> by_index;
            for (const auto& item : list)
                by_index[item.first.as<int>()] = QString::fromStdString(item.second.as<std::string>());
            // A class number is used as an index into names, so gaps in the map are filled with
            // the number as text: {0: cat, 2: dog} gives cat, 1, dog.
            for (const auto& [index, name] : by_index) {
                while (names.size() < index)
                    names.append(QString::number(names.size()));
                names.append(name);
            }
        } else {
            throw std::runtime_error("no class names");
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(base.filePath(QStringLiteral("data.yaml")).toStdString() + ": " + e.what());
    }
    const QDir images(base.filePath(QStringLiteral("images")));
    if (!images.exists())
        throw std::runtime_error(root.toStdString() + " has no images folder, so it is no YOLO folder");
    const QDir labels(base.filePath(QStringLiteral("labels")));
    const QDir out_dir = detail::make_dir(out);

    QStringList image_files;
    QStringList formats;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        formats.append(QStringLiteral("*.") + QString::fromLatin1(format));
    QDirIterator walk(images.path(), formats, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        image_files.append(walk.next());
    // The directory walk promises no order; sorting makes the report, and the winner among images
    // that share a label path, repeatable.
    std::sort(image_files.begin(), image_files.end());

    ExchangeReport report(QStringLiteral("yolo import"));
    std::map<QString, QString> taken;
    for (const QString& image_file : image_files) {
        const QString relative = images.relativeFilePath(image_file);
        const QString stem = stem_path(relative);
        try {
            const QString out_file = out_dir.filePath(stem + LabelFile::suffix);
            refuse_taken(taken, out_file, relative);
            const QSize size = upright_size(image_file);
            std::vector<ImportShape> shapes;
            const QString text_path = labels.filePath(stem + QStringLiteral(".txt"));
            if (QFileInfo::exists(text_path)) {
                // Half a step of the six decimals the format is usually written with.
                const double tolerance = 0.5e-6 * std::max(size.width(), size.height()) * 2;
                for (const QByteArray& line : detail::read_file(text_path).split('\n')) {
                    // simplified reduces tabs and runs of spaces to one space and removes a
                    // trailing carriage return, so Windows line ends parse too.
                    const QStringList fields = QString::fromUtf8(line).simplified().split(QLatin1Char(' '),
                                                                                          Qt::SkipEmptyParts);
                    if (fields.isEmpty())
                        continue;
                    bool ok = true;
                    const int cls = fields[0].toInt(&ok);
                    std::vector<double> v;
                    for (int k = 1; k < fields.size() && ok; ++k)
                        v.push_back(fields[k].toDouble(&ok));
                    // Four values are a box, and an even count from 6 up is a polygon. 5 or 7
                    // values, a class number outside names or a field that is no number drop this
                    // line alone.
                    if (!ok || cls < 0 || cls >= names.size() || v.size() < 4 || (v.size() > 4 && (v.size() < 6 || v.size() % 2))) {
                        report.add(Reason::Dropped, QStringLiteral("object"), QStringLiteral("unreadable line"), relative);
                        continue;
                    }
                    const QString& label = names[cls];
                    if (v.size() == 4) {
                        // Turns center and size into corners: in a 200x100 image, 0.5 0.5 0.2 0.4
                        // gives center (100,50) and size 40x40, so the corners are (80,30) and
                        // (120,70).
                        const double cx = v[0] * size.width(), cy = v[1] * size.height();
                        const double w = v[2] * size.width(), h = v[3] * size.height();
                        shapes.push_back({label, {QPointF(cx - w / 2, cy - h / 2), QPointF(cx + w / 2, cy + h / 2)},
                                          QStringLiteral("rectangle"), std::nullopt});
                    } else {
                        QVector<QPointF> points;
                        for (std::size_t k = 0; k < v.size(); k += 2)
                            points.append(QPointF(v[k] * size.width(), v[k + 1] * size.height()));
                        // With a longer side of 1000 pixels the tolerance is 0.001 pixel. Two
                        // coordinates that were equal can each be off by half a step after
                        // rounding, so they may differ by a full step and still count as equal.
                        shapes.push_back(polygon_or_box(label, points, tolerance));
                    }
                }
            }
            write_label_file(out_dir, out_file, image_file, size, shapes, options);
            report.written(static_cast<int>(shapes.size()));
        } catch (const std::exception& e) {
            report.failed(relative, QString::fromStdString(e.what()));
        }
    }
    return report;
}

} // namespace markora
