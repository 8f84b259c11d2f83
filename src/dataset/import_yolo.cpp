// An Ultralytics YOLO dataset turned back into label files, one per image.
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/import_common.h"
#include "dataset/keypoints_exchange.h"
#include "dataset/label_images_export.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <set>

namespace markora {

namespace {

using namespace detail;
using Reason = ExchangeReport::Reason;

/// What data.yaml says: the class names by index and the places that hold the images.
struct YoloData
{
    // Sparse and keyed by the class index, so a row's class is looked up with find; an index
    // without an entry means that the row is dropped.
    std::map<long long, QString> names;
    QStringList sources; ///< folders or list files, relative to the dataset folder
    // Stays 0 without a kpt_shape, and read_objects then takes the rows as boxes or polygons.
    int keypoints = 0; ///< K of kpt_shape [K, D]: pose rows
    int keypoint_dims = 3;
};

// A list numbers its names from 0, a map brings its own indices. Anything else ends in an
// exception, which read_data passes on with the path of data.yaml in front.
std::map<long long, QString> read_names(const YAML::Node& list)
{
    std::map<long long, QString> names;
    if (list.IsSequence()) {
        long long index = 0;
        for (const YAML::Node& name : list)
            names[index++] = QString::fromStdString(name.as<std::string>());
    } else if (list.IsMap()) {
        // A map names only the classes it holds: a key of 2000000000 is one entry, not a list that long.
        for (const auto& item : list) {
            const long long index = item.first.as<long long>();
            if (index < 0)
                throw std::runtime_error("a class index below 0");
            names[index] = QString::fromStdString(item.second.as<std::string>());
        }
    } else {
        throw std::runtime_error("no class names");
    }
    return names;
}

YoloData read_data(const QDir& base)
{
    const QString path = base.filePath(QStringLiteral("data.yaml"));
    YoloData data;
    try {
        const YAML::Node yaml = YAML::Load(read_file(path).toStdString());
        data.names = read_names(yaml["names"]);
        // IsDefined separates an absent kpt_shape, which is fine, from a malformed one, which
        // stops the import.
        if (const YAML::Node shape = yaml["kpt_shape"]; shape.IsDefined()) {
            if (!shape.IsSequence() || shape.size() != 2)
                throw std::runtime_error("kpt_shape is not [K, 2] or [K, 3]");
            data.keypoints = shape[0].as<int>();
            data.keypoint_dims = shape[1].as<int>();
            // K must be at least 1 because 0 already stands for "no pose rows" in YoloData.
            if (data.keypoints < 1 || (data.keypoint_dims != 2 && data.keypoint_dims != 3))
                throw std::runtime_error("kpt_shape is not [K, 2] or [K, 3]");
        }
        // An entry may be one text or a list of them. An empty one such as "test:" is null,
        // neither scalar nor sequence, and adds no source.
        for (const char* split : {"train", "val", "test"}) {
            const YAML::Node entry = yaml[split];
            if (!entry.IsDefined())
                continue;
            if (entry.IsScalar())
                data.sources.append(QString::fromStdString(entry.as<std::string>()));
            else if (entry.IsSequence())
                for (const YAML::Node& item : entry)
                    data.sources.append(QString::fromStdString(item.as<std::string>()));
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(path_text(path) + ": " + e.what());
    }
    // Two splits may name the same folder; it is walked once, at the place of its first mention.
    data.sources.removeDuplicates();
    if (data.sources.isEmpty())
        data.sources.append(QStringLiteral("images"));
    return data;
}

// Name filters such as *.png, one for each format that Qt can read here. QDirIterator matches them
// without regard to case unless told otherwise, so A.PNG is found too.
QStringList image_patterns()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return patterns;
}

/// Every image a source names: the images under a folder, or the lines of a list file
/// ("./" and plain relative lines from the dataset folder).
QStringList source_images(const QDir& base, const QString& source)
{
    // Checked before the join, because QDir::filePath returns an absolute name unchanged instead
    // of placing it under base.
    require_inside_dataset(source);
    const QString path = QDir::cleanPath(base.filePath(source));
    QStringList images;
    if (QFileInfo(path).isDir()) {
        QDirIterator walk(path, image_patterns(), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            images.append(walk.next());
    } else if (QFileInfo(path).isFile()) {
        for (const QByteArray& line : read_file(path).split('\n')) {
            // Trimming also takes off the carriage return that a list with Windows line ends
            // leaves after the split.
            const QString name = QString::fromUtf8(line).trimmed();
            if (name.isEmpty())
                continue;
            require_inside_dataset(name);
            // Cleaning turns "./images/a.png" and "images/a.png" into one path, which
            // removeDuplicates in import_yolo relies on. Whether the image exists is not checked
            // here.
            images.append(QDir::cleanPath(base.filePath(name)));
        }
    } else {
        throw std::runtime_error(path_text(path) + " is neither a folder nor a list of images");
    }
    return images;
}

/// Ultralytics' rule: the last /images/ of the image path becomes /labels/, the extension .txt.
QString label_text_path(const QString& image)
{
    // For example /d/images/train/a.b.png gives /d/labels/train/a.b.txt: completeBaseName cuts
    // only the last extension. Without an /images/ folder in the path the .txt is looked for
    // beside the image. The slashes in the search text keep a folder such as myimages from
    // matching.
    QString path = image;
    const int at = path.lastIndexOf(QLatin1String("/images/"));
    if (at >= 0)
        path.replace(at, 8, QStringLiteral("/labels/"));
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".txt"));
}

/// The label file of an image: its path in the dataset without the "images" folders, so that
/// images/train/a.png and train/images/a.png both give train/a.json.
QString label_file_name(const QDir& base, const QString& image)
{
    // Folders of exactly this name go at any depth. Different images can therefore end at one
    // label file name, which import_yolo checks with refuse_taken before it writes.
    QStringList parts = base.relativeFilePath(image).split(QLatin1Char('/'));
    parts.removeAll(QStringLiteral("images"));
    return stem_path(parts.join(QLatin1Char('/'))) + LabelFile::suffix;
}

/// The shapes of one label .txt; lines that cannot be read are reported, one each.
std::vector<ImportShape> read_objects(
    const QString& text_path, QSize size, const YoloData& data, ExchangeReport& report, const QString& file)
{
    // Each line is handled alone: a bad one goes to the report through drop and the next is read.
    // Shapes come back in pixels, in the order of the lines.
    std::vector<ImportShape> shapes;
    // Numbering starts anew for each label file; join_keypoints raises it, so the first pose row
    // gets group 1.
    int groups = 0;
    // Half a step of the six decimals the format is usually written with.
    const double tolerance = 0.5e-6 * std::max(size.width(), size.height()) * 2;
    const auto drop = [&](const QString& why) { report.add(Reason::Dropped, QStringLiteral("object"), why, file); };
    for (const QByteArray& line : read_file(text_path).split('\n')) {
        const QStringList fields = QString::fromUtf8(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        // One flag runs through the whole line: the loop ends at the first field that is no
        // number, and a class written as "3.0" already fails toLongLong, so no coordinate is read.
        bool ok = true;
        const long long cls = fields[0].toLongLong(&ok);
        std::vector<double> v;
        for (int k = 1; k < fields.size() && ok; ++k)
            v.push_back(fields[k].toDouble(&ok));
        // A pose line with an unreadable field skips this branch and is reported as unreadable
        // further down. The others end here, read or dropped, and never reach the polygon code.
        if (ok && data.keypoints) {
            const auto name = data.names.find(cls);
            if (const QString why = name == data.names.end()
                    ? QStringLiteral("a class index that data.yaml does not name")
                    : read_yolo_pose(v, name->second, size, data.keypoints, data.keypoint_dims, shapes, groups);
                !why.isEmpty())
                drop(why);
            continue;
        }
        // Four numbers are a box, six or more in pairs a polygon of at least three points. Five
        // numbers, or seven, are refused.
        if (!ok || v.size() < 4 || (v.size() > 4 && (v.size() < 6 || v.size() % 2))) {
            drop(QStringLiteral("unreadable line"));
            continue;
        }
        const auto name = data.names.find(cls);
        if (name == data.names.end()) {
            drop(QStringLiteral("a class index that data.yaml does not name"));
            continue;
        }
        QVector<QPointF> points;
        // For a box the second "point" is not a position but the width and height in pixels.
        for (std::size_t k = 0; k + 1 < v.size(); k += 2)
            points.append(QPointF(v[k] * size.width(), v[k + 1] * size.height()));
        if (std::any_of(points.begin(), points.end(),
                [](const QPointF& p) { return !std::isfinite(p.x()) || !std::isfinite(p.y()); })) {
            drop(QStringLiteral("a coordinate that is not finite"));
            continue;
        }
        if (v.size() == 4) {
            // The row 0.5 0.5 0.2 0.4 in an image of 100 x 50 gives centre (50, 25) and half (10,
            // 10), so the corners are (40, 15) and (60, 35).
            const QPointF centre = points[0], half = points[1] / 2;
            shapes.push_back({name->second, {centre - half, centre + half}, QStringLiteral("rectangle"), std::nullopt});
        } else {
            shapes.push_back(polygon_or_box(name->second, points, tolerance));
        }
    }
    return shapes;
}

/// Label .txt files under the labels folders of the sources that no image uses.
void report_lone_labels(
    const QDir& base, const QStringList& sources, const std::set<QString>& used, ExchangeReport& report)
{
    std::set<QString> seen;
    for (const QString& source : sources) {
        // A made-up image name lets label_text_path map the folder: images/train becomes
        // labels/train. Without it a source that is just "images" would have no closing slash to
        // match.
        const QString folder = label_text_path(QDir::cleanPath(base.filePath(source)) + QStringLiteral("/x.png"));
        QDirIterator walk(
            QFileInfo(folder).path(), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString text = walk.next();
            // Sources may overlap, such as images and images/train, and the second set keeps a
            // file found through both from being reported twice.
            if (!used.count(text) && seen.insert(text).second)
                report.add(Reason::Dropped, QStringLiteral("label file"), QStringLiteral("no image of its name"),
                    base.relativeFilePath(text));
        }
    }
}

} // namespace

// Problems with the dataset as a whole are thrown; problems with one image are recorded in the
// report and the import goes on.
ExchangeReport import_yolo(const QString& given_root, const QString& given_out, const ImportOptions& options)
{
    const QDir base(absolute(given_root));
    const YoloData data = read_data(base);
    QStringList image_files;
    for (const QString& source : data.sources) {
        // Mostly meets the fallback of read_data, where a missing folder means that this is no
        // YOLO dataset; for other sources source_images words the error.
        if (source == QLatin1String("images") && !QFileInfo(base.filePath(source)).isDir())
            throw std::runtime_error(path_text(base.path()) + " has no images folder, so it is no YOLO folder");
        image_files += source_images(base, source);
    }
    // An image named by two sources would otherwise clash with itself in refuse_taken.
    image_files.removeDuplicates();
    // The directory walk has no fixed order. Sorting makes the report, and the image that comes
    // first in a clash of names, the same on each run.
    std::sort(image_files.begin(), image_files.end());
    // Made only after the sources have been read, so a dataset that is refused leaves no new
    // output folder behind.
    const QDir out_dir = make_dir(absolute(given_out));

    ExchangeReport report(QStringLiteral("yolo import"));
    std::map<QString, QString> taken;
    std::set<QString> used;
    for (const QString& image_file : image_files) {
        const QString relative = base.relativeFilePath(image_file);
        try {
            const QString out_file = out_dir.filePath(label_file_name(base, image_file));
            refuse_taken(taken, out_file, relative);
            const QSize size = upright_size(image_file);
            const QString text_path = label_text_path(image_file);
            used.insert(text_path);
            std::vector<ImportShape> shapes;
            // An image without a .txt is one without objects: it still gets a label file, with no
            // shapes.
            if (QFileInfo::exists(text_path))
                shapes = read_objects(text_path, size, data, report, relative);
            write_label_file(out_dir, out_file, image_file, size, shapes, options);
            report.written(static_cast<int>(shapes.size()));
        } catch (const std::exception& e) {
            report.failed(relative, QString::fromStdString(e.what()));
        }
    }
    // Has to follow the loop, which fills the set of label files that images account for.
    report_lone_labels(base, data.sources, used, report);
    return report;
}

} // namespace markora
