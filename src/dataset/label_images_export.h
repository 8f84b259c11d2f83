#pragma once
// One label file exported as training images: DIR/<name>/image.png, class.png, instance.png and
// labels.txt. Shared by `markora-dataset export` and the Python module, so both write the same bytes.
#include "dataset/shape_raster.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <string>

namespace markora {

/// Class names of a labels file, one per line, the first the background (value 0). Blank lines
/// are skipped; an unreadable file, a name listed twice or no name at all throws std::runtime_error.
LabelNameToValue read_labels(const QString& path);

/// The labels.txt form of a class map: "VALUE NAME" lines in value order.
QByteArray labels_text(const LabelNameToValue& labels);

/// Writes `bytes` through a temporary file renamed over `path`; throws std::runtime_error.
void write_atomically(const QString& path, const QByteArray& bytes);

/// A path as the bytes the system knows it by, for messages that name the very file.
std::string path_text(const QString& path);

/// The folder the outputs of `file` go to: its name without the last extension, inside `out`.
/// Throws std::runtime_error when the name gives no usable folder name.
QString output_folder(const QDir& out, const QString& file);

/// Throws std::runtime_error unless `path`, with every symbolic link on its way followed,
/// stays inside the output folder `out`.
void require_inside(const QDir& out, const QString& path);

/// Exports `file` into its output folder inside `out` (`output_folder`, created when missing):
/// image.png (the embedded PNG as it is, anything else encoded as PNG), class.png and
/// instance.png (palette PNGs; an instance image with more than 254 instances becomes a 16-bit
/// grey PNG) and labels.txt. No output may lead outside `out`.
/// `labels` is the class map so far. Labels first met in this file are appended to it in order
/// of appearance, unless `labels_source` names a fixed labels file: then such a label fails the
/// file. Returns the class map with this file's labels; labels.txt lists exactly that map.
/// Every reason to refuse the file is found before anything is written; a refused file throws
/// std::exception with the reason.
LabelNameToValue export_label_images(const QString& file, const QDir& out, const LabelNameToValue& labels,
                                     const std::string& labels_source = {});

} // namespace markora
