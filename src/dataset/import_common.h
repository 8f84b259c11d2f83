#pragma once
// Pieces the COCO, VOC and YOLO imports share: the shapes they make, the label files they write,
// and the rules for paths and numbers that come from a dataset.
#include "core/label_file.h"
#include "dataset/exchange.h"

#include <QDir>
#include <QPointF>
#include <QSize>
#include <QVector>

#include <map>
#include <optional>
#include <vector>

namespace markora::detail {

struct ImportShape
{
    QString label;
    QVector<QPointF> points;
    QString shape_type;
    std::optional<int> group_id;
    Json members = Json::object(); ///< further members of the shape entry (attributes the format held)
    PixelMask mask = PixelMask(); ///< the pixels of a "mask"
};

/// A polygon that is exactly an exported rectangle (corners from the top left, clockwise, within
/// `tolerance`) comes back as a rectangle; any other stays a polygon.
ImportShape polygon_or_box(const QString& label, const QVector<QPointF>& points, double tolerance);

/// Size of the image file as the window shows it (turned upright by its orientation).
QSize upright_size(const QString& path);

/// Writes `out_file` (inside the output folder `root`) in the label file's written form, the
/// image referred to relatively.
void write_label_file(const QDir& root, const QString& out_file, const QString& image_file, QSize size,
    const std::vector<ImportShape>& shapes, const ImportOptions& options);

/// The path made absolute and clean, once, where a run starts (so "." and "ds" work as given).
QString absolute(const QString& path);
/// Refuses (throws) a file name from a dataset that is absolute or climbs out with "..".
void require_inside_dataset(const QString& name);
/// The name without its last extension, in the folders it names.
QString stem_path(const QString& relative);
/// Refuses (throws) a second source for the same label file.
void refuse_taken(std::map<QString, QString>& taken, const QString& out_file, const QString& source);

/// A finite number from JSON; throws std::runtime_error for anything else.
double number(const Json& value);
/// Text of a JSON value: a string as it is, anything else as its JSON text.
QString text_of(const Json& value);

} // namespace markora::detail
