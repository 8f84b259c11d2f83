#include "core/label_file.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/json_writer.h"
#include "core/logger.h"
#include "core/shape.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <limits>

namespace markora {

const QString LabelFile::suffix = QStringLiteral(".json");

namespace {

const char* const kVersion = MARKORA_VERSION;

// The keys a label file gives a meaning of its own; every other top-level key is kept as is.
const char* const kTopLevelKeys[] = {"version", "imageData", "imagePath", "shapes", "flags", "imageHeight", "imageWidth"};
const char* const kShapeKeys[] = {"label", "points", "shape_type", "flags", "group_id"};

template <size_t N>
bool isOneOf(const std::string& key, const char* const (&keys)[N])
{
    for (const char* k : keys)
        if (key == k)
            return true;
    return false;
}

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

QString majorVersion(const QString& version)
{
    return version.section(QLatin1Char('.'), 0, 0);
}

/// Height and width of encoded image data from its header, falling back to a full decode for
/// formats whose reader cannot tell the size alone.
std::pair<int, int> actualSize(const QByteArray& imageBytes)
{
    QBuffer buffer;
    buffer.setData(imageBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (reader.canRead()) {
        const QSize size = reader.size();
        if (size.isValid())
            return {size.height(), size.width()};
    }
    const QImage image = img_data_to_pil(imageBytes);
    return {image.height(), image.width()};
}

struct SizeCheck
{
    std::optional<int> height;
    std::optional<int> width;
};

/// Compares the stored size with the actual image and logs each mismatch; throws on data that
/// is no image.
void checkSize(const QByteArray& imageBytes, const Json& storedHeight, const Json& storedWidth, SizeCheck* corrected)
{
    std::pair<int, int> actual;
    try {
        actual = actualSize(imageBytes);
    } catch (const std::exception& e) {
        throw LabelFileError(e.what());
    }
    const auto matches = [](const Json& stored, int value) {
        return stored.is_number_integer() && stored.get<long long>() == value;
    };
    if (!storedHeight.is_null() && !matches(storedHeight, actual.first))
        LOG_ERROR("imageHeight does not match with imageData or imagePath, so getting imageHeight from actual image.");
    if (!storedWidth.is_null() && !matches(storedWidth, actual.second))
        LOG_ERROR("imageWidth does not match with imageData or imagePath, so getting imageWidth from actual image.");
    if (corrected) {
        corrected->height = storedHeight.is_null() ? std::nullopt : std::optional<int>(actual.first);
        corrected->width = storedWidth.is_null() ? std::nullopt : std::optional<int>(actual.second);
    }
}

Json optionalInt(std::optional<int> value)
{
    return value ? Json(*value) : Json(nullptr);
}

bool isFlagMap(const Json& flags)
{
    if (!flags.is_object())
        return false;
    for (const auto& item : flags.items())
        if (!item.value().is_boolean())
            return false;
    return true;
}


/// Builds the document like the library's own DOM parser, except that the points of shape
/// entries go straight into point lists: a label file is mostly points, and one small JSON
/// array per point would dominate the time and memory of a load. A shape entry's "points"
/// member then holds an empty binary value (which JSON text cannot produce) as a marker.
class LabelFileSax final : public nlohmann::json_sax<Json>
{
public:
    Json root;
    std::vector<QVector<QPointF>> points; ///< by shape index
    std::string error;                    ///< set when the SAX run stopped on bad points

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)) && value(v); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)) && value(v); }
    bool number_float(number_float_t v, const string_t&) override { return number(v) && value(v); }
    bool string(string_t& v) override { return value(std::move(v)); }
    bool binary(binary_t& v) override { return value(std::move(v)); }

    bool start_object(std::size_t) override
    {
        if (inPoints())
            return badPoints();
        if (stack.size() >= kMaxDepth)
            return tooDeep();
        stack.push_back(place(Json::object()));
        return true;
    }
    bool key(string_t& k) override
    {
        if (inPoints())
            return badPoints();
        element = &(*stack.back())[k];
        if (stack.size() == 1)
            nextIsShapes = k == "shapes";
        else if (stack.size() == 3 && shapes && stack[1] == shapes && k == "points")
            nextIsPoints = true;
        return true;
    }
    bool end_object() override
    {
        stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (pointsShape >= 0) {
            if (inPoint)
                return badPoints();
            inPoint = true;
            coords = 0;
            return true;
        }
        if (nextIsPoints) {
            nextIsPoints = false;
            pointsShape = static_cast<long>(shapes->size()) - 1;
            if (points.size() <= static_cast<size_t>(pointsShape))
                points.resize(pointsShape + 1);
            points[pointsShape].clear();
            *element = Json::binary({});
            return true;
        }
        if (stack.size() >= kMaxDepth)
            return tooDeep();
        const bool isShapes = nextIsShapes && stack.size() == 1;
        Json* array = place(Json::array());
        if (isShapes) {
            shapes = array;
            points.clear();
        }
        stack.push_back(array);
        return true;
    }
    bool end_array() override
    {
        if (pointsShape >= 0) {
            if (inPoint) {
                if (coords != 2)
                    return badPoints();
                points[pointsShape].append(QPointF(xy[0], xy[1]));
                inPoint = false;
            } else {
                pointsShape = -1;
            }
            return true;
        }
        stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        throw LabelFileError(ex.what());
    }

private:
    // Copying, writing and freeing values recurses once per level; no label file needs more.
    static constexpr size_t kMaxDepth = 256;

    std::vector<Json*> stack;
    Json* element = nullptr;
    Json* shapes = nullptr;
    bool nextIsShapes = false;
    bool nextIsPoints = false;
    long pointsShape = -1; ///< the shape whose points are being read, or -1
    bool inPoint = false;
    int coords = 0;
    double xy[2] = {0, 0};

    bool inPoints() const { return pointsShape >= 0; }

    bool tooDeep()
    {
        error = "The label file nests values more than " + std::to_string(kMaxDepth) + " levels deep";
        return false;
    }

    bool badPoints()
    {
        error = QStringLiteral("shapes[%1]: 'points' must be a list of [x, y] number pairs")
                    .arg(pointsShape)
                    .toStdString();
        return false;
    }

    /// Takes a number inside a points list; outside one, lets the value be stored as usual.
    bool number(double v)
    {
        if (!inPoints())
            return true;
        if (!inPoint || coords == 2)
            return badPoints();
        xy[coords++] = v;
        return true;
    }

    template <typename T>
    bool value(T&& v)
    {
        if (inPoints()) {
            // Numbers were taken by number(); anything else has no place in a points list.
            if constexpr (std::is_arithmetic_v<std::decay_t<T>> && !std::is_same_v<std::decay_t<T>, bool>)
                return true;
            else
                return badPoints();
        }
        place(Json(std::forward<T>(v)));
        return true;
    }

    Json* place(Json&& v)
    {
        nextIsPoints = false;
        if (stack.empty()) {
            root = std::move(v);
            return &root;
        }
        if (stack.back()->is_array()) {
            stack.back()->push_back(std::move(v));
            return &stack.back()->back();
        }
        *element = std::move(v);
        return element;
    }
};

[[noreturn]] void shapeError(size_t index, const QString& text)
{
    throw LabelFileError(QStringLiteral("shapes[%1]: %2").arg(index).arg(text).toStdString());
}

ShapeRecord readShape(const Json& entry, size_t index, QVector<QPointF>* parsedPoints)
{
    if (!entry.is_object())
        shapeError(index, QStringLiteral("a shape entry must be a JSON object"));
    ShapeRecord record;

    const auto label = entry.find("label");
    if (label == entry.end())
        shapeError(index, QStringLiteral("missing key 'label'"));
    if (!label->is_string())
        shapeError(index, QStringLiteral("'label' must be text"));
    record.label = fromUtf8(label->get_ref<const std::string&>());

    const auto points = entry.find("points");
    if (points == entry.end())
        shapeError(index, QStringLiteral("missing key 'points'"));
    if (points->is_binary() && parsedPoints) {
        record.points = std::move(*parsedPoints);
    } else {
        if (!points->is_array())
            shapeError(index, QStringLiteral("'points' must be a list of [x, y] number pairs"));
        record.points.reserve(static_cast<int>(points->size()));
        for (const Json& point : *points) {
            if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
                shapeError(index, QStringLiteral("'points' must be a list of [x, y] number pairs"));
            record.points.append(QPointF(point[0].get<double>(), point[1].get<double>()));
        }
    }

    const auto type = entry.find("shape_type");
    if (type != entry.end() && !type->is_null()) {
        const QString name = type->is_string() ? fromUtf8(type->get_ref<const std::string&>())
                                               : fromUtf8(type->dump());
        if (!type->is_string() || !Shape::SHAPE_TYPES.contains(name))
            throw LabelFileError(QStringLiteral("Unexpected shape_type: %1").arg(name).toStdString());
        record.shape_type = name;
    }

    const auto flags = entry.find("flags");
    if (flags != entry.end() && !flags->is_null()) {
        if (!isFlagMap(*flags))
            shapeError(index, QStringLiteral("'flags' must be a map of flag names to true or false"));
        record.flags = *flags;
    }

    const auto groupId = entry.find("group_id");
    if (groupId != entry.end() && !groupId->is_null()) {
        if (!groupId->is_number_integer())
            shapeError(index, QStringLiteral("'group_id' must be an integer or null"));
        const long long value = groupId->get<long long>();
        if (groupId->is_number_unsigned() && groupId->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
            shapeError(index, QStringLiteral("'group_id' is out of range"));
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            shapeError(index, QStringLiteral("'group_id' is out of range"));
        record.group_id = static_cast<int>(value);
    }

    for (auto it = entry.begin(); it != entry.end(); ++it)
        if (!isOneOf(it.key(), kShapeKeys))
            record.other_data[it.key()] = it.value();
    return record;
}

} // namespace

LabelFile::LabelFile(const std::optional<QString>& filename)
{
    if (filename)
        load(*filename);
    this->filename = filename;
}

void LabelFile::load(const QString& filename)
{
    QFile file;
    QString why;
    if (!open_regular_file(file, filename, why))
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, why).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, file.errorString()).toStdString());
    file.close();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw LabelFileError("Unexpected UTF-8 byte-order mark at the start of the file");

    LabelFileSax sax;
    try {
        if (!Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &sax))
            throw LabelFileError(sax.error);
    } catch (const Json::exception& e) {
        throw LabelFileError(e.what());
    }
    Json& data = sax.root;
    if (!data.is_object())
        throw LabelFileError("The top level of a label file must be a JSON object");
    const auto require = [&data](const char* key) -> const Json& {
        const auto it = data.find(key);
        if (it == data.end())
            throw LabelFileError(std::string("Missing key '") + key + "'");
        return *it;
    };

    const auto version = data.find("version");
    if (version == data.end() || version->is_null()) {
        LOG_WARNING(QStringLiteral("Loading JSON file (%1) of unknown version").arg(filename));
    } else {
        if (!version->is_string())
            throw LabelFileError("'version' must be text");
        const QString fileVersion = fromUtf8(version->get_ref<const std::string&>());
        if (majorVersion(fileVersion) != majorVersion(QString::fromLatin1(kVersion)))
            LOG_WARNING(QStringLiteral("This JSON file (%1) may be incompatible with current markora. "
                                       "version in file: %2, current version: %3")
                            .arg(filename, fileVersion, QString::fromLatin1(kVersion)));
    }

    const Json& storedData = require("imageData");
    const Json& storedPath = require("imagePath");
    if (!storedPath.is_string())
        throw LabelFileError("'imagePath' must be text");
    const QString newImagePath = fromUtf8(storedPath.get_ref<const std::string&>());

    QByteArray newImageData;
    if (storedData.is_string()) {
        const std::string& text = storedData.get_ref<const std::string&>();
        try {
            newImageData = b64decode(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
        } catch (const std::exception& e) {
            throw LabelFileError(e.what());
        }
    } else if (storedData.is_null()) {
        const QString imageFile = QDir(QFileInfo(filename).path()).filePath(newImagePath);
        const std::optional<QByteArray> loaded = load_image_file(imageFile);
        if (!loaded)
            throw LabelFileError(QStringLiteral("Failed opening image file: %1").arg(imageFile).toStdString());
        newImageData = *loaded;
    } else {
        throw LabelFileError("'imageData' must be Base64 text or null");
    }

    Json newFlags = Json::object();
    const auto flags = data.find("flags");
    if (flags != data.end() && !flags->is_null()) {
        if (!isFlagMap(*flags))
            throw LabelFileError("'flags' must be a map of flag names to true or false");
        newFlags = *flags;
    }

    const auto stored = [&data](const char* key) {
        const auto it = data.find(key);
        return it == data.end() ? Json(nullptr) : *it;
    };
    checkSize(newImageData, stored("imageHeight"), stored("imageWidth"), nullptr);

    const Json& storedShapes = require("shapes");
    if (!storedShapes.is_array())
        throw LabelFileError("'shapes' must be a list of shape entries");
    QVector<ShapeRecord> newShapes;
    newShapes.reserve(static_cast<int>(storedShapes.size()));
    for (size_t i = 0; i < storedShapes.size(); ++i)
        newShapes.append(readShape(storedShapes[i], i, i < sax.points.size() ? &sax.points[i] : nullptr));

    Json newOtherData = Json::object();
    for (auto it = data.begin(); it != data.end(); ++it)
        if (!isOneOf(it.key(), kTopLevelKeys))
            newOtherData[it.key()] = std::move(it.value());

    this->flags = std::move(newFlags);
    this->shapes = std::move(newShapes);
    this->imagePath = newImagePath;
    this->imageData = std::move(newImageData);
    this->filename = filename;
    this->otherData = std::move(newOtherData);
}

void LabelFile::save(const QString& filename,
                     const Json& shapes,
                     const QString& imagePath,
                     std::optional<int> imageHeight,
                     std::optional<int> imageWidth,
                     const std::optional<QByteArray>& imageData,
                     const Json& otherData,
                     const Json& flags)
{
    if (!otherData.is_null()) {
        if (!otherData.is_object())
            throw LabelFileError("otherData must be a JSON object");
        for (auto it = otherData.begin(); it != otherData.end(); ++it)
            if (isOneOf(it.key(), kTopLevelKeys))
                throw LabelFileError("otherData key '" + it.key() + "' would replace a label file key");
    }

    QByteArray b64;
    if (imageData) {
        SizeCheck corrected;
        checkSize(*imageData, optionalInt(imageHeight), optionalInt(imageWidth), &corrected);
        imageHeight = corrected.height;
        imageWidth = corrected.width;
        b64 = b64encode(*imageData);
    }

    // Written beside the target and renamed over it, so a failure keeps the previous file.
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, file.errorString()).toStdString());
    bool writeFailed = false;
    JsonWriter writer([&file, &writeFailed](std::string_view chunk) {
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
        writer.value(flags.is_null() ? noFlags : flags);
        writer.key("shapes");
        writer.value(shapes.is_null() ? noShapes : shapes);
        writer.key("imagePath");
        writer.value(imagePath.toStdString());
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
        writer.finish();
    } catch (const JsonWriteError& e) {
        file.cancelWriting();
        throw LabelFileError(e.what());
    }
    if (writeFailed) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, error).toStdString());
    }
    QString why;
    if (!commit_atomically(file, why))
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, why).toStdString());
    this->filename = filename;
}

std::optional<QByteArray> LabelFile::load_image_file(const QString& filename)
{
    const auto failed = [&filename]() -> std::optional<QByteArray> {
        LOG_ERROR(QStringLiteral("Failed opening image file: %1").arg(filename));
        return std::nullopt;
    };
    QFile file;
    if (QString why; !open_regular_file(file, filename, why)) {
        LOG_ERROR(QStringLiteral("%1: %2").arg(filename, why));
        return failed();
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed();

    QImage image;
    try {
        image = img_data_to_pil(bytes);
    } catch (const std::exception&) {
        return failed();
    }
    image = apply_exif_orientation(image, bytes);

    const QString ext = QFileInfo(filename).suffix().toLower();
    const bool jpeg = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
    // JPEG cannot hold transparency; refusing beats silently dropping it.
    if (jpeg && image.hasAlphaChannel())
        return failed();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg)
        writer.setQuality(75);
    if (!writer.write(image))
        return failed();
    return encoded;
}

bool LabelFile::is_label_file(const QString& filename)
{
    const QString name = QFileInfo(filename).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A name that is only an extension, such as ".json", has none.
    if (dot <= 0)
        return false;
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
    SizeCheck corrected;
    checkSize(bytes, optionalInt(imageHeight), optionalInt(imageWidth), &corrected);
    return {corrected.height, corrected.width};
}

} // namespace markora
