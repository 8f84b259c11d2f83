#pragma once
// Label files turned into the datasets training frameworks read (COCO instances, Pascal VOC,
// Ultralytics YOLO), and such datasets turned back into label files. Nothing is lost silently:
// every shape a format cannot hold as it is appears in the returned report.
#include "dataset/exchange_report.h"
#include "dataset/shape_raster.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace markora {

enum class YoloTask
{
    Detect,
    Segment,
    Pose
};

/// Called after each file with the number of files done and the total; returning false cancels
/// the run (files already written stay, the dataset-wide files are not written).
using ExchangeProgress = std::function<bool(std::size_t done, std::size_t total)>;

struct ExchangeOptions
{
    /// Fixed class values (a labels file: the first entry is the background, value 0). Without
    /// them classes are numbered 1, 2, … by first appearance over the sorted files.
    std::optional<LabelNameToValue> labels;
    /// Lines, line strips and points become polygons of this width; without it they are dropped.
    std::optional<double> line_width;
    YoloTask yolo_task = YoloTask::Detect;
    /// The share of images (0 to 1) that go to the `val` split instead of `train`, chosen by a
    /// hash of each file's name, so that adding files never moves the ones already split.
    double val_fraction = 0;
    /// VOC: images that are not JPEG stay in their own format in JPEGImages/ instead of being
    /// encoded as JPEG (reported either way).
    bool voc_keep_images = false;
    /// Files processed at once; 0 means the number of cores. The output does not depend on it.
    int jobs = 0;
    /// Only the shard_index-th (from 1) of shard_count slices of the sorted files is exported.
    int shard_index = 1;
    int shard_count = 1;
    ExchangeProgress progress;
    /// MOT: frames per second written to seqinfo.ini; 0 takes the rate of the video beside the
    /// frames folder, or 25 when there is none.
    double frame_rate = 0;
};

/// "val" or "train": the split of a file of base name `stem` for `val_fraction`.
QString split_of(const QString& stem, double val_fraction);

/// The files in the order every export uses: sorted by path, duplicates removed.
QStringList sorted_label_files(const QStringList& files);
/// The `index`-th (from 1) of `count` contiguous slices of `files`; throws std::invalid_argument
/// unless 1 <= index <= count.
QStringList shard_of(const QStringList& files, int index, int count);

/// `out`/annotations.json (COCO instances) and `out`/images/; with a val fraction one file per
/// split, annotations-train.json and annotations-val.json. With shards the JSON file is
/// annotations[-SPLIT]-K-of-N.json (K padded to the digits of N), ready for merge_coco. Writes
/// the report as export-report.txt.
ExchangeReport export_coco(const QStringList& files, const QString& out, const ExchangeOptions& options = {});
/// The Pascal VOC devkit layout in `out` (torchvision opens it as ROOT/VOCdevkit/VOC2012):
/// Annotations/*.xml, JPEGImages/*.jpg, SegmentationClass/*.png, SegmentationObject/*.png and
/// the image lists ImageSets/Main/SPLIT.txt and ImageSets/Segmentation/SPLIT.txt (train, and val
/// with a val fraction).
ExchangeReport export_voc(const QStringList& files, const QString& out, const ExchangeOptions& options = {});
/// Ultralytics layout: `out`/images/, `out`/labels/*.txt (with a val fraction images/train/,
/// images/val/, labels/train/, labels/val/), `out`/data.yaml.
ExchangeReport export_yolo(const QStringList& files, const QString& out, const ExchangeOptions& options = {});

/// MOT Challenge ground truth of video frame label files (`<video>_frames/<video>_NNNNNN.json`;
/// other files count as frames of their folder in sorted order): per sequence `out`/<video>/
/// gt/gt.txt (frame, track ID, left, top, width, height, 1, class, 1 for each object's box, the
/// group ID its track ID), seqinfo.ini and img1/NNNNNN.<ext>. Objects without a group ID get
/// track IDs of their own after the sequence's highest.
ExchangeReport export_mot(const QStringList& files, const QString& out, const ExchangeOptions& options = {});

/// Joins COCO files into one with images, annotations and categories renumbered from 1 (categories
/// united by name in order of first appearance). Throws std::runtime_error on unreadable input.
void merge_coco(const QStringList& inputs, const QString& out);

struct ImportOptions
{
    /// Embed the image in each label file instead of referring to it.
    bool with_image_data = false;
    /// Where a COCO file's images are; empty means images/ beside it, else its own folder.
    QString images;
};

/// Imports write label files in the window's written form, referring to the images (or embedding
/// them). A lone polygon that is exactly an axis-aligned box, its corners in the order top left,
/// top right, bottom right, bottom left (the order exports write rectangles in), comes back as a
/// rectangle.

/// One label file per image of a COCO instances file, written to `out`; the polygons of one
/// annotation share a group ID (numbered from 1 in each image), a run-length mask becomes its box.
ExchangeReport import_coco(const QString& annotations, const QString& out, const ImportOptions& options = {});
/// One label file per Annotations/*.xml of a VOC folder (boxes).
ExchangeReport import_voc(const QString& root, const QString& out, const ImportOptions& options = {});
/// One label file per image of an Ultralytics folder (images/, labels/, data.yaml).
ExchangeReport import_yolo(const QString& root, const QString& out, const ImportOptions& options = {});

} // namespace markora
