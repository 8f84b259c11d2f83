/*
 * Holds the steps that turn shapes read from a foreign dataset into one label file, together with
 * the checks on paths and numbers taken from that dataset. An importer makes its root paths
 * absolute, can get a label path from stem_path and claim it with refuse_taken, and builds
 * ImportShape values directly or through polygon_or_box. With the size from upright_size these go
 * to write_label_file, which saves them. The functions keep no state between calls; the map of
 * taken label paths belongs to the caller. Refused input throws std::runtime_error, so callers
 * choose how far a failure reaches.
 */
#include "dataset/import_common.h"

#include "core/native_image.h"
#include "core/shape_record.h"

#include "dataset/exchange_common.h"
#include "dataset/label_images_export.h"

#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace markora::detail {

namespace {

/// A rectangle written as its four corners (top left, top right, bottom right, bottom left) comes
/// back as a rectangle; `tolerance` covers the precision of the format.
std::optional<QVector<QPointF>> box_corners(const QVector<QPointF>& p, double tolerance)
{
    if (p.size() != 4)
        return std::nullopt;
    const auto same = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
    // Corners (10,10), (50,10), (50,30), (10,30) give the pair (10,10), (50,30). The two strict
    // comparisons reject mirrored and zero-size outlines, which stay polygons.
    if (same(p[0].y(), p[1].y()) && same(p[1].x(), p[2].x()) && same(p[2].y(), p[3].y()) && same(p[3].x(), p[0].x())
        && p[0].x() < p[1].x() && p[1].y() < p[2].y())
        return QVector<QPointF> {p[0], p[2]};
    return std::nullopt;
}

} // namespace

ImportShape polygon_or_box(const QString& label, const QVector<QPointF>& points, double tolerance)
{
    if (const auto corners = box_corners(points, tolerance))
        return {label, *corners, QStringLiteral("rectangle"), std::nullopt};
    return {label, points, QStringLiteral("polygon"), std::nullopt};
}

QSize upright_size(const QString& path)
{
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid())
        throw std::runtime_error("cannot read the image " + path_text(path));
    // The quarter-turn bit is also set in the 270 degree and the mirrored quarter-turn values, so
    // one test covers them: 4000x3000 becomes 3000x4000.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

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
        if (shape.shape_type == QLatin1String("mask"))
            entry["mask"] = mask_member(shape.mask);
        // Written last, so a member named like one of the keys above would replace it.
        for (auto it = shape.members.begin(); it != shape.members.end(); ++it)
            entry[it.key()] = it.value();
        entries.push_back(std::move(entry));
    }
    std::optional<QByteArray> data;
    if (options.with_image_data) {
        data = LabelFile::load_image_file(image_file);
        if (!data)
            throw std::runtime_error("cannot read the image " + path_text(image_file));
        // Floats and more than 4 channels are never embedded: the label file names the image.
        data = embeddable_image_data(*data);
    }
    const QString dir = QFileInfo(out_file).absolutePath();
    make_dir(dir);
    require_inside(root, out_file);
    // Relative to the label file's own folder, not to root: a label file in /out/a refers to
    // /ds/a/1.jpg as ../../ds/a/1.jpg.
    const QString relative
        = QDir::toNativeSeparators(QDir(dir).relativeFilePath(QFileInfo(image_file).absoluteFilePath()));
    LabelFile file;
    file.save(out_file, entries, relative, size.height(), size.width(), data);
}

QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void require_inside_dataset(const QString& name)
{
    // Compares whole path components, so a name like a..b.jpg passes while a/../b.jpg is refused.
    if (QDir::isAbsolutePath(name) || name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        throw std::runtime_error("the file name " + path_text(name) + " leads outside the dataset folder");
}

QString stem_path(const QString& relative)
{
    const QFileInfo info(relative);
    return info.path() == QLatin1String(".") ? info.completeBaseName()
                                             : info.path() + QLatin1Char('/') + info.completeBaseName();
}

void refuse_taken(std::map<QString, QString>& taken, const QString& out_file, const QString& source)
{
    // emplace leaves an existing entry alone, so on a clash `it` still holds the first source for
    // the message.
    const auto [it, added] = taken.emplace(out_file, source);
    if (!added)
        throw std::runtime_error(
            "its label file " + path_text(out_file) + " is already written for " + path_text(it->second));
}

double number(const Json& value)
{
    if (!value.is_number())
        throw std::runtime_error("a coordinate is not a number");
    const double n = value.get<double>();
    if (!std::isfinite(n))
        throw std::runtime_error("a coordinate is not finite");
    return n;
}

QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace markora::detail
