/*
 * Moves a shape between its live form and its saved one: toRecord flattens a Shape into a
 * ShapeRecord, toEntry turns such a record into JSON, and toShape rebuilds a closed Shape from it.
 * The functions share no state, and they put an empty object wherever flags or further members are
 * not a JSON object.
 */
#include "core/shape_record.h"

#include <algorithm>

namespace markora {

ShapeRecord toRecord(const Shape& shape)
{
    ShapeRecord record;
    record.label = shape.label.value_or(QString());
    record.points = shape.points;
    record.shape_type = shape.shape_type();
    record.flags = shape.flags.is_object() ? shape.flags : Json::object();
    record.group_id = shape.group_id;
    record.other_data = shape.other_data.is_object() ? shape.other_data : Json::object();
    return record;
}

ShapePtr toShape(const ShapeRecord& record)
{
    auto shape = std::make_shared<Shape>(record.label, std::nullopt, record.shape_type, nullptr, record.group_id);
    // A point equal to the first one closes the shape instead of being added; without one the
    // record's list is the shape's (shared, not copied).
    const QVector<QPointF>& points = record.points;
    // The first point must not be compared with itself, so the search starts at the second. An
    // empty list gets offset 0, because begin plus one would lie past its end.
    const bool repeatsFirst =
        std::any_of(points.constBegin() + (points.isEmpty() ? 0 : 1), points.constEnd(),
                    [&points](const QPointF& p) { return p == points.constFirst(); });
    if (repeatsFirst) {
        shape->points.reserve(points.size());
        for (const QPointF& point : points)
            shape->addPoint(point);
    } else {
        shape->points = points;
    }
    shape->close();
    shape->flags = record.flags.is_object() ? record.flags : Json::object();
    shape->other_data = record.other_data.is_object() ? record.other_data : Json::object();
    return shape;
}

Json toEntry(const ShapeRecord& record)
{
    Json entry = record.other_data.is_object() ? record.other_data : Json::object();
    entry["label"] = record.label.toStdString();
    Json points = Json::array();
    for (const QPointF& p : record.points)
        points.push_back(Json::array({double(p.x()), double(p.y())}));
    entry["points"] = std::move(points);
    // A record without a group still writes the key, with null as its value.
    entry["group_id"] = record.group_id ? Json(*record.group_id) : Json(nullptr);
    entry["shape_type"] = record.shape_type.toStdString();
    entry["flags"] = record.flags.is_object() ? record.flags : Json::object();
    return entry;
}

} // namespace markora
