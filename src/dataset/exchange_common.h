#pragma once
// Pieces the exchange formats share: reading a label file for export, turning shapes into the
// polygons and boxes a format holds, placing images, and the ordered parallel run.
#include "core/label_file.h"
#include "dataset/exchange.h"

#include <QDir>
#include <QRectF>

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace markora::detail {

/// One label file as an export needs it.
struct ExportItem
{
    QString file; ///< as given
    QString stem; ///< base name of every output of the file
    LabelFile label_file; ///< shapes and image data
    int width = 0;
    int height = 0;
    QString image_source; ///< the image file to link; empty when the image is only embedded
};

/// Reads `file` (throws LabelFileError / std::runtime_error when it cannot).
ExportItem load_export_item(const QString& file, const QString& stem);

/// Which files an export may write its images as.
enum class ImageFiles
{
    AsTheyAre, ///< the image's own format
    Jpeg, ///< JPEG only (VOC's JPEGImages): other formats are encoded at JPEG_QUALITY
};
constexpr int JPEG_QUALITY = 95;

/// The image of `item` as `dir`/stem.EXT, inside the output folder `root`: the image file
/// hard-linked (copied where a link is not possible), or the embedded bytes as they are (PNG when
/// they are neither PNG nor JPEG). An image file with an EXIF orientation other than 1 is written
/// upright instead, since most consumers ignore the orientation: a JPEG turned losslessly, any
/// other image (or a JPEG whose sides do not allow the lossless turn) as PNG. Every conversion
/// goes to `report`. Returns the file name written (without the folder).
QString place_image(const ExportItem& item, const QDir& root, const QDir& dir, ExchangeReport& report,
    ImageFiles files = ImageFiles::AsTheyAre);

/// What a format does with one kind of shape.
struct FormatRules
{
    bool boxes_only = false; ///< YOLO detect: every object becomes its box
    bool split_groups = false; ///< YOLO segment: one object per polygon
    bool rasterised = false; ///< VOC: outlines become masks, boxes in the XML
    bool mask_pixels = false; ///< COCO, VOC: masks are written as their pixels, not traced
    QString group_note; ///< reported for each further shape of a group, when set
    bool keypoints = false; ///< holds keypoints shapes as keypoints (attach_keypoints)
};

/// One object of an image: the shapes sharing a label and group ID (or one shape without a group).
struct ExportObject
{
    QString label;
    std::vector<QVector<QPointF>> polygons; ///< outlines in image coordinates
    std::vector<const ShapeRecord*> shapes; ///< the shape of each polygon (one may give several);
                                            ///< an object of keypoints alone: that shape
    QRectF box; ///< box around the polygons
    bool pixels = false; ///< a mask is among the shapes: write its pixels
    const ShapeRecord* keypoints = nullptr; ///< the keypoints shape of the object, when it has one
};

/// Cuts the object's polygons to the image rectangle [0, width] x [0, height], as COCO and
/// YOLO consumers expect them: a polygon the border cuts apart becomes its pieces, one left
/// without area inside the image is dropped; `box` becomes the bounds of what is left. Each change
/// goes to `report`. Returns false when nothing of the object is left. `polygons` no longer
/// match `shapes` one to one afterwards.
bool clip_object_to_image(ExportObject& object, int width, int height, ExchangeReport& report, const QString& file);

/// The objects of `item` under `rules`; every shape not carried over as it is goes to `report`.
/// Shapes whose label is missing from the fixed `labels` are dropped.
std::vector<ExportObject> export_objects(
    const ExportItem& item, const ExchangeOptions& options, const FormatRules& rules, ExchangeReport& report);

/// The union mask of an object's shapes from the dataset rasteriser (lines and points with the
/// export's line width), over the part `roi` of the image that can hold it: `mask` is CV_8UC1 of
/// roi's size, 1 inside. Both are empty when the object lies outside the image.
struct ObjectMask
{
    cv::Rect roi;
    cv::Mat mask;
};
ObjectMask object_mask(const ExportObject& object, int height, int width, const ExchangeOptions& options);

/// Items of a run in sorted order with their output stems; a later file whose stem is taken is
/// refused with a message (second of the pair) instead of overwriting the first.
struct PlannedFile
{
    QString file;
    QString stem;
    QString refusal;
};
std::vector<PlannedFile> plan_files(const QStringList& files, const ExchangeOptions& options);

/// Fixed labels or first appearance: the class value of `label`, adding it when it is new.
class ClassMap
{
public:
    explicit ClassMap(const std::optional<LabelNameToValue>& fixed);
    /// Class value (1, 2, … unless fixed); -1 for a label outside fixed labels.
    int value(const QString& label);
    /// Names of values 1..max in value order; gaps hold empty names.
    QStringList names() const;
    bool fixed() const { return _fixed; }

private:
    bool _fixed;
    LabelNameToValue _values;
};

/// Creates `path` (and parents); throws std::runtime_error when it cannot.
QDir make_dir(const QString& path);
/// make_dir for a folder of images, which also removes the temporary links a killed run left.
QDir make_image_dir(const QString& path);
/// The bytes of a regular file (a FIFO or device is refused without reading from it); throws
/// std::runtime_error naming the file and the reason.
QByteArray read_file(const QString& path);
/// Writes `bytes` atomically to `path`, which must stay inside the output folder `root` once
/// symbolic links are followed; throws std::runtime_error when it cannot. Not synced: a sync per
/// file of a bulk export would cost more than the writing (the dataset-wide files are synced).
void write_file(const QDir& root, const QString& path, const QByteArray& bytes);
/// Runs `write`, which writes `path`, a file of the whole dataset; a failure joins `report` as a
/// failure of that file instead of ending the run, so that the report still says what was written.
void write_dataset_file(ExchangeReport& report, const QString& path, const std::function<void()>& write);
/// Writes the report as `name` in the output folder `root`; when it cannot, the failure joins the
/// report (which the caller still shows).
void save_report(ExchangeReport& report, const QDir& root, const QString& name);
/// Class values written into per-image files must agree between shards, so sharded runs of
/// such formats need fixed labels; throws std::invalid_argument otherwise.
void require_fixed_labels_for_shards(const ExchangeOptions& options);
/// The suffix of shard outputs, "-K-of-N", or empty for a whole run.
QString shard_suffix(const ExchangeOptions& options);
/// Numbers in the shortest text that reads back as the same double.
std::string number_text(double value);

} // namespace markora::detail

namespace markora::detail {

/// The loop every export shares: plans the files, runs `produce` for each file on the worker
/// threads (throwing refuses the file), then `consume` in file order on this thread (throwing
/// refuses the file too), merges each file's report in order and reports progress. Returns the
/// report of the run; failures are in it, not thrown.
ExchangeReport run_export(const QString& title, const QStringList& files, const ExchangeOptions& options,
    const std::function<void(std::size_t, const PlannedFile&, ExchangeReport&)>& produce,
    const std::function<int(std::size_t, const PlannedFile&)>& consume, std::size_t* planned = nullptr);

} // namespace markora::detail
