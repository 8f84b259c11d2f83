#pragma once
// A label file held as its JSON document, for tools that change a few values in many files:
// every key, its order and every value stay as read, no image is decoded, and writing goes
// through LabelFile's writer so the result is in the label file's written form.
#include "core/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace markora {

/// A file that is no label file, or cannot be written without changing more than was asked.
class LabelDocumentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct LabelDocument
{
    QString path; ///< as given
    QByteArray bytes; ///< the file as read
    QDateTime modified; ///< its modification time when read
    Json data; ///< the parsed document; a JSON object whose `shapes` is an array

    /// Reads and parses `path`. Throws LabelDocumentError when the file cannot be read, is not
    /// JSON, or is not an object with a `shapes` list.
    static LabelDocument read(const QString& path);

    const Json& shapes() const { return data["shapes"]; }
};

/// The shape type of a shape entry: its `shape_type`, or "polygon" when absent or null; the
/// empty text when the entry is not an object or the type is not text.
std::string shape_type_of(const Json& entry);

/// The bytes LabelFile's writer produces for `data` (its image data, sizes, flags, shapes and
/// further keys; the version is the program's own). Throws LabelDocumentError when `data`
/// cannot be written as a label file (an `imagePath` that is not text, image data that is not
/// Base64 of an image).
QByteArray render_label_document(const Json& data);

/// Writes `data` to `target` with LabelFile's writer (atomically). Throws LabelDocumentError.
void write_label_document(const Json& data, const QString& target);

/// Where `rendered` differs from `original` other than in the `version` line (which always
/// names the program that wrote the file): the 1-based line number, or 0 when they agree.
int first_difference_beyond_version(const QByteArray& original, const QByteArray& rendered);

/// The label files among `paths`: files as given, folders searched recursively (hidden entries
/// and the manifests of label changes skipped), in natural order, each file once. Throws
/// LabelDocumentError naming a path that does not exist.
QStringList find_label_files(const QStringList& paths);

/// True for the file names of label-change manifests, which a folder search skips.
bool is_manifest_name(const QString& file_name);

} // namespace markora
