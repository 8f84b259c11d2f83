#pragma once
// Label statistics over many label files: shapes per label and type, images per label, flags.
#include "dataset/keypoints_check.h"
#include "dataset/label_document.h"

#include <map>
#include <string>

namespace markora {

struct LabelCount
{
    long long shapes = 0;
    long long images = 0; ///< label files with at least one such shape
    std::map<std::string, long long> by_type; ///< shape type -> shapes
    KeypointCounts keypoints; ///< of the label's keypoints shapes
};

struct FlagCount
{
    long long set = 0; ///< times the flag is true
    long long unset = 0; ///< times it is false
};

struct LabelStats
{
    long long files = 0;
    long long shapes = 0;
    std::map<std::string, LabelCount> labels; ///< UTF-8 label -> counts
    std::map<std::string, FlagCount> image_flags; ///< counted per label file
    std::map<std::string, FlagCount> shape_flags; ///< counted per shape

    /// Counts one label file. Shape entries that are not objects with a text label count as
    /// shapes under the label "" so that the totals stay true.
    void add(const LabelDocument& doc);
    /// Adds the counts of other files.
    void merge(const LabelStats& other);
};

} // namespace markora
