#pragma once
// Shapes of a label file turned into training data: boolean masks, class and instance
// label images, bounding boxes.
#include "core/json.h"
#include "core/label_file.h"

#include <QPointF>
#include <QString>
#include <QVector>

#include <opencv2/core.hpp>

#include <map>
#include <utility>
#include <vector>

namespace markora {

/// Image size: height, width, then any further entries (channels), which are ignored.
using ImgShape = std::vector<int>;
/// Class value of every label.
using LabelNameToValue = std::map<QString, int>;

/// The mask of one shape: CV_8UC1 of height × width, 1 inside the shape and on its outline, else 0.
/// Pixel (c, r) covers x in [c, c + 1) and y in [r, r + 1): every point goes to the pixel that
/// holds it and the shape is drawn on those pixels, so whole-number corners are included.
/// Lines and line strips are exactly `line_width` pixels across, flat at their end points, with
/// round bends. Circles and points are discs around the pixel of their centre, which is always set;
/// a point's radius is `point_size`.
/// A null, empty or unknown `shape_type` is drawn as a polygon. A point count that does not fit
/// the type throws CheckFailed with the type's message; "mask" has no pixels here and throws
/// CheckFailed (use the form that takes the shape record).
cv::Mat shape_to_mask(const ImgShape& img_shape, const QVector<QPointF>& points, const QString& shape_type = QString(),
    int line_width = 10, int point_size = 5);

/// The mask of one shape record: as above for the six types drawn by points, and a mask
/// shape's own pixels (as far as they lie in the image) for "mask".
cv::Mat shape_to_mask(const ImgShape& img_shape, const ShapeRecord& shape, int line_width = 10, int point_size = 5);

/// The pixels of a polygon with holes by the polygon rule above: the outer ring filled with its
/// outline, less the pixels strictly inside each hole's outline (a hole's outline bounds the
/// region and stays in it, as the outer one does). Rings of fewer than 3 points draw nothing.
cv::Mat polygon_with_holes_to_mask(
    const ImgShape& img_shape, const QVector<QPointF>& outer, const QVector<QVector<QPointF>>& holes);

/// Deprecated: `shape_to_mask` with the default line width and point size; logs a warning.
cv::Mat polygons_to_mask(
    const ImgShape& img_shape, const QVector<QPointF>& polygons, const QString& shape_type = QString());

/// Class and instance label images (CV_32SC1), in that order. Later shapes win where shapes
/// overlap. Instances are numbered from 1 by first appearance of (label, group_id); a shape
/// without a group is an instance of its own. A label missing from `label_name_to_value`
/// throws std::out_of_range.
std::pair<cv::Mat, cv::Mat> shapes_to_label(
    const ImgShape& img_shape, const QVector<ShapeRecord>& shapes, const LabelNameToValue& label_name_to_value);
/// The same for shapes as they stand in a label file's `shapes` array (objects with `label`,
/// `points` and optionally `group_id` of any value and `shape_type`, and for a mask its "mask");
/// entries of the wrong form throw std::invalid_argument.
std::pair<cv::Mat, cv::Mat> shapes_to_label(
    const ImgShape& img_shape, const Json& shapes, const LabelNameToValue& label_name_to_value);
/// The same into `cls` and `ins`, whose memory is kept when they already hold an image of this
/// size and type (CV_32SC1): an export of many images of one size allocates them once.
void shapes_to_label(const ImgShape& img_shape, const QVector<ShapeRecord>& shapes,
    const LabelNameToValue& label_name_to_value, cv::Mat& cls, cv::Mat& ins);

/// Deprecated: the class label image with the map "_background_" → 0 and every further label
/// numbered by first appearance (1, 2, …); logs a warning. Returns the image and the map.
std::pair<cv::Mat, LabelNameToValue> markora_shapes_to_label(
    const ImgShape& img_shape, const QVector<ShapeRecord>& shapes);
std::pair<cv::Mat, LabelNameToValue> markora_shapes_to_label(const ImgShape& img_shape, const Json& shapes);

/// Boxes of N masks given as one N × height × width array (a 3-dimensional cv::Mat; channels of a
/// 2-D one count as its last dimension, as in an N × height × width array): N × 4, CV_32FC1,
/// rows (y1, x1, y2, x2) with y2 and x2 just past the last row and column. A boolean array is
/// CV_8U holding only 0 and 1. A wrong number of dimensions or element type, or a mask without
/// any true pixel, throws std::invalid_argument.
cv::Mat masks_to_bboxes(const cv::Mat& masks);

/// N masks of equal size stacked into one N × height × width array for `masks_to_bboxes`.
cv::Mat stack_masks(const std::vector<cv::Mat>& masks);

} // namespace markora
