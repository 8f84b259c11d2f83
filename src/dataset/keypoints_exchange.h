#pragma once
// Keypoints shapes in the exchange formats: the objects they belong to on export (the rectangle
// or polygon of the same label and group), COCO's keypoint members, YOLO pose's numbers, and
// the keypoints shapes an import makes of them.
#include "dataset/exchange_common.h"
#include "dataset/import_common.h"

#include <QStringList>

#include <string>
#include <vector>

namespace markora::detail {

/// Gives each keypoints shape of `item` to the object of its label and group, or to an object
/// of its own whose box is the bounds of its labelled keypoints. Shapes whose label the fixed
/// labels leave out, and shapes without a labelled keypoint, go to `report` as dropped.
void attach_keypoints(
    const ExportItem& item, const ExchangeOptions& options, std::vector<ExportObject>& objects, ExchangeReport& report);

/// `,"keypoints":[x1,y1,v1,…],"num_keypoints":N` of an object with keypoints; empty otherwise.
std::string coco_annotation_keypoints(const ExportObject& object);
/// `,"keypoints":[names…],"skeleton":[[a,b],…]` (1-based) for a label with a template; else empty.
std::string coco_category_keypoints(const QString& label);

/// `x1 y1 v1 … xK yK vK` normalised by the image size, with `decimals` digits.
QString yolo_pose_numbers(const ShapeRecord& keypoints, int width, int height, int decimals);

/// The keypoints shape of `label` from K (x, y, v) triples in `numbers`, or a text saying why
/// there is none: no template for the label, another keypoint count, a visibility outside 0..2.
struct ImportedKeypoints
{
    std::optional<ImportShape> shape;
    QString refusal;
};
ImportedKeypoints import_keypoints(const QString& label, const std::vector<double>& numbers);

/// Whether a COCO annotation holds keypoints and no outline: its bbox is then theirs, no shape.
bool coco_keypoints_only(const Json& annotation);
/// The keypoints shape of a COCO annotation with `keypoints`, joined to the outlines `made` of
/// it; what cannot be read goes to `report`.
void read_coco_keypoints(const Json& annotation, const QString& label, std::vector<ImportShape>& made, int& groups,
    ExchangeReport& report, const QString& file);

/// The rectangle and keypoints shape (one group) of a YOLO pose row `cx cy w h x1 y1 [v1] …`
/// normalised by `size`, appended to `shapes`; the reason when the row cannot be read.
QString read_yolo_pose(const std::vector<double>& row, const QString& label, QSize size, int keypoints, int dims,
    std::vector<ImportShape>& shapes, int& groups);

/// Puts `keypoints` into one group with the outlines `made` of the same object (numbering a new
/// group from `groups` when they have none), then appends it to `made`.
void join_keypoints(std::vector<ImportShape>& made, ImportShape keypoints, int& groups);

} // namespace markora::detail
