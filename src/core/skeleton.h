#pragma once
// Keypoint templates by label (the `skeletons:` key of the configuration): the names of a
// keypoints shape's points in order, the edges drawn between them and the pairs a mirror swaps.
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <utility>
#include <vector>

namespace markora {

/// Visibility of one keypoint, as COCO counts it.
enum KeypointVisibility : int
{
    KEYPOINT_UNLABELLED = 0,
    KEYPOINT_HIDDEN = 1,
    KEYPOINT_VISIBLE = 2,
};

struct SkeletonTemplate
{
    QStringList keypoints;
    QVector<std::pair<int, int>> edges; ///< 0-based keypoint indices
    QVector<std::pair<int, int>> flip; ///< pairs a horizontal mirror exchanges

    int size() const { return keypoints.size(); }
    /// For each keypoint, the one it becomes in a mirrored image (itself when in no pair).
    QVector<int> flipIndex() const;
};

/// The templates of one configuration, in configuration order.
class Skeletons
{
public:
    Skeletons() = default;

    /// The templates of the configuration value `skeletons` (null: none). Throws
    /// std::invalid_argument naming the template and the fault: a name twice, an index out of
    /// range, a keypoint in two flip pairs, an unknown key.
    static Skeletons fromConfig(const Json& skeletons);

    /// The template of `label`, or null.
    const SkeletonTemplate* find(const QString& label) const;
    QStringList labels() const;
    bool empty() const { return _templates.empty(); }

    /// The templates the label-file reader, the canvas and the exchanges use: those of the
    /// shipped configuration until install is called (at start-up, before any thread reads).
    static const Skeletons& installed();
    static void install(Skeletons skeletons);

private:
    std::vector<std::pair<QString, SkeletonTemplate>> _templates;
};

} // namespace markora
