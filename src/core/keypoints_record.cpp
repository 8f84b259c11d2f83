/*
 * Checks a keypoints record against its label's template and moves its visibility list from the
 * raw members into the typed field; for writing, it zeroes the points that are not labelled.
 */
#include "core/keypoints_record.h"

#include "core/skeleton.h"

namespace markora {

namespace {

std::string named(const ShapeRecord& record)
{
    return "keypoints shape '" + record.label.toStdString() + "'";
}

} // namespace

std::optional<std::string> adopt_keypoints(ShapeRecord& record)
{
    const SkeletonTemplate* skeleton = Skeletons::installed().find(record.label);
    if (!skeleton)
        return named(record) + " has no skeleton template (add one under 'skeletons' in the configuration)";
    const int k = skeleton->size();
    if (record.points.size() != k)
        return named(record) + " has " + std::to_string(record.points.size()) + " points; its template has "
            + std::to_string(k);
    const auto found = record.other_data.find("visibility");
    if (found == record.other_data.end() || !found->is_array())
        return named(record) + " needs 'visibility', a list of " + std::to_string(k) + " values 0, 1 or 2";
    // Settles the range for the loop below, which indexes both this list and the template's
    // keypoints up to k.
    if (int(found->size()) != k)
        return named(record) + " has " + std::to_string(found->size()) + " visibility values; its template has "
            + std::to_string(k);
    QVector<int> visibility;
    visibility.reserve(k);
    for (int i = 0; i < k; ++i) {
        const Json& v = (*found)[size_t(i)];
        // The type test comes first because reading text as a number throws and 1.5 would be cut
        // to 1. The range is tested in 64 bits because 4294967297 would narrow to 1 and pass.
        if (!v.is_number_integer() || v.get<long long>() < KEYPOINT_UNLABELLED || v.get<long long>() > KEYPOINT_VISIBLE)
            return named(record) + ": visibility " + v.dump() + " of keypoint " + std::to_string(i) + " ("
                + skeleton->keypoints[i].toStdString() + ") is not 0, 1 or 2";
        visibility.append(v.get<int>());
    }
    // Reached only when every check has passed, so a reported fault leaves the record unchanged.
    record.other_data.erase(found);
    record.visibility = std::move(visibility);
    return std::nullopt;
}

QVector<QPointF> written_keypoints(const ShapeRecord& record)
{
    QVector<QPointF> points = record.points;
    // A record without a visibility list keeps all its points.
    for (int i = 0; i < points.size() && i < record.visibility.size(); ++i)
        if (record.visibility[i] == KEYPOINT_UNLABELLED)
            points[i] = QPointF(0, 0);
    return points;
}

} // namespace markora
