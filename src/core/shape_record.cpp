/*
 * Converts shapes to the records and JSON entries of label files, and records back to shapes.
 * Saving a shape goes through toRecord and then toEntry, while toShape rebuilds one from a record.
 * The pixels of a mask travel as Base64 PNG text, written by mask_member and read by
 * mask_of_member, which demands that the entry's points and the PNG agree on the box size. The
 * functions share no state, and bad mask input ends in std::invalid_argument with a message fit
 * for the user.
 */
#include "core/shape_record.h"

#include "core/image.h"
#include "core/keypoints_record.h"
#include "core/mask_png.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace markora {

ShapeRecord toRecord(const Shape& shape)
{
    ShapeRecord record;
    record.label = shape.label.value_or(QString());
    record.points = shape.points;
    record.shape_type = shape.shape_type();
    // A mask's points are taken from its pixel box, since shape.points may hold an unrounded drag
    // position. The second corner is exclusive: a box at x 3 with width 5 gives 8, where
    // QRect::right() would give 7.
    if (shape.isMask()) {
        record.mask = shape.mask;
        const QRect box = shape.mask.box();
        record.points = {QPointF(box.left(), box.top()), QPointF(box.left() + box.width(), box.top() + box.height())};
    }
    record.flags = shape.flags.is_object() ? shape.flags : Json::object();
    record.group_id = shape.group_id;
    record.other_data = shape.other_data.is_object() ? shape.other_data : Json::object();
    if (shape.isKeypoints())
        record.visibility = shape.visibility;
    return record;
}

ShapePtr toShape(const ShapeRecord& record)
{
    // The flags go in as null here and are set below, once they are known to be an object.
    auto shape = std::make_shared<Shape>(record.label, std::nullopt, record.shape_type, nullptr, record.group_id);
    // A point equal to the first one closes the shape instead of being added; without one the
    // record's list is the shape's (shared, not copied).
    const QVector<QPointF>& points = record.points;
    // Keypoints are a fixed list: unlabelled ones all sit at the first point's [0, 0].
    const bool repeatsFirst = record.shape_type != QLatin1String("keypoints")
        && std::any_of(points.constBegin() + (points.isEmpty() ? 0 : 1), points.constEnd(),
            [&points](const QPointF& p) { return p == points.constFirst(); });
    // A repeat is dropped wherever it stands, not just at the end: A, B, A, C becomes A, B, C.
    if (repeatsFirst) {
        shape->points.reserve(points.size());
        for (const QPointF& point : points)
            shape->addPoint(point);
    } else {
        shape->points = points;
    }
    // Closes the shape whether or not its points repeated the first one, as records carry no open
    // state.
    shape->close();
    if (shape->isMask()) {
        // The pixels must be in place before syncMaskBox, which replaces the record's points by
        // the corners of their box.
        shape->mask = record.mask;
        shape->syncMaskBox();
    }
    shape->flags = record.flags.is_object() ? record.flags : Json::object();
    shape->other_data = record.other_data.is_object() ? record.other_data : Json::object();
    shape->visibility = record.visibility;
    return shape;
}

Json toEntry(const ShapeRecord& record)
{
    // Starting from the further members lets the assignments below win over any of the same name.
    Json entry = record.other_data.is_object() ? record.other_data : Json::object();
    entry["label"] = record.label.toStdString();
    Json points = Json::array();
    const bool keypoints = record.shape_type == QLatin1String("keypoints");
    for (const QPointF& p : keypoints ? written_keypoints(record) : record.points)
        points.push_back(Json::array({double(p.x()), double(p.y())}));
    entry["points"] = std::move(points);
    // The key is written even without a group, as null.
    entry["group_id"] = record.group_id ? Json(*record.group_id) : Json(nullptr);
    entry["shape_type"] = record.shape_type.toStdString();
    entry["flags"] = record.flags.is_object() ? record.flags : Json::object();
    if (record.shape_type == QLatin1String("mask")) {
        // Json objects keep insertion order, so assigning to an existing "mask" would leave it at
        // its old place; erasing it first moves it to the end.
        entry.erase("mask");
        entry["mask"] = mask_member(record.mask);
    }
    if (keypoints)
        entry["visibility"] = Json(std::vector<int>(record.visibility.begin(), record.visibility.end()));
    return entry;
}

std::string mask_member(const PixelMask& mask)
{
    return b64encode(mask_to_png(mask)).toStdString();
}

namespace {

// The bound of 2^30 lets the caller cast to int and subtract two such values without overflow: the
// widest box is 2 * (2^30 - 1) = 2147483646, just within int.
bool isWhole(double v)
{
    return std::isfinite(v) && v == std::floor(v) && std::abs(v) < (1 << 30);
}

} // namespace

PixelMask mask_of_member(const QVector<QPointF>& points, std::string_view base64)
{
    // The count is tested first, so the indexing after it stays in range. The strict comparisons
    // leave a box of at least 1×1 pixels.
    if (points.size() != 2 || !isWhole(points[0].x()) || !isWhole(points[0].y()) || !isWhole(points[1].x())
        || !isWhole(points[1].y()) || points[1].x() <= points[0].x() || points[1].y() <= points[0].y())
        throw std::invalid_argument("a mask's points must be the whole-number corners [[x0, y0], [x1, y1]] of its box, "
                                    "with x0 < x1 and y0 < y1");
    const QPoint topLeft(int(points[0].x()), int(points[0].y()));
    const QSize box(int(points[1].x()) - topLeft.x(), int(points[1].y()) - topLeft.y());
    QByteArray png;
    try {
        // fromRawData wraps the caller's text without copying it, so the wrapper must not outlive
        // this call.
        png = b64decode(QByteArray::fromRawData(base64.data(), int(base64.size())));
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string("'mask' is not Base64 text (") + e.what() + ")");
    }
    try {
        // The size is compared before the pixels are decoded. A mismatch throws
        // std::invalid_argument, which the MaskPngError handler below lets through unchanged.
        const QSize size = mask_png_size(png);
        if (size != box)
            throw std::invalid_argument("the mask PNG is " + std::to_string(size.width()) + "×"
                + std::to_string(size.height()) + " pixels but its box is " + std::to_string(box.width()) + "×"
                + std::to_string(box.height()));
        return mask_from_png(png, topLeft);
    } catch (const MaskPngError& e) {
        throw std::invalid_argument(std::string("'mask' is not a PNG image of the mask (") + e.what() + ")");
    }
}

void check_mask_inside(const PixelMask& mask, int width, int height)
{
    const QRect box = mask.box();
    // A box may touch the border: in an image 10 wide, left 4 with width 6 ends at the exclusive
    // corner 10 and passes.
    if (QRect(0, 0, width, height).contains(box))
        return;
    throw std::invalid_argument("the mask's box [" + std::to_string(box.left()) + ", " + std::to_string(box.top())
        + ", " + std::to_string(box.left() + box.width()) + ", " + std::to_string(box.top() + box.height())
        + "] lies outside the " + std::to_string(width) + "×" + std::to_string(height) + " image");
}

} // namespace markora
