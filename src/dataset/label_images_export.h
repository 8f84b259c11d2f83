#pragma once
// One label file exported as training images: DIR/<name>/image.png, class.png, instance.png and
// labels.txt. Shared by `markora-dataset export` and the Python module, so both write the same bytes.
#include "dataset/shape_raster.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace markora {

/// The zlib level PNGs are written with unless told otherwise: photos hardly shrink further at
/// higher levels, which take several times as long.
constexpr int DEFAULT_PNG_LEVEL = 1;
constexpr int MIN_PNG_LEVEL = 0;
constexpr int MAX_PNG_LEVEL = 9;

/// The memory one export works in, kept for the next file: the label images and the images
/// written from them are allocated again only when the next image has another size. A set is
/// used by one export at a time.
struct LabelImageBuffers
{
    cv::Mat cls; ///< class label image, CV_32SC1
    cv::Mat ins; ///< instance label image, CV_32SC1
    QImage class_png; ///< class values as palette indices
    QImage instance_png; ///< instance numbers as palette indices, or 16-bit grey beyond a palette
};

/// Buffer sets for exports running on several threads: each export takes a set for its file and
/// gives it back, so there are never more sets than exports running at once.
class LabelImageBufferPool
{
public:
    /// A set taken from the pool, given back when the lease ends.
    class Lease
    {
    public:
        Lease(LabelImageBufferPool& pool, std::unique_ptr<LabelImageBuffers> buffers);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        LabelImageBuffers& operator*() const { return *_buffers; }
        LabelImageBuffers* get() const { return _buffers.get(); }

    private:
        LabelImageBufferPool& _pool;
        std::unique_ptr<LabelImageBuffers> _buffers;
    };

    /// A free set, or a new one when all are in use.
    Lease take();

private:
    std::mutex _mutex;
    std::vector<std::unique_ptr<LabelImageBuffers>> _free;
};

/// How export_label_images writes its files.
struct LabelImageOptions
{
    /// zlib level of every PNG it encodes, MIN_PNG_LEVEL to MAX_PNG_LEVEL: the pixels are the
    /// same at every level, only the size and the time differ.
    int png_level = DEFAULT_PNG_LEVEL;
    /// Memory to work in (see LabelImageBuffers); null works in memory of its own.
    LabelImageBuffers* buffers = nullptr;
};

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
/// image.png (PNG data as it is, anything else encoded as PNG; an image file the label file
/// names is turned upright by its EXIF orientation, and decoded once), class.png and
/// instance.png (palette PNGs; an instance image with more than 254 instances becomes a 16-bit
/// grey PNG) and labels.txt. No output may lead outside `out`.
/// `labels` is the class map so far. Labels first met in this file are appended to it in order
/// of appearance, unless `labels_source` names a fixed labels file: then such a label fails the
/// file. Returns the class map with this file's labels; labels.txt lists exactly that map.
/// Every reason to refuse the file is found before anything is written; a refused file throws
/// std::exception with the reason.
/// A `png_level` outside 0-9 throws std::invalid_argument before anything is read.
/// The same as LabelImageExport's three steps in a row.
LabelNameToValue export_label_images(const QString& file, const QDir& out, const LabelNameToValue& labels,
    const std::string& labels_source = {}, const LabelImageOptions& options = {});

/// export_label_images in three steps, so that several files can be worked on at once while the
/// class values still follow the order of the files: the first step needs nothing from other
/// files, the second (cheap) takes the class map as the files before left it, the third writes.
class LabelImageExport
{
public:
    /// Reads `file`, decodes its image once and draws its label images, with class values of its
    /// own for now. Throws at once only when the file gives no output folder inside `out` (or
    /// the PNG level is outside 0-9); any other reason to refuse the file is kept for `classes`,
    /// so that the reasons come in the order export_label_images finds them.
    LabelImageExport(const QString& file, const QDir& out, const LabelImageOptions& options = {});
    ~LabelImageExport();
    LabelImageExport(const LabelImageExport&) = delete;
    LabelImageExport& operator=(const LabelImageExport&) = delete;

    /// The folder the outputs go to.
    const QString& folder() const;

    /// The class map `labels` with the labels first met in this file appended (see
    /// export_label_images), kept for `write`. Throws the reason the file is refused, if any;
    /// nothing has been written then.
    LabelNameToValue classes(const LabelNameToValue& labels, const std::string& labels_source = {});

    /// Writes image.png, class.png, instance.png and labels.txt; only after `classes`.
    void write();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace markora
