#pragma once
// The JSON label file: the annotations of one image, optionally with the image embedded.
#include "core/file_stamp.h"
#include "core/json.h"
#include "core/pixel_mask.h"

#include <QByteArray>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QVector>

#include <optional>
#include <stdexcept>
#include <utility>

class QImage;

namespace markora {

/// Every read or write failure of a label file; the message is the failure's text.
class LabelFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// One shape entry as read from a label file.
struct ShapeRecord
{
    QString label;
    QVector<QPointF> points;
    QString shape_type = QStringLiteral("polygon"); ///< one of Shape::SHAPE_TYPES
    Json flags = Json::object(); ///< ordered name -> bool
    std::optional<int> group_id;
    Json other_data = Json::object(); ///< the entry's further members, in file order
    PixelMask mask; ///< the pixels of a "mask" shape; points are its box's corners
    QVector<int> visibility; ///< keypoints only, one value per point
};

class LabelFile
{
public:
    /// The extension of label files.
    static const QString suffix;

    /// Empty, or loaded at once from `filename` (throws LabelFileError).
    explicit LabelFile(const std::optional<QString>& filename = std::nullopt);

    // ---- Fields ----
    std::optional<QString> filename; ///< the file last read or written
    Json flags = Json::object(); ///< image-level flags, ordered name -> bool
    QVector<ShapeRecord> shapes;
    std::optional<QString> imagePath; ///< as stored in the file (relative to it)
    /// The page of a multi-page image the file labels, from 1; none for an image of one page.
    std::optional<int> page;
    std::optional<QByteArray> imageData; ///< encoded image bytes
    Json otherData = Json::object(); ///< further top-level keys, in file order
    /// The size of the image as `load` found it (upright for an image file); empty after a load
    /// that left the image to its caller.
    std::optional<QSize> imageSize;
    /// The file's bytes as last read or written, to tell later whether it is still that file.
    std::optional<FileStamp> stamp;

    /// What `load` does with a label file that names its image by path only (imageData null).
    enum class ImageFile
    {
        Load, ///< reads it into imageData through load_image_file
        Leave, ///< leaves imageData empty, for a caller that reads and decodes the image itself once
        Size, ///< leaves imageData empty and reads only the image file's size, from its header
    };

    /// Reads `filename` into the fields; on failure throws LabelFileError and changes nothing.
    /// Embedded image data is decoded to check it, except under ImageFile::Size, which reads
    /// only its header too: a caller that needs no pixels decodes none.
    void load(const QString& filename, ImageFile imageFile = ImageFile::Load);
    /// After a load that left the image file to the caller: logs each stored image size that
    /// differs from the caller's decoded upright `actual`, as a load that reads the image does.
    void check_left_image_size(QSize actual) const;

    /// Writes a label file atomically: a failure throws LabelFileError and leaves any previous
    /// file untouched. `shapes` is the JSON array of shape entries exactly as to be written;
    /// `page` (from 1) is written after the image path, for one page of a multi-page image.
    void save(const QString& filename, const Json& shapes, const QString& imagePath, std::optional<int> imageHeight,
        std::optional<int> imageWidth, const std::optional<QByteArray>& imageData = std::nullopt,
        const Json& otherData = nullptr, const Json& flags = nullptr, std::optional<int> page = std::nullopt);

    /// The image file as encoded bytes, turned upright by its EXIF orientation: JPEG for a
    /// .jpg/.jpeg name, PNG otherwise. Logs "Failed opening image file: {}" and returns
    /// nullopt when it cannot be read, decoded or encoded; never throws.
    static std::optional<QByteArray> load_image_file(const QString& filename);
    /// Why load_image_file gave nothing.
    struct ImageFileFailure
    {
        QString reason;
        bool too_large = false; ///< a valid image above the pixel limit (max_image_pixels)
    };
    /// The same, also telling why a load failed in `failure` (when not null).
    static std::optional<QByteArray> load_image_file(const QString& filename, ImageFileFailure* failure);
    /// The upright pixels of an image file whose name is not .jpg/.jpeg: what load_image_file's
    /// bytes decode to, without making them (the PNG encoding of a big image costs several
    /// times its decoding); img_pil_to_data of the result gives those bytes. Fails, logs and
    /// reports as load_image_file does.
    static std::optional<QImage> load_image_pixels(const QString& filename, ImageFileFailure* failure);
    /// Whether load_image_file keeps `filename`'s image as JPEG (a .jpg/.jpeg name).
    static bool keeps_jpeg(const QString& filename);

    /// True when the extension, in lower case, is ".json".
    static bool is_label_file(const QString& filename);

    /// Decodes the Base64 `imageData` and returns (height, width) corrected to the actual image,
    /// logging an error for each mismatch; a null input stays null. Throws LabelFileError when
    /// the data is no decodable image.
    static std::pair<std::optional<int>, std::optional<int>> _check_image_height_and_width(
        const QString& imageData, std::optional<int> imageHeight, std::optional<int> imageWidth);

private:
    /// The stored imageHeight and imageWidth of a load that left the image file to the caller.
    Json _leftHeight;
    Json _leftWidth;
};

} // namespace markora
