/*
 * Carries label files through the steps that the export formats share. run_export plans the files,
 * calls a format's produce and consume steps for each one and gathers a single report. Within
 * those steps an item from load_export_item feeds place_image and export_objects, and the
 * resulting objects can go on to clip_object_to_image or object_mask. Files are written by way of
 * a temporary one, so a failure leaves an earlier output in place. The split, sorting and shard
 * functions at the end depend only on their arguments, so repeated runs agree.
 */
#include "dataset/exchange_common.h"

#include "core/image_header.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/jpeg.h"
#include "core/native_image.h"
#include "dataset/file_jobs.h"
#include "dataset/label_images_export.h"
#include "dataset/leftovers.h"
#include "dataset/polygon_clip.h"
#include "dataset/shape_conversion.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>

#include <unistd.h>

namespace markora {

namespace {

// Largest gap between a circle and the polygon that stands for it, in pixels.
constexpr double CIRCLE_ERROR = 0.5;
// A floor for small circles, where the error bound alone would accept a polygon of very few
// corners.
constexpr int MIN_CIRCLE_POINTS = 8;
// A sharp turn of a widened line strip is cut off at this many half widths from its point.
constexpr double MITER_LIMIT = 4.0;

QString type_name(const ShapeRecord& shape)
{
    return shape.shape_type.isEmpty() ? QStringLiteral("polygon") : shape.shape_type;
}

/// Vertices on the circle, so the largest gap r·(1 − cos(π/n)) stays within CIRCLE_ERROR.
QVector<QPointF> circle_polygon(QPointF centre, double r)
{
    int n = MIN_CIRCLE_POINTS;
    // At smaller radii the argument of acos would be 0 or less, and below -1 for tiny ones, which
    // gives no number. For r = 10 the formula yields 9.9, so 10 vertices, and the gap is 0.49
    // pixels.
    if (r > CIRCLE_ERROR)
        n = std::max(n, static_cast<int>(std::ceil(M_PI / std::acos(1.0 - CIRCLE_ERROR / r))));
    QVector<QPointF> polygon;
    polygon.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        polygon.append(QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a)));
    }
    return polygon;
}

// Takes two opposite corners in either order. The result starts at the top left and goes on to the
// top right, the order by which an import recognises a rectangle.
QVector<QPointF> box_polygon(QPointF a, QPointF b)
{
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const double top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    return {QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)};
}

// The two points must differ, or the division is by zero; widened sees to that by dropping
// repeated points. From (0, 0) to (10, 0) the normal is (0, 1).
QPointF unit_normal(QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    return QPointF(-d.y() / length, d.x() / length);
}

/// The outline of a polyline widened to `width`: flat at the ends, mitred at the joints (cut at
/// MITER_LIMIT half widths).
QVector<QPointF> widened(const QVector<QPointF>& points, double width)
{
    QVector<QPointF> path;
    for (const QPointF& p : points)
        if (path.isEmpty() || path.back() != p)
            path.append(p);
    const double half = width / 2.0;
    // A line whose points all coincide has no direction to widen along, so it becomes a disc as
    // wide as the line.
    if (path.size() == 1)
        return circle_polygon(path[0], half);
    QVector<QPointF> left, right;
    for (int i = 0; i < path.size(); ++i) {
        QPointF offset;
        if (i == 0) {
            offset = unit_normal(path[0], path[1]) * half;
        } else if (i == path.size() - 1) {
            offset = unit_normal(path[i - 1], path[i]) * half;
        } else {
            const QPointF n1 = unit_normal(path[i - 1], path[i]);
            const QPointF n2 = unit_normal(path[i], path[i + 1]);
            QPointF m = n1 + n2;
            const double length = std::hypot(m.x(), m.y());
            if (length < 1e-9) {
                m = n1; // the strip turns back on itself
            } else {
                m /= length;
            }
            // The dot product is the cosine of half the turn, and dividing by it keeps both edges
            // half a width from the path. At a right angle with a width of 10 the corner lies 5 /
            // 0.707 = 7.07 from the point. The lower bound of 0.25 is what limits a sharp corner
            // to four half widths.
            const double cosine = std::max(QPointF::dotProduct(m, n1), 1.0 / MITER_LIMIT);
            offset = m * (half / cosine);
        }
        left.append(path[i] + offset);
        right.append(path[i] - offset);
    }
    // One side is walked forwards and the other backwards, so the two join into one closed ring. A
    // line from (0, 0) to (10, 0) of width 4 gives (0, 2), (10, 2), (10, -2), (0, -2).
    std::reverse(right.begin(), right.end());
    return left + right;
}

QRectF bounds(const QVector<QPointF>& polygon)
{
    // Starts from the first vertex, so the polygon must not be empty.
    double minx = polygon[0].x(), maxx = minx, miny = polygon[0].y(), maxy = miny;
    for (const QPointF& p : polygon) {
        minx = std::min(minx, p.x());
        maxx = std::max(maxx, p.x());
        miny = std::min(miny, p.y());
        maxy = std::max(maxy, p.y());
    }
    return QRectF(QPointF(minx, miny), QPointF(maxx, maxy));
}

/// Why the shape's point count cannot make its type, or empty.
QString bad_point_count(const QString& type, int count)
{
    // export_objects reads points[0] and points[1] with no check of its own, so these counts must
    // be tested first.
    if (type == QLatin1String("circle") || type == QLatin1String("rectangle") || type == QLatin1String("line")) {
        if (count != 2)
            return QStringLiteral("a %1 needs 2 points").arg(type);
    } else if (type == QLatin1String("point")) {
        if (count != 1)
            return QStringLiteral("a point needs 1 point");
    } else if (type == QLatin1String("linestrip")) {
        if (count < 1)
            return QStringLiteral("a line strip needs points");
    } else if (type == QLatin1String("mask")) {
        if (count != 2)
            return QStringLiteral("a mask needs the 2 corners of its box");
    } else if (count <= 2) {
        // This branch also takes every type not named above, not just polygons.
        return QStringLiteral("a polygon needs more than 2 points");
    }
    return {};
}

bool is_line_like(const QString& type)
{
    return type == QLatin1String("line") || type == QLatin1String("linestrip") || type == QLatin1String("point");
}

/// A disc polygon of radius `r` around each labelled keypoint.
std::vector<QVector<QPointF>> keypoint_discs(const ShapeRecord& shape, double r)
{
    std::vector<QVector<QPointF>> discs;
    // A visibility list shorter than the points leaves the remaining points unlabelled, the same
    // as a 0.
    for (int i = 0; i < shape.points.size(); ++i)
        if (i < shape.visibility.size() && shape.visibility[i] != 0)
            discs.push_back(circle_polygon(shape.points[i], r));
    return discs;
}

/// The labelled keypoints of `shape`, moved by `shift`, as discs of the rasteriser's points.
cv::Mat keypoints_mask(const ImgShape& size, const ShapeRecord& shape, QPointF shift, int point_size)
{
    cv::Mat mask = cv::Mat::zeros(size[0], size[1], CV_8UC1);
    for (int i = 0; i < shape.points.size(); ++i)
        if (i < shape.visibility.size() && shape.visibility[i] != 0)
            cv::bitwise_or(
                mask, shape_to_mask(size, {shape.points[i] + shift}, QStringLiteral("point"), 1, point_size), mask);
    return mask;
}

bool is_png(const QByteArray& data)
{
    return data.startsWith("\x89PNG\r\n\x1a\n");
}

/// False when the bytes cannot hold an EXIF block: a PNG without an eXIf chunk, a JPEG without an
/// Exif APP1 segment. Parsing the metadata of every image costs more than linking it.
bool may_hold_exif(const QByteArray& data)
{
    if (is_png(data))
        return data.contains("eXIf");
    // The length is given because the marker ends in two zero bytes, which a plain C string would
    // lose. A chance match elsewhere in the file does no harm, as the metadata is then parsed
    // anyway.
    if (jpeg::is_jpeg(data))
        return data.contains(QByteArray("Exif\0\0", 6));
    return true;
}

QString converted_to_jpeg()
{
    return QStringLiteral("encoded as JPEG at quality %1").arg(detail::JPEG_QUALITY);
}

QByteArray as_jpeg(const QImage& image)
{
    // JPEG holds no alpha: the colours stay, the transparency goes.
    return jpeg::encode(
        image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image, detail::JPEG_QUALITY);
}

QString write_image(const QDir& root, const QDir& dir, const QString& name, const QByteArray& bytes)
{
    detail::write_file(root, dir.filePath(name), bytes);
    return name;
}

/// `source` hard-linked as `target` (copied where a link is not possible).
void link_image(const QString& source_path, const QDir& root, const QString& target_path)
{
    namespace fs = std::filesystem;
    require_inside(root, target_path);
    const fs::path source = QFile::encodeName(source_path).toStdString();
    const fs::path target = QFile::encodeName(target_path).toStdString();
    std::error_code error;
    // Also needed for the rename below: on POSIX, renaming one link of a file over another link of
    // the same file does nothing, so the temporary name would stay behind. A target that does not
    // exist compares as different.
    if (fs::equivalent(source, target, error))
        return; // linked by an earlier run
    // Made beside the target and renamed over it, so a failure leaves any earlier file whole.
    const fs::path temporary = target.string() + ".part" + std::to_string(::getpid()) + "-"
        + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
    // A file left under this name would make the hard link fail. The process and thread in the
    // name keep parallel jobs from sharing a temporary file.
    fs::remove(temporary, error);
    error.clear();
    fs::create_hard_link(source, temporary, error);
    if (error) {
        error.clear();
        // Hard links cannot cross file systems, among other limits, so the bytes are copied
        // instead. Only if this fails too does the function throw.
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    }
    if (!error)
        fs::rename(temporary, target, error);
    if (error) {
        // Cleaning up uses its own error code, so the message below still tells the failure that
        // mattered.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("Cannot place the image " + path_text(source_path) + " as " + path_text(target_path)
            + ": " + error.message());
    }
}

} // namespace

namespace detail {

ExportItem load_export_item(const QString& file, const QString& stem)
{
    ExportItem item {file, stem, LabelFile(), 0, 0, {}};
    // A format stores the image's size, never its pixels: the header tells it.
    item.label_file.load(file, LabelFile::ImageFile::Size);
    // The size is read without a check, so the load above must have set imageSize.
    item.width = item.label_file.imageSize->width();
    item.height = item.label_file.imageSize->height();
    if (item.label_file.imagePath && !item.label_file.imagePath->isEmpty()) {
        // A relative image path counts from the folder of the label file, not from the working
        // directory; an absolute path is taken as it is.
        const QFileInfo image(QFileInfo(file).dir(), *item.label_file.imagePath);
        if (image.isFile())
            item.image_source = image.absoluteFilePath();
    }
    // An image that was not found leaves image_source empty, which sends place_image to the
    // embedded data.
    return item;
}

// Returns the name the image got in `dir`, always built from the label file's stem. The cases run
// from the cheapest to the dearest: embedded bytes, one page of a file, a link made after reading
// only the headers, and then the cases that need the whole file. A new case must respect that
// order, since each one relies on the earlier ones having returned.
QString place_image(const ExportItem& item, const QDir& root, const QDir& dir, ExchangeReport& report, ImageFiles files)
{
    const bool jpeg_only = files == ImageFiles::Jpeg;
    if (item.image_source.isEmpty()) {
        // With neither a file nor embedded data there is nothing to place, and the whole item
        // fails.
        if (!item.label_file.imageData)
            throw std::runtime_error(QStringLiteral("%1: the image file is gone").arg(item.file).toStdString());
        const QByteArray& data = *item.label_file.imageData;
        if (jpeg::is_jpeg(data))
            return write_image(root, dir, item.stem + QStringLiteral(".jpg"), data);
        if (!jpeg_only)
            return write_image(
                root, dir, item.stem + QStringLiteral(".png"), is_png(data) ? data : img_data_to_png_data(data));
        report.add(ExchangeReport::Reason::Converted, QStringLiteral("image"), converted_to_jpeg(), item.file);
        return write_image(root, dir, item.stem + QStringLiteral(".jpg"), as_jpeg(img_data_to_pil(data)));
    }
    if (item.label_file.page) {
        // One page of a multi-page file is an image of its own, its samples as they are.
        if (jpeg_only)
            report.add(ExchangeReport::Reason::Converted, QStringLiteral("image"),
                QStringLiteral("kept in its own format: a JPEG cannot hold its samples"), item.file);
        // Pages count from 1 in the label file and from 0 in the decoder, so page 3 is read as
        // index 2.
        return write_image(root, dir, item.stem + QStringLiteral(".tif"),
            encode_tiff(decode_native_image(item.image_source, *item.label_file.page - 1)));
    }
    const QString suffix = QFileInfo(item.image_source).suffix();
    // For a label file a.json with the image photo.PNG the name is a.PNG: the stem comes from the
    // label, the suffix from the image.
    const QString name = suffix.isEmpty() ? item.stem : item.stem + QLatin1Char('.') + suffix;
    // An upright image is linked as it is: its headers tell, the photo itself need not be read.
    std::optional<int> orientation;
    bool orientationKnown = false;
    try {
        orientation = image_file_orientation(item.image_source);
        orientationKnown = true;
    } catch (const std::exception&) {
        // No header the size readers know: the whole file tells below.
    }
    // Only the orientations 2 to 8 ask for a turn; 1, no value and a number outside the range all
    // count as upright. A header that could not be read never counts as upright here, so the full
    // file is looked at.
    const bool upright = orientationKnown && !(orientation && *orientation >= 2 && *orientation <= 8);
    // A format that wants JPEG cannot stop here even for an upright image, because the bytes, not
    // the suffix, decide below whether the file is one.
    if (upright && !jpeg_only) {
        link_image(item.image_source, root, dir.filePath(name));
        return name;
    }
    const QByteArray source = read_file(item.image_source);
    // The bytes are searched for an orientation only when the header reader gave no answer;
    // otherwise its value stands.
    if (!orientationKnown)
        orientation = may_hold_exif(source) ? exif_orientation(source) : std::nullopt;
    const bool jpeg = jpeg::is_jpeg(source);
    // Samples of more than 8 bits, floats and many channels have no JPEG or 8-bit PNG form:
    // they are placed as they are, whatever the format asks for.
    if (!jpeg && wants_native_data(source)) {
        if (jpeg_only)
            report.add(ExchangeReport::Reason::Converted, QStringLiteral("image"),
                QStringLiteral("kept in its own format: a JPEG cannot hold its samples"), item.file);
        link_image(item.image_source, root, dir.filePath(name));
        return name;
    }
    if (orientation && *orientation >= 2 && *orientation <= 8) {
        report.add(ExchangeReport::Reason::Converted, QStringLiteral("image"),
            QStringLiteral("turned upright by its EXIF orientation"), item.file);
        // The JPEG data is transformed directly where that works. An empty result falls through to
        // decoding the image, turning it and encoding it again.
        if (jpeg)
            if (const std::optional<QByteArray> turned = jpeg::transform_upright(source, *orientation))
                return write_image(root, dir, item.stem + QStringLiteral(".jpg"), *turned);
        const QImage upright = apply_orientation(img_data_to_pil(source), orientation);
        if (jpeg_only)
            return write_image(root, dir, item.stem + QStringLiteral(".jpg"), as_jpeg(upright));
        return write_image(root, dir, item.stem + QStringLiteral(".png"), img_pil_to_data(upright));
    }
    if (jpeg_only && !jpeg) {
        report.add(ExchangeReport::Reason::Converted, QStringLiteral("image"), converted_to_jpeg(), item.file);
        return write_image(root, dir, item.stem + QStringLiteral(".jpg"), as_jpeg(img_data_to_pil(source)));
    }
    // Two kinds of file get this far: an upright JPEG for a format that wants JPEG, and an upright
    // image whose orientation only the full read could tell.
    link_image(item.image_source, root, dir.filePath(name));
    return name;
}

bool clip_object_to_image(ExportObject& object, int width, int height, ExchangeReport& report, const QString& file)
{
    using Reason = ExchangeReport::Reason;
    std::vector<QVector<QPointF>> kept;
    for (std::size_t k = 0; k < object.polygons.size(); ++k) {
        // Relies on polygons and shapes being parallel lists, as export_objects builds them.
        const QString type = type_name(*object.shapes[k]);
        ClippedPolygon clipped = clip_to_image(object.polygons[k], width, height);
        auto& pieces = clipped.pieces;
        // Written as "not greater than 0" so that a piece whose area is not a number goes as well.
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                         [](const QVector<QPointF>& piece) { return !(polygon_area(piece) > 0); }),
            pieces.end());
        if (pieces.empty()) {
            report.add(Reason::Dropped, type, QStringLiteral("no area inside the image"), file);
            continue;
        }
        // At most one note is made for each polygon, the strongest first. A polygon that comes
        // back unchanged is not reported.
        if (clipped.clamped)
            report.add(Reason::Converted, type,
                QStringLiteral("crosses itself, so its vertices were moved onto the image border"), file);
        else if (pieces.size() > 1)
            report.add(Reason::Converted, type, QStringLiteral("cut into pieces by the image border"), file);
        else if (pieces.front() != object.polygons[k])
            report.add(Reason::Converted, type, QStringLiteral("clipped to the image"), file);
        for (QVector<QPointF>& piece : pieces)
            kept.push_back(std::move(piece));
    }
    // The shapes list stays as it was while a polygon may have vanished or become several, so the
    // pairing by index ends here. A second call on the same object could name the wrong shape or
    // read past the end of the list.
    object.polygons = std::move(kept);
    if (object.polygons.empty())
        return false;
    // The clipped outlines may be smaller, so the box is taken anew. When nothing is left the old
    // box stays and the caller gets false.
    object.box = polygons_bounds(object.polygons);
    return true;
}

std::vector<ExportObject> export_objects(
    const ExportItem& item, const ExchangeOptions& options, const FormatRules& rules, ExchangeReport& report)
{
    using Reason = ExchangeReport::Reason;
    std::vector<ExportObject> objects;
    // The label is part of the key, so a cat and a dog that both have group ID 1 stay two objects,
    // while two cats with ID 1 become one.
    std::map<std::pair<QString, int>, std::size_t> groups; // (label, group ID) -> object
    const QString width_text = options.line_width ? QString::number(*options.line_width) : QString();

    for (const ShapeRecord& shape : item.label_file.shapes) {
        const QString type = type_name(shape);
        if (options.labels) {
            const auto value = options.labels->find(shape.label);
            if (value == options.labels->end()) {
                report.add(Reason::Dropped, type, QStringLiteral("label not in the labels file"), item.file);
                continue;
            }
            if (value->second == 0) {
                report.add(Reason::Dropped, type, QStringLiteral("label is the background"), item.file);
                continue;
            }
        }
        // Tested before the points are used, since the branches below index them directly.
        const QString bad = bad_point_count(type, shape.points.size());
        if (!bad.isEmpty()) {
            report.add(Reason::Dropped, type, bad, item.file);
            continue;
        }

        QVector<QPointF> polygon;
        std::vector<QVector<QPointF>> more; ///< further pieces of a traced mask
        std::vector<QVector<QPointF>> pieces; // for a shape that becomes several polygons
        // Stays true only while the output holds the shape just as it was drawn; otherwise
        // `detail` says what it became.
        bool exact = true;
        QString detail;
        if (type == QLatin1String("mask")) {
            const QRect pixels = shape.mask.bounds();
            if (pixels.isEmpty()) {
                report.add(Reason::Dropped, type, QStringLiteral("no pixel inside"), item.file);
                continue;
            }
            // QRect's right and bottom name the last pixel inside, so the width and height are
            // added instead: pixels 3 to 5 give a box from 3 to 6.
            polygon = box_polygon(
                QPointF(pixels.topLeft()), QPointF(pixels.left() + pixels.width(), pixels.top() + pixels.height()));
            // Tracing is skipped when the format stores the pixels themselves or needs no more
            // than a box; the box polygon made above then stands for the mask.
            if (!rules.mask_pixels && !rules.boxes_only) {
                const TracedPolygons traced = to_polygon_shapes(shape, 0, std::nullopt);
                if (traced.shapes.isEmpty()) {
                    report.add(Reason::Dropped, type, QStringLiteral("too thin to outline"), item.file);
                    continue;
                }
                polygon = traced.shapes[0].points;
                for (int k = 1; k < traced.shapes.size(); ++k)
                    more.push_back(traced.shapes[k].points);
                exact = false;
                detail = QStringLiteral("traced outer boundaries");
                if (traced.lost_holes)
                    report.add(Reason::Dropped, QStringLiteral("hole"),
                        QStringLiteral("holes of a mask are lost in outlines"), item.file);
                if (traced.lost_pieces)
                    report.add(Reason::Dropped, type, QStringLiteral("pieces too thin to outline"), item.file);
            }
        } else if (type == QLatin1String("keypoints")) {
            if (rules.keypoints)
                continue; // attach_keypoints gives them to their objects
            if (!options.line_width) {
                report.add(Reason::Dropped, type, QStringLiteral("has no area; --line-width draws its points as discs"),
                    item.file);
                continue;
            }
            // The line width is the diameter of a disc, hence the half.
            pieces = keypoint_discs(shape, *options.line_width / 2);
            if (pieces.empty())
                continue;
            // The last disc takes the place of the main polygon, so the common code below has one
            // to add whatever the type; the others remain in `pieces`.
            polygon = pieces.back();
            pieces.pop_back();
            exact = false;
            detail = rules.rasterised ? QStringLiteral("discs %1 px wide").arg(width_text)
                                      : QStringLiteral("disc polygons %1 px wide").arg(width_text);
        } else if (is_line_like(type)) {
            if (!options.line_width) {
                report.add(Reason::Dropped, type, QStringLiteral("has no area; --line-width turns it into a polygon"),
                    item.file);
                continue;
            }
            polygon = type == QLatin1String("point") ? circle_polygon(shape.points[0], *options.line_width / 2)
                                                     : widened(shape.points, *options.line_width);
            exact = false;
            detail = rules.rasterised ? QStringLiteral("mask %1 px wide").arg(width_text)
                                      : QStringLiteral("polygon %1 px wide").arg(width_text);
        } else if (type == QLatin1String("rectangle")) {
            polygon = box_polygon(shape.points[0], shape.points[1]);
        } else if (type == QLatin1String("circle")) {
            // The first point is the centre and the second lies on the circle, so their distance
            // is the radius.
            const QPointF d = shape.points[1] - shape.points[0];
            polygon = circle_polygon(shape.points[0], std::hypot(d.x(), d.y()));
            exact = false;
            detail = rules.rasterised ? QStringLiteral("mask") : QStringLiteral("polygon within 0.5 px");
        } else {
            polygon = shape.points;
            // A drawn polygon survives unchanged in a format with outlines, but turns into pixels
            // in a rasterised one.
            exact = !rules.rasterised;
            detail = QStringLiteral("mask");
        }
        // For a format of boxes this note replaces the conversion note, as the outline is not kept
        // anyway. A rectangle is its own box and needs none.
        if (rules.boxes_only && type != QLatin1String("rectangle"))
            report.add(Reason::BoxOnly, type, QStringLiteral("its box"), item.file);
        else if (!exact)
            report.add(Reason::Converted, type, detail, item.file);

        // An index equal to the number of objects means "make a new one"; joining a group is the
        // only thing that changes it.
        std::size_t index = objects.size();
        if (shape.group_id) {
            // Stores the position that the first member of the group is about to take. That holds
            // because nothing is added to `objects` before the push_back below.
            const auto [it, added] = groups.emplace(std::make_pair(shape.label, *shape.group_id), objects.size());
            if (!added && !rules.group_note.isEmpty())
                report.add(Reason::Converted, QStringLiteral("group"), rules.group_note, item.file);
            // When groups are split the index is left alone, so every member gets its own object,
            // though the note above has still been made.
            if (!rules.split_groups)
                index = it->second;
        }
        if (index == objects.size())
            objects.push_back({shape.label, {}, {}, bounds(polygon)});
        // This reference lasts only for the present shape, since a later push_back may move the
        // objects.
        ExportObject& object = objects[index];
        // Polygons and shapes go in pairs, so a shape of several polygons is named for each.
        for (QVector<QPointF>& piece : pieces) {
            object.box = object.box.united(bounds(piece));
            object.polygons.push_back(std::move(piece));
            object.shapes.push_back(&shape);
        }
        object.box = object.box.united(bounds(polygon));
        object.polygons.push_back(std::move(polygon));
        // The object keeps a pointer into the item's shapes, so the item must outlive the objects
        // and its list of shapes must not change meanwhile.
        object.shapes.push_back(&shape);
        // One mask among the members is enough to mark the whole object.
        object.pixels = object.pixels || (type == QLatin1String("mask") && rules.mask_pixels);
        for (QVector<QPointF>& piece : more) {
            object.box = object.box.united(bounds(piece));
            object.polygons.push_back(std::move(piece));
            object.shapes.push_back(&shape);
        }
    }
    return objects;
}

ObjectMask object_mask(const ExportObject& object, int height, int width, const ExchangeOptions& options)
{
    // Without a line width the rasteriser gets fixed sizes, 10 for lines and 5 for points. A given
    // width is rounded but never falls below 1.
    const int line_width = options.line_width ? std::max(1, static_cast<int>(std::lround(*options.line_width))) : 10;
    const int point_size = options.line_width ? static_cast<int>(std::lround(*options.line_width / 2)) : 5;
    // Rasterising over the object's own neighbourhood instead of the whole image makes areas of
    // many small objects cheap; whole-pixel shifts leave the rasteriser's pixels unchanged.
    double minx = std::numeric_limits<double>::max(), miny = minx, maxx = -minx, maxy = -minx;
    for (const ShapeRecord* shape : object.shapes) {
        double reach = 0;
        QVector<QPointF> points = shape->points;
        if (shape->shape_type == QLatin1String("circle")) {
            const QPointF d = shape->points[1] - shape->points[0];
            reach = std::hypot(d.x(), d.y());
            // The centre with the radius as its reach already bounds the circle, so the point on
            // the rim is left out.
            points.resize(1);
        } else if (shape->shape_type == QLatin1String("point") || shape->shape_type == QLatin1String("keypoints")) {
            reach = point_size;
        } else if (is_line_like(shape->shape_type)) {
            reach = line_width / 2.0;
        }
        for (const QPointF& p : points) {
            minx = std::min(minx, p.x() - reach);
            maxx = std::max(maxx, p.x() + reach);
            miny = std::min(miny, p.y() - reach);
            maxy = std::max(maxy, p.y() + reach);
        }
    }
    constexpr double PAD = 3;
    // Clamps before the cast, because converting a double beyond the range of int is undefined.
    const auto index = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
    // In an image 100 wide, an object from x = 40.2 to 52.7 gets the columns from floor(37.2) = 37
    // up to, but not including, ceil(55.7) = 56.
    const int x0 = index(std::floor(minx - PAD), width), x1 = index(std::ceil(maxx + PAD), width);
    const int y0 = index(std::floor(miny - PAD), height), y1 = index(std::ceil(maxy + PAD), height);
    ObjectMask result;
    // Covers an object wholly outside the image as well as one without points, whose limits are
    // still the reversed extremes set at the start.
    if (x1 <= x0 || y1 <= y0)
        return result;
    result.roi = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    const QPointF shift(-x0, -y0);
    for (const ShapeRecord* shape : object.shapes) {
        // A copy is shifted, since the shape belongs to the item and is needed in its original
        // place.
        ShapeRecord moved = *shape;
        for (QPointF& p : moved.points)
            p += shift;
        moved.mask.translate(QPoint(-x0, -y0));
        // keypoints_mask adds the shift itself, so it gets the original shape; with the moved one
        // the points would shift twice.
        const cv::Mat one = shape->shape_type == QLatin1String("keypoints")
            ? keypoints_mask({result.roi.height, result.roi.width}, *shape, shift, point_size)
            : shape_to_mask({result.roi.height, result.roi.width}, moved, line_width, point_size);
        if (result.mask.empty())
            result.mask = one;
        else
            cv::bitwise_or(result.mask, one, result.mask);
    }
    // A neighbourhood without a single set pixel yields the same empty result as an object outside
    // the image, so a caller has one case to test.
    if (cv::countNonZero(result.mask) == 0)
        return ObjectMask();
    return result;
}

std::vector<PlannedFile> plan_files(const QStringList& files, const ExchangeOptions& options)
{
    // Name clashes are sought over all files before the shard is cut, so that every shard refuses
    // the same ones. A clash between two shards would otherwise go unseen.
    const QStringList sorted = sorted_label_files(files);
    std::vector<PlannedFile> all;
    std::map<QString, QString> taken;
    for (const QString& file : sorted) {
        const QString stem = QFileInfo(file).completeBaseName();
        PlannedFile plan {file, stem, {}};
        // The first file in sorted order keeps the name: of a/x.json and b/x.json the second is
        // refused. It stays in the plan so that it can be reported as failed.
        const auto [it, added] = taken.emplace(stem, file);
        if (!added)
            plan.refusal = QStringLiteral("its outputs would replace those of %1 (same name)").arg(it->second);
        all.push_back(plan);
    }
    const QStringList slice = shard_of(sorted, options.shard_index, options.shard_count);
    // With more shards than files some slices are empty, and front() below needs an entry.
    if (slice.isEmpty())
        return {};
    // Paths are unique and `all` has the order of `sorted`, so the slice is one unbroken stretch
    // beginning at its first file.
    const auto first
        = std::find_if(all.begin(), all.end(), [&](const PlannedFile& p) { return p.file == slice.front(); });
    return std::vector<PlannedFile>(first, first + slice.size());
}

ClassMap::ClassMap(const std::optional<LabelNameToValue>& fixed)
    : _fixed(fixed.has_value())
{
    if (fixed)
        _values = *fixed;
}

// Numbers are given in the order in which labels are first asked for, so callers must ask in a
// fixed order to get the same numbers each run. With a fixed map an unknown label gives -1 and
// nothing is added.
int ClassMap::value(const QString& label)
{
    const auto it = _values.find(label);
    if (it != _values.end())
        return it->second;
    if (_fixed)
        return -1;
    const int value = static_cast<int>(_values.size()) + 1;
    _values.emplace(label, value);
    return value;
}

QStringList ClassMap::names() const
{
    int max = 0;
    for (const auto& [name, value] : _values)
        max = std::max(max, value);
    // Position v - 1 belongs to class v. Unused values keep an empty name, so with cat = 1 and dog
    // = 3 the list is cat, an empty name, dog. Value 0 and negative values are left out.
    QStringList names;
    for (int v = 1; v <= max; ++v)
        names.append(QString());
    for (const auto& [name, value] : _values)
        if (value >= 1)
            names[value - 1] = name;
    return names;
}

QDir make_dir(const QString& path)
{
    QDir dir(path);
    // mkpath creates missing parent folders too and succeeds when the folder already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error("Cannot create the folder " + path.toStdString());
    return dir;
}

QDir make_image_dir(const QString& path)
{
    QDir dir = make_dir(path);
    remove_leftovers(dir.path()); // image links of an earlier run that was killed
    return dir;
}

QByteArray read_file(const QString& path)
{
    QFile file;
    QString why;
    if (!open_regular_file(file, path, why))
        throw std::runtime_error("Cannot read " + path_text(path) + ": " + why.toStdString());
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading stops on an error, so a short result shows
    // only in the file's error state.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read " + path_text(path) + ": " + file.errorString().toStdString());
    return bytes;
}

void write_file(const QDir& root, const QString& path, const QByteArray& bytes)
{
    require_inside(root, path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. Throwing before
    // that discards the new bytes and leaves the old file.
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, bytes))
        why = file.errorString();
    else if (commit_unsynced(file, why))
        return;
    throw std::runtime_error("Cannot write " + path_text(path) + ": " + why.toStdString());
}

void write_dataset_file(ExchangeReport& report, const QString& path, const std::function<void()>& write)
{
    // A failure becomes an entry in the report and not an exception, so the caller can go on to
    // its remaining files.
    try {
        write();
    } catch (const std::exception& e) {
        report.failed(path, QString::fromStdString(e.what()));
    }
}

void save_report(ExchangeReport& report, const QDir& root, const QString& name)
{
    const QString path = root.filePath(name);
    // If saving fails, the failure is recorded in the report object itself, where the caller can
    // still see it.
    write_dataset_file(report, path, [&] {
        require_inside(root, path);
        report.save(path);
    });
}

void require_fixed_labels_for_shards(const ExchangeOptions& options)
{
    if (options.shard_count > 1 && !options.labels)
        throw std::invalid_argument("a sharded export to this format needs --labels, so that every shard numbers "
                                    "the classes alike");
}

QString shard_suffix(const ExchangeOptions& options)
{
    if (options.shard_count <= 1)
        return {};
    // K has as many digits as N, so that a shell pattern lists the shards in order.
    const QString count = QString::number(options.shard_count);
    // Shard 3 of 12 gives "-03-of-12".
    return QStringLiteral("-%1-of-%2").arg(options.shard_index, count.size(), 10, QLatin1Char('0')).arg(count);
}

std::string number_text(double value)
{
    return Json(value).dump();
}

ExchangeReport run_export(const QString& title, const QStringList& files, const ExchangeOptions& options,
    const std::function<void(std::size_t, const PlannedFile&, ExchangeReport&)>& produce,
    const std::function<int(std::size_t, const PlannedFile&)>& consume, std::size_t* planned)
{
    const std::vector<PlannedFile> plan = plan_files(files, options);
    if (planned)
        *planned = plan.size();
    // Each file has its own report and error slot, so produce steps running at once do not touch
    // the same element and need no lock.
    std::vector<ExchangeReport> reports(plan.size());
    std::vector<QString> errors(plan.size());
    ExchangeReport report(title);

    const auto attempt = [](QString& error, const auto& step) {
        try {
            step();
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
    };
    // The first callback may run for several files at once. The second changes the common report
    // without a lock, so it has to run for one file at a time.
    run_file_jobs(
        plan.size(), options.jobs > 0 ? options.jobs : default_jobs(),
        [&](std::size_t i) {
            // A refused file skips produce, and its error text then makes the second callback skip
            // consume and list the file as failed.
            if (!plan[i].refusal.isEmpty()) {
                errors[i] = plan[i].refusal;
                return;
            }
            attempt(errors[i], [&] { produce(i, plan[i], reports[i]); });
        },
        [&](std::size_t i) {
            int shapes = 0;
            if (errors[i].isEmpty())
                attempt(errors[i], [&] { shapes = consume(i, plan[i]); });
            if (errors[i].isEmpty()) {
                // The notes of a file enter the common report only after consume has succeeded
                // too, so shapes of a failed file are not listed as converted or dropped.
                report.merge(reports[i]);
                report.written(shapes);
            } else {
                report.failed(plan[i].file, errors[i]);
            }
            // Gives back the memory of this file's notes, which matters in a run over many files.
            reports[i] = ExchangeReport();
            // The number done is taken from the index, which is right only if the files come here
            // in order. Returning false asks the runner to stop.
            if (options.progress && !options.progress(i + 1, plan.size())) {
                report.set_cancelled();
                return false;
            }
            return true;
        });
    return report;
}

} // namespace detail

QString split_of(const QString& stem, double val_fraction)
{
    // The negated form also sends a fraction that is not a number to train.
    if (!(val_fraction > 0))
        return QStringLiteral("train");
    const QByteArray digest = QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    // Joins the first 8 bytes of the digest with the highest first, so the value does not depend
    // on the machine's byte order.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    // The top 53 bits as a fraction in [0, 1).
    const double position = static_cast<double>(value >> 11) / static_cast<double>(quint64(1) << 53);
    // The position belongs to the name alone, so a larger fraction only moves files from train to
    // val, never back. Positions stay below 1, so a fraction of 1 puts every file in val.
    return position < val_fraction ? QStringLiteral("val") : QStringLiteral("train");
}

QStringList sorted_label_files(const QStringList& files)
{
    QStringList sorted = files;
    std::sort(sorted.begin(), sorted.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

QStringList shard_of(const QStringList& files, int index, int count)
{
    if (count < 1 || index < 1 || index > count)
        throw std::invalid_argument("a shard is K/N with 1 <= K <= N");
    // Held in 64 bits so that the products below cannot overflow an int.
    const long long total = files.size();
    // Each slice begins where the one before it ends, so no file is lost or taken twice. Ten files
    // in 3 shards are cut at 0, 3, 6 and 10, which makes slices of 3, 3 and 4.
    const int begin = static_cast<int>(total * (index - 1) / count);
    const int end = static_cast<int>(total * index / count);
    return files.mid(begin, end - begin);
}

} // namespace markora
