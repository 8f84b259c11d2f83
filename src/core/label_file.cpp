/*
 * Writes label files and turns image files into upright bytes or pixels. Saving checks the given
 * sizes against the image to embed, streams the JSON into a temporary file while hashing it, and
 * replaces the target last; the object's own fields change only after that. Both image readers go
 * through one helper that logs a failed read or decode and gives an empty result, whereas saving
 * reports its failures as LabelFileError. One size comparison serves saving, the Base64 check and
 * the later check of an image that a load left to its caller.
 */
#include "core/label_file.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/json_writer.h"
#include "core/label_file_detail.h"
#include "core/logger.h"
#include "core/native_image.h"
#include "core/stream_hash.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace markora {

const QString LabelFile::suffix = QStringLiteral(".json");

namespace {

const char* const kVersion = MARKORA_VERSION;

// The keys a label file gives a meaning of its own; every other top-level key is kept as is.
const char* const kTopLevelKeys[]
    = {"version", "imageData", "imagePath", "page", "shapes", "flags", "imageHeight", "imageWidth"};

template <size_t N> bool isOneOf(const std::string& key, const char* const (&keys)[N])
{
    for (const char* k : keys)
        if (key == k)
            return true;
    return false;
}

/// The size of encoded image data. Decoded, not read from the header: data cut short has a
/// complete header, and only decoding finds that its pixels are missing.
QSize actualSize(const QByteArray& imageBytes)
{
    try {
        return img_data_size(imageBytes);
    } catch (const std::exception& e) {
        throw LabelFileError(e.what());
    }
}

} // namespace

namespace detail {

// Decodes first, so undecodable data throws before any size is compared or corrected.
QSize checkSize(const QByteArray& imageBytes, const Json& storedHeight, const Json& storedWidth, SizeCheck* corrected)
{
    const QSize actual = actualSize(imageBytes);
    compareSize(actual, storedHeight, storedWidth, corrected);
    return actual;
}

// A null stored size makes no claim: it is not logged and stays null in the result. Any other
// value is replaced by the actual one. For an image 640 wide and 480 high, a stored height of 480
// and width of 600 log one error, for the width, and give 480 and 640.
void compareSize(const QSize& actual, const Json& storedHeight, const Json& storedWidth, SizeCheck* corrected)
{
    // Only a JSON integer can match, so a stored 480.0 or "480" counts as a mismatch even for a
    // height of 480.
    const auto matches
        = [](const Json& stored, int value) { return stored.is_number_integer() && stored.get<long long>() == value; };
    if (!storedHeight.is_null() && !matches(storedHeight, actual.height()))
        LOG_ERROR("imageHeight does not match with imageData or imagePath, so getting imageHeight from actual image.");
    if (!storedWidth.is_null() && !matches(storedWidth, actual.width()))
        LOG_ERROR("imageWidth does not match with imageData or imagePath, so getting imageWidth from actual image.");
    if (corrected) {
        corrected->height = storedHeight.is_null() ? std::nullopt : std::optional<int>(actual.height());
        corrected->width = storedWidth.is_null() ? std::nullopt : std::optional<int>(actual.width());
    }
}

} // namespace detail

namespace {

Json optionalInt(std::optional<int> value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

void LabelFile::check_left_image_size(QSize actual) const
{
    // Only logs: with no place for corrected sizes, the stored ones stay as they are. They start
    // out null, so nothing is logged when no size was kept.
    detail::compareSize(actual, _leftHeight, _leftWidth, nullptr);
}

LabelFile::LabelFile(const std::optional<QString>& filename)
{
    if (filename)
        load(*filename);
    this->filename = filename;
}

void LabelFile::save(const QString& filename, const Json& shapes, const QString& imagePath,
    std::optional<int> imageHeight, std::optional<int> imageWidth, const std::optional<QByteArray>& imageData,
    const Json& otherData, const Json& flags, std::optional<int> page)
{
    // Checked before the file is opened. The writer does not look for repeated keys, so an extra
    // "shapes" here would appear in the file a second time.
    if (!otherData.is_null()) {
        if (!otherData.is_object())
            throw LabelFileError("otherData must be a JSON object");
        for (auto it = otherData.begin(); it != otherData.end(); ++it)
            if (isOneOf(it.key(), kTopLevelKeys))
                throw LabelFileError("otherData key '" + it.key() + "' would replace a label file key");
    }

    // Lives outside the block because the writer is later given a view of this text, not a copy.
    QByteArray b64;
    // Without image data there is nothing to compare with, and the given sizes are written as they
    // are.
    if (imageData) {
        detail::SizeCheck corrected;
        detail::checkSize(*imageData, optionalInt(imageHeight), optionalInt(imageWidth), &corrected);
        imageHeight = corrected.height;
        imageWidth = corrected.width;
        b64 = b64encode(*imageData);
    }

    // Written beside the target and renamed over it, so a failure keeps the previous file.
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, file.errorString()).toStdString());
    bool writeFailed = false;
    StreamHash hash;
    // A failed write only sets the flag, and later chunks are then no longer written. The flag is
    // tested once the writer has finished.
    JsonWriter writer([&file, &writeFailed, &hash](std::string_view chunk) {
        hash.add(chunk);
        if (!writeFailed && !write_all(file, chunk.data(), static_cast<qint64>(chunk.size())))
            writeFailed = true;
    });
    static const Json noFlags = Json::object();
    static const Json noShapes = Json::array();
    try {
        writer.beginObject();
        writer.key("version");
        writer.value(kVersion);
        writer.key("flags");
        // Null stands for "none given", so the file still gets an empty object here and an empty
        // array for the shapes.
        writer.value(flags.is_null() ? noFlags : flags);
        writer.key("shapes");
        writer.value(shapes.is_null() ? noShapes : shapes);
        writer.key("imagePath");
        writer.value(imagePath.toStdString());
        if (page) {
            writer.key("page");
            writer.value(Json(*page));
        }
        writer.key("imageData");
        if (imageData)
            writer.value(std::string_view(b64.constData(), static_cast<size_t>(b64.size())));
        else
            writer.value(Json(nullptr));
        writer.key("imageHeight");
        writer.value(optionalInt(imageHeight));
        writer.key("imageWidth");
        writer.value(optionalInt(imageWidth));
        if (otherData.is_object())
            for (auto it = otherData.begin(); it != otherData.end(); ++it) {
                writer.key(it.key());
                writer.value(it.value());
            }
        writer.endObject();
        // Hands over the text still buffered, so the failure flag is final only after this call.
        writer.finish();
    } catch (const JsonWriteError& e) {
        // Part of the text may already be in the temporary file; cancelling drops it and the
        // target keeps its old content.
        file.cancelWriting();
        throw LabelFileError(e.what());
    }
    if (writeFailed) {
        // The message is taken before cancelling, which could change the device's error state.
        const QString error = file.errorString();
        file.cancelWriting();
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, error).toStdString());
    }
    QString why;
    if (!commit_atomically(file, why))
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, why).toStdString());
    // Set only after the commit, so a failed save leaves the object describing the earlier file.
    // The shapes, flags and image fields are not updated from the arguments.
    this->filename = filename;
    this->page = page;
    this->stamp = FileStamp::ofHash(filename, hash.size(), hash.value());
}

std::optional<QByteArray> LabelFile::load_image_file(const QString& filename)
{
    return load_image_file(filename, nullptr);
}

namespace {

/// Reads `filename` and turns its bytes into a result with `convert`; failures are logged and
/// told in `failure` (when not null), and give nullopt.
template <typename Convert>
auto readImageFile(const QString& filename, LabelFile::ImageFileFailure* failure, Convert convert)
    -> std::optional<decltype(convert(QByteArray()))>
{
    // Returns nullopt so that each failing path can log, fill in the reason and leave in one
    // statement.
    const auto failed = [&filename, failure](const QString& reason, bool tooLarge = false) {
        LOG_ERROR(QStringLiteral("%1: %2").arg(filename, reason));
        LOG_ERROR(QStringLiteral("Failed opening image file: %1").arg(filename));
        if (failure)
            *failure = {reason, tooLarge};
        return std::nullopt;
    };
    QFile file;
    if (QString why; !open_regular_file(file, filename, why))
        return failed(why);
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own and may return just the part it could read, so the
    // device is asked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    try {
        return convert(bytes);
    } catch (const ImageTooLarge& e) {
        return failed(QString::fromUtf8(e.what()), true);
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

} // namespace

bool LabelFile::keeps_jpeg(const QString& filename)
{
    // Goes by the name alone, and by its last extension: "a.JPG" counts as JPEG, "a.jpg.png" does
    // not.
    const QString ext = QFileInfo(filename).suffix().toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
}

std::optional<QByteArray> LabelFile::load_image_file(const QString& filename, ImageFileFailure* failure)
{
    const bool jpeg = keeps_jpeg(filename);
    return readImageFile(filename, failure, [jpeg](const QByteArray& bytes) {
        // A TIFF of more than 8-bit RGB stays as it is: its samples have no other container.
        if (!jpeg && wants_native_data(bytes) && !bytes.startsWith("\x89PNG"))
            return bytes;
        return upright_image_data(bytes, jpeg);
    });
}

std::optional<QImage> LabelFile::load_image_pixels(const QString& filename, ImageFileFailure* failure)
{
    // Thrown outside the helper, so this misuse by a caller reaches it as an exception and is not
    // logged as an unreadable image.
    if (keeps_jpeg(filename))
        throw std::logic_error("a JPEG is kept as JPEG: its pixels come from its upright bytes");
    return readImageFile(filename, failure,
        [](const QByteArray& bytes) { return apply_orientation(img_data_to_pil(bytes), exif_orientation(bytes)); });
}

bool LabelFile::is_label_file(const QString& filename)
{
    // Drops the directories, so a dot in a folder's name cannot be taken for the extension.
    const QString name = QFileInfo(filename).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A name that is only an extension, such as ".json", has none.
    if (dot <= 0)
        return false;
    // Leading dots do not count as a name: "..json" has its last dot at 1 and start also reaches
    // 1, so it is refused, while ".a.json" stops at 1, before its last dot at 2, and passes.
    int start = 0;
    while (start < dot && name[start] == QLatin1Char('.'))
        ++start;
    if (start == dot)
        return false;
    return name.mid(dot).toLower() == suffix;
}

std::pair<std::optional<int>, std::optional<int>> LabelFile::_check_image_height_and_width(
    const QString& imageData, std::optional<int> imageHeight, std::optional<int> imageWidth)
{
    QByteArray bytes;
    try {
        bytes = b64decode(imageData.toLatin1());
    } catch (const std::exception& e) {
        throw LabelFileError(e.what());
    }
    // Outside the try block because checkSize already throws LabelFileError. For an image 480
    // high, a given height of 100 and no width return 480 and nothing, with one error logged.
    detail::SizeCheck corrected;
    detail::checkSize(bytes, optionalInt(imageHeight), optionalInt(imageWidth), &corrected);
    return {corrected.height, corrected.width};
}

} // namespace markora
