#pragma once
// The label-file linter: findings per shape and per file, and the repairs that are safe.
#include "dataset/label_document.h"

#include <QSize>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace markora {

/// Finding codes.
namespace lint_code {
inline constexpr const char* UNREADABLE = "unreadable"; ///< no label file at all
inline constexpr const char* INVALID_SHAPE = "invalid-shape"; ///< an entry the reader refuses
inline constexpr const char* MISSING_IMAGE = "missing-image";
inline constexpr const char* SIZE_MISMATCH = "size-mismatch";
inline constexpr const char* OUTSIDE_IMAGE = "outside-image";
inline constexpr const char* TOO_FEW_POINTS = "too-few-points";
inline constexpr const char* ZERO_AREA = "zero-area";
inline constexpr const char* SELF_INTERSECTION = "self-intersection";
inline constexpr const char* DUPLICATE_SHAPE = "duplicate-shape";
inline constexpr const char* EXTRA_POINTS = "extra-points";
inline constexpr const char* UNKNOWN_LABEL = "unknown-label";
inline constexpr const char* BAD_KEYPOINTS = "bad-keypoints"; ///< counts or visibility off the template
} // namespace lint_code

struct LintFinding
{
    std::string code;
    long shape = -1; ///< index in `shapes`, or -1 for the file as a whole
    std::string message;
    bool fixed = false; ///< repaired by the fix (the shape may have been dropped)
};

struct LintOptions
{
    std::optional<std::set<std::string>> labels; ///< the allowed labels, when given
    bool fix = false;
};

struct LintResult
{
    std::vector<LintFinding> findings;
    std::optional<Json> fixed; ///< the repaired document, when a fix changed it
    std::vector<std::string> repairs; ///< one note per repair
};

/// The image's upright size (width x height) from its header, embedded or beside the label file;
/// nullopt, with a missing-image finding, when it cannot be read.
std::optional<QSize> lint_image_size(const LabelDocument& doc, std::vector<LintFinding>* findings);

/// Lints the label document `data` against an image of `image` size (no size: points are not
/// checked against it). With `options.fix`, repairs what is safe: points outside the image are
/// clipped to it (0..width, 0..height) where the shape stays one piece (a mask is cut to the
/// image), shapes with too few
/// points or no area and exact duplicates are dropped, and rectangles, circles, lines and
/// points keep only the points they take.
LintResult lint_label_data(const Json& data, std::optional<QSize> image, const LintOptions& options);

/// The whole check of one file: the image and its stored size, then the shapes.
LintResult lint_label_document(const LabelDocument& doc, const LintOptions& options);

} // namespace markora
