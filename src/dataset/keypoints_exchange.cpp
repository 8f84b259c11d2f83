/*
 * Carries keypoints between shape records and the COCO and YOLO pose formats. On export,
 * attach_keypoints first ties each shape to an object, and the text functions then write that
 * object's numbers. On import, both readers bring their input to pixel triples of x, y and
 * visibility, have import_keypoints check them against the skeleton template, and let
 * join_keypoints group the result with its outlines. A refusal travels back as text, and an empty
 * text means success.
 */
#include "dataset/keypoints_exchange.h"

#include "core/skeleton.h"

#include <algorithm>
#include <cmath>

namespace markora::detail {

namespace {

using Reason = ExchangeReport::Reason;

// Points marked unlabelled are left out, since their coordinates mean nothing and would stretch
// the box. A single labelled point gives a box of zero size.
std::optional<QRectF> labelled_bounds(const ShapeRecord& shape)
{
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (int i = 0; i < shape.points.size() && i < shape.visibility.size(); ++i) {
        if (shape.visibility[i] == KEYPOINT_UNLABELLED)
            continue;
        minx = std::min(minx, shape.points[i].x());
        maxx = std::max(maxx, shape.points[i].x());
        miny = std::min(miny, shape.points[i].y());
        maxy = std::max(maxy, shape.points[i].y());
    }
    // The limits start crossed at plus and minus infinity and stay so when no point was counted.
    if (minx > maxx)
        return std::nullopt;
    return QRectF(QPointF(minx, miny), QPointF(maxx, maxy));
}

// Without fixed labels each shape is kept. Otherwise a label that is missing or has the value 0 is
// reported here, so the caller just skips the shape.
bool kept_by_labels(
    const ShapeRecord& shape, const ExchangeOptions& options, const QString& file, ExchangeReport& report)
{
    if (!options.labels)
        return true;
    const auto value = options.labels->find(shape.label);
    if (value == options.labels->end())
        report.add(Reason::Dropped, shape.shape_type, QStringLiteral("label not in the labels file"), file);
    else if (value->second == 0)
        report.add(Reason::Dropped, shape.shape_type, QStringLiteral("label is the background"), file);
    else
        return true;
    return false;
}

/// The object of `shape`'s label and group that has no keypoints yet, or null.
ExportObject* object_of_group(const ShapeRecord& shape, std::vector<ExportObject>& objects)
{
    // Shapes without a group are never matched, or all ungrouped shapes of one label would count
    // as one object.
    if (!shape.group_id)
        return nullptr;
    for (ExportObject& object : objects)
        if (object.label == shape.label && !object.keypoints && !object.shapes.empty()
            && object.shapes.front()->group_id == shape.group_id)
            return &object;
    return nullptr;
}

std::string number(double value)
{
    return number_text(value);
}

} // namespace

void attach_keypoints(
    const ExportItem& item, const ExchangeOptions& options, std::vector<ExportObject>& objects, ExchangeReport& report)
{
    for (const ShapeRecord& shape : item.label_file.shapes) {
        // The type is tested first so that kept_by_labels, which writes to the report, sees only
        // keypoints shapes.
        if (shape.shape_type != QLatin1String("keypoints") || !kept_by_labels(shape, options, item.file, report))
            continue;
        if (ExportObject* object = object_of_group(shape, objects)) {
            // The objects hold pointers into the item's shapes, so the item must outlive them and
            // its shape list must not change meanwhile. The object keeps the box of its outline.
            object->keypoints = &shape;
            continue;
        }
        const std::optional<QRectF> box = labelled_bounds(shape);
        if (!box) {
            report.add(Reason::Dropped, shape.shape_type, QStringLiteral("no keypoint is labelled"), item.file);
            continue;
        }
        ExportObject own {shape.label, {}, {&shape}, *box};
        own.keypoints = &shape;
        objects.push_back(std::move(own));
    }
}

// The text starts with a comma because it is appended to an annotation that already has members.
std::string coco_annotation_keypoints(const ExportObject& object)
{
    if (!object.keypoints)
        return {};
    const ShapeRecord& shape = *object.keypoints;
    std::string out = ",\"keypoints\":[";
    int labelled = 0;
    for (int i = 0; i < shape.points.size(); ++i) {
        const int v = shape.visibility.value(i);
        if (i)
            out += ',';
        // A keypoint with visibility 0 is written as 0,0,0 whatever place its record holds; it
        // keeps its slot, as the order tells which keypoint is meant.
        out += v ? number(shape.points[i].x()) + ',' + number(shape.points[i].y()) : std::string("0,0");
        out += ',' + std::to_string(v);
        labelled += v != KEYPOINT_UNLABELLED;
    }
    return out + "],\"num_keypoints\":" + std::to_string(labelled);
}

std::string coco_category_keypoints(const QString& label)
{
    const SkeletonTemplate* skeleton = Skeletons::installed().find(label);
    if (!skeleton)
        return {};
    std::string out = ",\"keypoints\":[";
    // Dumping through Json adds the quotes and escapes special characters in the name.
    for (int i = 0; i < skeleton->size(); ++i)
        out += (i ? "," : "") + Json(skeleton->keypoints[i].toStdString()).dump();
    out += "],\"skeleton\":[";
    // Edges are stored from 0 and COCO counts from 1: the edge (0, 1) is written as [1,2].
    for (int i = 0; i < skeleton->edges.size(); ++i)
        out += (i ? ",[" : "[") + std::to_string(skeleton->edges[i].first + 1) + ','
            + std::to_string(skeleton->edges[i].second + 1) + ']';
    return out + ']';
}

QString yolo_pose_numbers(const ShapeRecord& keypoints, int width, int height, int decimals)
{
    QStringList numbers;
    for (int i = 0; i < keypoints.points.size(); ++i) {
        const int v = keypoints.visibility.value(i);
        const QPointF p = v ? keypoints.points[i] : QPointF();
        // A width or height of 0 gives 0 instead of a division by zero.
        numbers << QString::number(width > 0 ? p.x() / width : 0.0, 'f', decimals)
                << QString::number(height > 0 ? p.y() / height : 0.0, 'f', decimals) << QString::number(v);
    }
    return numbers.join(QLatin1Char(' '));
}

ImportedKeypoints import_keypoints(const QString& label, const std::vector<double>& numbers)
{
    const SkeletonTemplate* skeleton = Skeletons::installed().find(label);
    if (!skeleton)
        return {std::nullopt, QStringLiteral("no skeleton template for %1 in the configuration").arg(label)};
    // The order of the numbers is the template's order, so the count must fit exactly: 17
    // keypoints take 51 numbers.
    if (numbers.size() != std::size_t(skeleton->size()) * 3)
        return {std::nullopt,
            QStringLiteral("%1 numbers where the template of %2 takes %3 keypoints")
                .arg(numbers.size())
                .arg(label)
                .arg(skeleton->size())};
    ImportShape shape {label, {}, QStringLiteral("keypoints"), std::nullopt};
    Json visibility = Json::array();
    for (std::size_t i = 0; i < numbers.size(); i += 3) {
        const double v = numbers[i + 2];
        // NaN differs from all three values and is refused here too. The coordinates are not
        // tested; the callers see to those.
        if (v != 0 && v != 1 && v != 2)
            return {std::nullopt, QStringLiteral("a visibility of %1, not 0, 1 or 2").arg(v)};
        shape.points.append(v ? QPointF(numbers[i], numbers[i + 1]) : QPointF());
        visibility.push_back(static_cast<int>(v));
    }
    shape.members["visibility"] = std::move(visibility);
    return {std::move(shape), QString()};
}

// An absent segmentation and an empty list both count as no outline. One that is an object, as
// with run-length masks, counts as an outline.
bool coco_keypoints_only(const Json& annotation)
{
    const auto keypoints = annotation.find("keypoints");
    const auto segmentation = annotation.find("segmentation");
    return keypoints != annotation.end() && keypoints->is_array()
        && (segmentation == annotation.end() || (segmentation->is_array() && segmentation->empty()));
}

void read_coco_keypoints(const Json& annotation, const QString& label, std::vector<ImportShape>& made, int& groups,
    ExchangeReport& report, const QString& file)
{
    const auto keypoints = annotation.find("keypoints");
    if (keypoints == annotation.end())
        return;
    std::vector<double> numbers;
    if (keypoints->is_array())
        for (const Json& value : *keypoints)
            numbers.push_back(value.is_number() ? value.get<double>() : NAN);
    ImportedKeypoints imported = import_keypoints(label, numbers);
    // Overrides the result above: import_keypoints looks only at the visibility and would accept a
    // NaN coordinate, or blame the count when the member is not a list.
    if (!keypoints->is_array() || std::any_of(numbers.begin(), numbers.end(), [](double v) { return std::isnan(v); }))
        imported = {std::nullopt, QStringLiteral("keypoints that are not a list of numbers")};
    if (!imported.shape) {
        report.add(Reason::Dropped, QStringLiteral("keypoints"), imported.refusal, file);
        return;
    }
    join_keypoints(made, std::move(*imported.shape), groups);
}

QString read_yolo_pose(const std::vector<double>& row, const QString& label, QSize size, int keypoints, int dims,
    std::vector<ImportShape>& shapes, int& groups)
{
    // With K = 17 and D = 3 a row has 4 + 51 = 55 numbers after the class index; with D = 2 it has
    // 38.
    if (row.size() != 4 + std::size_t(keypoints) * std::size_t(dims))
        return QStringLiteral("a pose row of %1 numbers where kpt_shape takes %2")
            .arg(row.size())
            .arg(4 + keypoints * dims);
    if (std::any_of(row.begin(), row.end(), [](double v) { return !std::isfinite(v); }))
        return QStringLiteral("a coordinate that is not finite");
    const QPointF centre(row[0] * size.width(), row[1] * size.height());
    const QPointF half(row[2] * size.width() / 2, row[3] * size.height() / 2);
    std::vector<double> triples;
    for (int k = 0; k < keypoints; ++k) {
        // The box takes the first four numbers. With three per keypoint, keypoint 1 has x at 7, y
        // at 8 and its visibility at 9.
        const double x = row[4 + k * dims], y = row[5 + k * dims];
        // Without visibilities a keypoint at the origin is the format's unlabelled one.
        const double v = dims == 3 ? row[6 + k * dims] : (x == 0 && y == 0 ? 0 : 2);
        triples.insert(triples.end(), {x * size.width(), y * size.height(), v});
    }
    ImportedKeypoints imported = import_keypoints(label, triples);
    // Refused keypoints drop the whole row, its box included; nothing has been added to shapes
    // yet.
    if (!imported.shape)
        return imported.refusal;
    // Built in a list of its own because join_keypoints puts the whole list it is given into one
    // group; passing shapes would merge the earlier rows.
    std::vector<ImportShape> made {{label, {centre - half, centre + half}, QStringLiteral("rectangle"), std::nullopt}};
    join_keypoints(made, std::move(*imported.shape), groups);
    shapes.insert(shapes.end(), made.begin(), made.end());
    return QString();
}

void join_keypoints(std::vector<ImportShape>& made, ImportShape keypoints, int& groups)
{
    if (!made.empty()) {
        // The first outline's group decides for all. With groups at 0 and no group set, the
        // outlines and keypoints get 1. When there is no outline, the keypoints stay ungrouped and
        // no number is used up.
        const std::optional<int> group = made.front().group_id ? made.front().group_id : std::optional<int>(++groups);
        for (ImportShape& shape : made)
            shape.group_id = group;
        keypoints.group_id = group;
    }
    made.push_back(std::move(keypoints));
}

} // namespace markora::detail
