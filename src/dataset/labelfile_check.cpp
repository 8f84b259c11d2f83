/*
 * Checks one label file against the image it stands for and stops at the first condition that
 * fails. The bytes are parsed, then the real image size is taken from the embedded image or from
 * the file on disk, and the page, the stored size and each shape are compared with it. Failures go
 * through one helper that throws, apart from a missing size key. The order matters, since later
 * steps index into JSON members whose presence and type earlier steps have proved.
 */
#include "dataset/labelfile_check.h"

#include "dataset/keypoints_check.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/image_header.h"
#include "core/image_pages.h"
#include "core/json.h"
#include "core/shape.h"
#include "core/shape_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <climits>
#include <stdexcept>
#include <string>

namespace markora {

namespace {

// Declared noreturn because callers rely on it: the code after a failed test goes on to use the
// value that was tested, with no return of its own.
[[noreturn]] void fail(const QString& reason)
{
    throw CheckFailed(std::string(), reason.toStdString());
}

/// The JSON reader's message without its "[json.exception...] " prefix.
QString parse_message(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what());
    // Cuts after the first "] " only, so brackets later in the message survive; a message without
    // that mark is kept whole.
    if (text.startsWith(QLatin1Char('['))) {
        const int end = text.indexOf(QLatin1String("] "));
        if (end >= 0)
            text = text.mid(end + 2);
    }
    return text;
}

/// Height and width of the image the label file stands for.
QSize image_size(const QString& filename, const Json& data)
{
    // An embedded image wins over imagePath, which is then not opened at all. Absent and null both
    // mean the image is on disk.
    const auto image_data = data.find("imageData");
    if (image_data != data.end() && !image_data->is_null()) {
        if (!image_data->is_string())
            fail(QStringLiteral("imageData is neither text nor null"));
        // Bad Base64 handling and image decoding share one catch, so an exception from either step
        // is reported as an unreadable imageData.
        try {
            return img_data_size(b64decode(QByteArray::fromStdString(image_data->get<std::string>())));
        } catch (const std::exception& e) {
            fail(QStringLiteral("imageData is not a readable image: %1").arg(QString::fromUtf8(e.what())));
        }
    }

    // The caller has already made sure the key exists, so at() cannot throw here; only the type is
    // still open.
    const Json& image_path = data.at("imagePath");
    if (!image_path.is_string())
        fail(QStringLiteral("imagePath is not text"));
    // A relative imagePath is resolved against the label file's folder, not the current one; an
    // absolute path passes through filePath unchanged.
    const QString path = QFileInfo(filename).dir().filePath(QString::fromStdString(image_path.get<std::string>()));
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        fail(QFileInfo::exists(path) ? QStringLiteral("image file cannot be read: %1: %2").arg(path, why)
                                     : QStringLiteral("image file not found: %1").arg(path));
    const QByteArray bytes = file.readAll();
    QSize size;
    try {
        // Decoded all the same (a JPEG at 1/8 size, every scan read), so data cut short fails.
        size = img_data_size(bytes);
    } catch (const std::exception& e) {
        fail(QStringLiteral("image file cannot be read: %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    // The window stores the upright size, so a quarter turn in the EXIF data swaps the sides.
    return upright_size(size, exif_orientation(bytes));
}

/// The value of a key needed for the size comparison; a missing one names itself.
const Json& size_key(const Json& data, const char* key)
{
    // Throws the bare key as the message instead of going through fail, so a missing size key
    // reaches the caller as a different kind of exception from a wrong size.
    const auto it = data.find(key);
    if (it == data.end())
        throw std::out_of_range(key);
    return *it;
}

/// A mask's pixels must be a grey PNG of exactly its box.
void check_mask(const Json& shape, std::size_t i)
{
    // A missing or null shape_type does not compare equal to "mask", so such shapes leave here
    // without a mask being asked for.
    const auto type = shape.find("shape_type");
    if (type == shape.end() || *type != "mask")
        return;
    const auto text = shape.find("mask");
    if (text == shape.end() || !text->is_string())
        fail(QStringLiteral("shape %1: a mask needs its 'mask' member, Base64 text of a PNG").arg(i));
    // Must run after the point loop of the caller, which proves that each point is a pair of
    // numbers; the indexing and the conversions here rely on it.
    QVector<QPointF> points;
    for (const Json& point : shape["points"])
        points.append(QPointF(point[0].get<double>(), point[1].get<double>()));
    try {
        // The decoded mask is thrown away: the call is made for the invalid_argument it raises
        // when pixels and points do not fit together.
        mask_of_member(points, text->get_ref<const std::string&>());
    } catch (const std::invalid_argument& e) {
        fail(QStringLiteral("shape %1: %2").arg(i).arg(QString::fromUtf8(e.what())));
    }
}

/// A page, when the file names one, is a page number its image file has.
void check_page(const QString& filename, const Json& data)
{
    const auto page = data.find("page");
    if (page == data.end() || page->is_null())
        return;
    // The type test comes first so that get is not tried on text. The upper bound protects the
    // cast to int further down: 1 and 2147483647 pass, 0 and 2147483648 fail.
    if (!page->is_number_integer() || page->get<long long>() < 1 || page->get<long long>() > INT_MAX)
        fail(QStringLiteral("page is not a page number from 1"));
    const auto image_data = data.find("imageData");
    if (image_data != data.end() && !image_data->is_null())
        return; // the embedded image is that page alone
    // Reached only without an embedded image, in which case image_size has already proved that
    // imagePath is text. Calling check_page before image_size would lose that guarantee.
    const QString path
        = QFileInfo(filename).dir().filePath(QString::fromStdString(data["imagePath"].get<std::string>()));
    if (const std::optional<QString> why = page_out_of_range(path, static_cast<int>(page->get<long long>())))
        fail(*why);
}

} // namespace

void assert_labelfile_sanity(const QString& filename)
{
    QFile file;
    if (QString why; !open_regular_file(file, filename, why))
        fail(QFileInfo::exists(filename) ? QStringLiteral("cannot read the file: %1").arg(why)
                                         : QStringLiteral("file not found"));
    const QByteArray bytes = file.readAll();
    // Tested on the raw bytes because the JSON parser skips a byte-order mark silently, and the
    // parsed data would no longer show it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        fail(QStringLiteral("the file starts with a UTF-8 byte-order mark"));
    Json data;
    try {
        data = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        fail(QStringLiteral("not UTF-8 JSON: %1").arg(parse_message(e)));
    }

    if (!data.is_object())
        fail(QStringLiteral("the top level is not a JSON object"));
    // Has to come before image_size, which reads this key without looking whether it is there.
    if (!data.contains("imagePath"))
        fail(QStringLiteral("missing key imagePath"));

    // Read before the size keys, so an unreadable image is reported ahead of a missing imageHeight
    // or imageWidth.
    const QSize size = image_size(filename, data);
    check_page(filename, data);

    const Json& height = size_key(data, "imageHeight");
    const Json& width = size_key(data, "imageWidth");
    // JSON values are compared, so for a height of 480 both 480 and 480.0 match, while the text
    // "480" does not. The message dumps the stored values, which leaves the quotes on such text
    // visible.
    if (height != Json(size.height()) || width != Json(size.width())) {
        fail(QStringLiteral("image size mismatch: the image is %1x%2 (width x height), the file says %3x%4")
                 .arg(size.width())
                 .arg(size.height())
                 .arg(QString::fromStdString(width.dump()), QString::fromStdString(height.dump())));
    }

    const auto shapes = data.find("shapes");
    if (shapes == data.end())
        fail(QStringLiteral("missing key shapes"));
    if (!shapes->is_array())
        fail(QStringLiteral("shapes is not a list"));
    for (std::size_t i = 0; i < shapes->size(); ++i) {
        const Json& shape = (*shapes)[i];
        if (!shape.is_object())
            fail(QStringLiteral("shape %1 is not an object").arg(i));
        if (!shape.contains("label"))
            fail(QStringLiteral("shape %1: missing key label").arg(i));
        // The message export and the Python functions give, so the three agree on what a file holds.
        if (const auto type = shape.find("shape_type"); type != shape.end() && !type->is_null()) {
            // A value that is not text is dumped as JSON, so a shape_type of 5 is reported as 5
            // instead of failing in the conversion.
            const QString name = type->is_string() ? QString::fromStdString(type->get<std::string>())
                                                   : QString::fromStdString(type->dump());
            if (!Shape::SHAPE_TYPES.contains(name))
                fail(QStringLiteral("Unexpected shape_type: %1").arg(name));
        }
        const auto points = shape.find("points");
        if (points == shape.end())
            fail(QStringLiteral("shape %1: missing key points").arg(i));
        if (!points->is_array())
            fail(QStringLiteral("shape %1: points is not a list").arg(i));
        // The keypoints check precedes the point loop because that loop reads one visibility entry
        // for each point.
        const bool keypoints = is_keypoints_entry(shape);
        if (keypoints)
            if (const std::optional<std::string> fault = keypoints_fault(shape))
                fail(QStringLiteral("shape %1: %2").arg(i).arg(QString::fromStdString(*fault)));
        // Counts points of a keypoints shape only, as && skips the increment for other types. It
        // must advance once per point, including those that are skipped, to stay in step with
        // visibility.
        std::size_t k = 0;
        for (const Json& point : *points) {
            // Applies to unlabelled keypoints as well: visibility 0 excuses a point from the range
            // test below, not from being two numbers.
            if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
                fail(QStringLiteral("shape %1: point %2 is not a pair of numbers")
                         .arg(i)
                         .arg(QString::fromStdString(point.dump())));
            const double x = point[0].get<double>();
            const double y = point[1].get<double>();
            // An unlabelled keypoint has no place in the image.
            if (keypoints && shape["visibility"][k++] == 0)
                continue;
            // Both edges are inclusive: in an image 640 wide, x = 640 passes and x = 640.5 fails.
            if (!(0 <= x && x <= size.width() && 0 <= y && y <= size.height()))
                fail(QStringLiteral("shape %1: point (%2, %3) outside the image (%4x%5)")
                         .arg(i)
                         .arg(x)
                         .arg(y)
                         .arg(size.width())
                         .arg(size.height()));
        }
        check_mask(shape, i);
    }
}

} // namespace markora
