/*
 * Judges keypoints entries in raw JSON by handing them to the label reader's own check instead of
 * repeating its rules. An entry is first copied into a ShapeRecord, then adopt_keypoints either
 * returns a fault or leaves the visibilities in the record for counting. Neither function looks at
 * shape_type, so callers ask is_keypoints_entry first.
 */
#include "dataset/keypoints_check.h"

#include "core/keypoints_record.h"
#include "core/skeleton.h"

namespace markora {

namespace {

/// The record the label-file reader would make of `entry`, for its keypoints check.
ShapeRecord record_of(const Json& entry)
{
    ShapeRecord record;
    record.shape_type = QStringLiteral("keypoints");
    const auto label = entry.find("label");
    if (label != entry.end() && label->is_string())
        record.label = QString::fromStdString(label->get<std::string>());
    const auto points = entry.find("points");
    // Only the number of points is carried over; their coordinates stay at zero and play no part.
    if (points != entry.end() && points->is_array())
        record.points.resize(static_cast<int>(points->size()));
    const auto visibility = entry.find("visibility");
    if (visibility != entry.end())
        record.other_data["visibility"] = *visibility;
    return record;
}

} // namespace

bool is_keypoints_entry(const Json& entry)
{
    if (!entry.is_object())
        return false;
    const auto type = entry.find("shape_type");
    return type != entry.end() && type->is_string() && type->get_ref<const std::string&>() == "keypoints";
}

std::optional<std::string> keypoints_fault(const Json& entry)
{
    ShapeRecord record = record_of(entry);
    return adopt_keypoints(record);
}

void count_keypoints(const Json& entry, KeypointCounts& counts)
{
    ShapeRecord record = record_of(entry);
    if (adopt_keypoints(record))
        return;
    // An entry that passed the check has a template for its label, so the pointer is used without
    // a test.
    const SkeletonTemplate* skeleton = Skeletons::installed().find(record.label);
    for (int i = 0; i < record.visibility.size(); ++i)
        ++counts[skeleton->keypoints[i].toStdString()][static_cast<std::size_t>(record.visibility[i])];
}

} // namespace markora
