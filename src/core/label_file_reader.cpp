// Reading label files: one pass of simdjson's On-Demand parser over the file's bytes builds the
// shape records directly. Points, the bulk of a label file, go straight into point lists; every
// other value the program keeps becomes a Json value exactly as the JSON library's own parser
// would read it (key order, last of duplicate keys, integers kept apart from floating-point
// numbers, integers beyond 2^53 kept whole), so a load and a save change nothing.
//
// Failures keep the order of a full parse followed by checks: the parse itself (syntax, UTF-8,
// nesting depth, a points list that is not [x, y] pairs) fails at once, in file order; every
// other check runs after the whole file has been read, in the order of the loading steps.
#include "core/label_file.h"

#include "core/file_io.h"
#include "core/image_buffer.h"
#include "core/keypoints_record.h"

#include "core/image.h"
#include "core/image_header.h"
#include "core/image_pages.h"
#include "core/label_file_detail.h"
#include "core/logger.h"
#include "core/native_image.h"
#include "core/shape.h"
#include "core/shape_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace markora {
namespace {

namespace od = simdjson::ondemand;

const char* const kVersion = MARKORA_VERSION;

// Copying, writing and freeing values recurses once per level; no label file needs more.
constexpr size_t kMaxDepth = 256;

// Levels of nesting, the top-level object being level 1.
constexpr size_t kTopLevelValue = 2;
constexpr size_t kShapeEntry = 3;
constexpr size_t kShapeMember = 4;

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

QString majorVersion(const QString& version)
{
    return version.section(QLatin1Char('.'), 0, 0);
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

[[noreturn]] void fileError(const QString& filename, const QFile& file)
{
    throw LabelFileError(QStringLiteral("%1: %2").arg(filename, file.errorString()).toStdString());
}

struct FreeMemory
{
    void operator()(char* memory) const { std::free(memory); }
};

/// The file's bytes followed by the zeroed padding the parser may read past the end.
class FileBytes
{
public:
    /// Room for `size` bytes and the padding; empty when memory runs out. A large file's bytes
    /// sit in huge pages: a label file of 100,000 polygons is 170 MB, and the 4 KiB faults of a
    /// fresh buffer cost more than parsing it.
    explicit FileBytes(size_t size)
        : length(size)
        , memory(static_cast<char*>(large_buffer(size + simdjson::SIMDJSON_PADDING, &allocated)))
    {
        if (memory)
            std::memset(memory.get() + length, 0, allocated - length);
    }

    bool isNull() const { return !memory; }
    char* data() { return memory.get(); }
    size_t size() const { return length; }
    simdjson::padded_string_view view() const { return simdjson::padded_string_view(memory.get(), length, allocated); }
    std::string_view text() const { return {memory.get(), length}; }

private:
    size_t length;
    size_t allocated = 0;
    std::unique_ptr<char, FreeMemory> memory;
};

/// The whole file, read straight into the padded buffer.
FileBytes readBytes(const QString& filename)
{
    QFile file;
    if (QString why; !open_regular_file(file, filename, why))
        throw LabelFileError(QStringLiteral("%1: %2").arg(filename, why).toStdString());
    const auto allocate = [&filename](size_t size) {
        FileBytes bytes(size);
        if (bytes.isNull())
            throw LabelFileError(QStringLiteral("%1: not enough memory to read the file").arg(filename).toStdString());
        return bytes;
    };
    const qint64 expected = file.isSequential() ? 0 : file.size();
    FileBytes bytes = allocate(static_cast<size_t>(expected));
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = file.read(bytes.data() + got, expected - got);
        if (n < 0)
            fileError(filename, file);
        if (n == 0)
            break;
        got += n;
    }
    // A file that tells no size, or whose size changed while it was read.
    const QByteArray rest = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fileError(filename, file);
    if (got == expected && rest.isEmpty())
        return bytes;
    FileBytes all = allocate(static_cast<size_t>(got + rest.size()));
    std::memcpy(all.data(), bytes.data(), static_cast<size_t>(got));
    std::memcpy(all.data() + got, rest.constData(), static_cast<size_t>(rest.size()));
    return all;
}

// The parser's own buffers grow with the file too (four bytes of index per byte of JSON, and
// five thirds of a byte of text), and simdjson keeps them private with no way to place them. An
// explicit instantiation may name a private member; it hands the member pointers out here so
// that those buffers can get the same advice.
// The members are those of simdjson 3.0's parser; another version may name or lay them out
// otherwise, so the build stops here until they are checked against it.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0,
    "label_file_reader.cpp reaches the private buffers of simdjson 3.0's ondemand::parser "
    "(implementation, string_buf): check ParserStages and ParserText against this simdjson");
template <typename Tag, typename Tag::Type member> struct ExposeMember
{
    friend typename Tag::Type exposed(Tag) { return member; }
};
struct ParserStages
{
    using Type = std::unique_ptr<simdjson::internal::dom_parser_implementation> od::parser::*;
    friend Type exposed(ParserStages);
};
struct ParserText
{
    using Type = std::unique_ptr<uint8_t[]> od::parser::*;
    friend Type exposed(ParserText);
};
template struct ExposeMember<ParserStages, &od::parser::implementation>;
template struct ExposeMember<ParserText, &od::parser::string_buf>;

/// Makes `parser` ready for `size` bytes of JSON, its large buffers in huge pages.
simdjson::error_code allocateInHugePages(od::parser& parser, size_t size)
{
    if (const simdjson::error_code error = parser.allocate(size); error != simdjson::SUCCESS)
        return error;
    if (const auto& stages = parser.*exposed(ParserStages()))
        advise_huge_pages(stages->structural_indexes.get(), size * sizeof(uint32_t));
    advise_huge_pages((parser.*exposed(ParserText())).get(), size * 5 / 3);
    return simdjson::SUCCESS;
}

/// What the file holds under one top-level key the loading steps read.
struct Member
{
    bool present = false;
    Json value;
};

class Reader
{
public:
    explicit Reader(const FileBytes& bytes)
        : begin(bytes.text().data())
    {
        check(allocateInHugePages(parser, bytes.size()));
        check(parser.iterate(bytes.view()).get(doc));
        started = true;
        const od::json_type type = take<od::json_type>(doc.type());
        if (type != od::json_type::object) {
            toJson(doc, 1);
            if (type == od::json_type::array)
                checkEnd();
            return;
        }
        rootIsObject = true;
        for (auto item : take<od::object>(doc.get_object())) {
            od::field field = take<od::field>(std::move(item));
            const std::string_view key = take<std::string_view>(field.unescaped_key());
            od::value& value = field.value();
            if (key == "shapes")
                readShapes(value);
            else if (key == "imageData")
                readImageData(value);
            else if (key == "version")
                keep(version, value);
            else if (key == "imagePath")
                keep(imagePath, value);
            else if (key == "flags")
                keep(flags, value);
            else if (key == "imageHeight")
                keep(imageHeight, value);
            else if (key == "imageWidth")
                keep(imageWidth, value);
            else if (key == "page")
                keep(page, value);
            else
                otherData[std::string(key)] = toJson(value, kTopLevelValue);
        }
        checkEnd();
    }

    bool rootIsObject = false;
    Member version;
    Member imagePath;
    Member flags;
    Member imageHeight;
    Member imageWidth;
    Member page;
    /// imageData: Base64 text (pointing into the parser's buffers) or another value.
    bool imageDataPresent = false;
    std::optional<std::string_view> imageDataText;
    Json imageDataOther;
    /// shapes: the records when it is a list, and the first failure of its entries.
    bool shapesPresent = false;
    bool shapesIsList = false;
    QVector<ShapeRecord> shapes;
    std::optional<std::string> shapesError;
    Json otherData = Json::object();

private:
    od::parser parser;
    od::document doc;
    const char* begin;
    bool started = false; ///< the document exists and can tell where the parse stopped
    /// One text per distinct label: labels repeat across thousands of shapes.
    QHash<QByteArray, QString> labels;
    /// Points are read here and then copied to a list of their exact size: grown in place,
    /// each shape's list would keep up to half its size again unused for as long as it lives.
    QVector<QPointF> pointsRead;

    [[noreturn]] void fail(simdjson::error_code error)
    {
        std::string text = "parse error";
        const char* at = nullptr;
        if (started && doc.current_location().get(at) == simdjson::SUCCESS && at >= begin)
            text += " at byte " + std::to_string(at - begin);
        throw LabelFileError(text + ": " + simdjson::error_message(error));
    }

    void check(simdjson::error_code error)
    {
        if (error != simdjson::SUCCESS)
            fail(error);
    }

    template <typename T, typename Result> T take(Result&& result)
    {
        T value {};
        check(std::forward<Result>(result).get(value));
        return value;
    }

    static std::string_view unwrap(std::string_view text) { return text; }
    std::string_view unwrap(simdjson::simdjson_result<std::string_view>&& result)
    {
        return take<std::string_view>(std::move(result));
    }

    /// After the top-level list or object nothing may follow. (A scalar at the top level is
    /// checked for that by the parser as it is read.)
    void checkEnd()
    {
        const char* at = nullptr;
        if (doc.current_location().get(at) != simdjson::OUT_OF_BOUNDS)
            fail(simdjson::TRAILING_CONTENT);
    }

    [[noreturn]] static void tooDeep()
    {
        throw LabelFileError("The label file nests values more than " + std::to_string(kMaxDepth) + " levels deep");
    }

    /// Any value as the JSON library's parser builds it; `level` is the nesting level it takes.
    template <typename Value> Json toJson(Value& value, size_t level)
    {
        switch (take<od::json_type>(value.type())) {
        case od::json_type::object: {
            if (level > kMaxDepth)
                tooDeep();
            od::object object = take<od::object>(value.get_object());
            return members(object, level);
        }
        case od::json_type::array: {
            if (level > kMaxDepth)
                tooDeep();
            Json array = Json::array();
            for (auto item : take<od::array>(value.get_array())) {
                od::value element = take<od::value>(std::move(item));
                array.push_back(toJson(element, level + 1));
            }
            return array;
        }
        case od::json_type::string:
            return Json(std::string(take<std::string_view>(value.get_string())));
        case od::json_type::boolean: {
            bool flag = false;
            if (value.get_bool().get(flag) != simdjson::SUCCESS)
                fail(unwrap(value.raw_json_token()).front() == 't' ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR);
            return Json(flag);
        }
        case od::json_type::null:
            if (!take<bool>(value.is_null()))
                fail(simdjson::N_ATOM_ERROR);
            return Json(nullptr);
        case od::json_type::number:
            return number(value);
        }
        fail(simdjson::TAPE_ERROR);
    }

    /// The members of an object at nesting level `level`, from its first one on.
    Json members(od::object& object, size_t level)
    {
        Json json = Json::object();
        for (auto item : object) {
            od::field field = take<od::field>(std::move(item));
            const std::string_view key = take<std::string_view>(field.unescaped_key());
            json[std::string(key)] = toJson(field.value(), level + 1);
        }
        return json;
    }

    /// Whether the number `token` (with what follows it up to the next structural character)
    /// is written without fraction and exponent.
    static bool isInteger(std::string_view token)
    {
        token = token.substr(0, token.find_first_not_of("0123456789+-.eE"));
        return token.find_first_of(".eE") == std::string_view::npos;
    }

    /// Like the JSON library: a number without fraction or exponent is an integer (unsigned
    /// unless negative) while it fits in 64 bits, anything else a double.
    template <typename Value> Json number(Value& value)
    {
        const std::string_view token = unwrap(value.raw_json_token());
        if (isInteger(token)) {
            if (!token.empty() && token.front() == '-') {
                int64_t integer = 0;
                if (value.get_int64().get(integer) == simdjson::SUCCESS)
                    return Json(integer);
            } else {
                uint64_t integer = 0;
                if (value.get_uint64().get(integer) == simdjson::SUCCESS)
                    return Json(integer);
            }
        }
        return Json(take<double>(value.get_double()));
    }

    void keep(Member& member, od::value& value)
    {
        member.value = toJson(value, kTopLevelValue);
        member.present = true;
    }

    void readImageData(od::value& value)
    {
        imageDataPresent = true;
        imageDataText.reset();
        imageDataOther = nullptr;
        if (take<od::json_type>(value.type()) == od::json_type::string)
            imageDataText = take<std::string_view>(value.get_string());
        else
            imageDataOther = toJson(value, kTopLevelValue);
    }

    void readShapes(od::value& value)
    {
        shapesPresent = true;
        shapes.clear();
        shapesError.reset();
        shapesIsList = take<od::json_type>(value.type()) == od::json_type::array;
        if (!shapesIsList) {
            toJson(value, kTopLevelValue);
            return;
        }
        size_t index = 0;
        for (auto item : take<od::array>(value.get_array())) {
            od::value entry = take<od::value>(std::move(item));
            readShape(entry, index++);
        }
    }

    void shapeFailed(std::string message)
    {
        if (!shapesError)
            shapesError = std::move(message);
    }

    static std::string shapeMessage(size_t index, const std::string& text)
    {
        return "shapes[" + std::to_string(index) + "]: " + text;
    }

    [[noreturn]] static void badPoints(size_t index)
    {
        throw LabelFileError(shapeMessage(index, "'points' must be a list of [x, y] number pairs"));
    }

    /// Refuses a value that has no place in a points list. A scalar is read first, so a broken
    /// one fails as a parse error; a list or object fails as soon as it opens.
    void notInPoints(od::value& value, size_t index)
    {
        const od::json_type type = take<od::json_type>(value.type());
        if (type != od::json_type::array && type != od::json_type::object)
            toJson(value, kMaxDepth);
        badPoints(index);
    }

    void readPoints(od::value& value, QVector<QPointF>& points, size_t index)
    {
        for (auto item : take<od::array>(value.get_array())) {
            od::value point = take<od::value>(std::move(item));
            od::array pair;
            if (const simdjson::error_code error = point.get_array().get(pair); error != simdjson::SUCCESS) {
                if (error == simdjson::INCORRECT_TYPE)
                    notInPoints(point, index);
                fail(error);
            }
            double xy[2] = {0, 0};
            int coords = 0;
            for (auto coordItem : pair) {
                od::value coord = take<od::value>(std::move(coordItem));
                if (coords == 2)
                    notInPoints(coord, index);
                const simdjson::error_code error = coord.get_double().get(xy[coords]);
                if (error == simdjson::INCORRECT_TYPE)
                    notInPoints(coord, index);
                check(error);
                // The JSON library reads -0 as the integer 0, which is +0.0 as a coordinate.
                if (xy[coords] == 0 && std::signbit(xy[coords]) && isInteger(unwrap(coord.raw_json_token())))
                    xy[coords] = 0;
                ++coords;
            }
            if (coords != 2)
                badPoints(index);
            points.append(QPointF(xy[0], xy[1]));
        }
    }

    /// A shape's flags, or nothing for null and for the empty map: the record's own empty map
    /// stands for both, and most shapes have no flags.
    std::optional<Json> shapeFlags(od::value& value, od::json_type type)
    {
        if (type == od::json_type::object) {
            od::object object = take<od::object>(value.get_object());
            if (take<bool>(object.is_empty()))
                return std::nullopt;
            return members(object, kShapeMember);
        }
        Json json = toJson(value, kShapeMember);
        return json.is_null() ? std::nullopt : std::optional<Json>(std::move(json));
    }

    enum class State
    {
        Absent,
        Good,
        Bad
    };

    /// Moves a mask entry's "mask" member into the record's pixels; false (and the failure
    /// recorded) when it is missing or no PNG of the box.
    bool readMask(ShapeRecord& record, size_t index)
    {
        const auto text = record.other_data.find("mask");
        if (text == record.other_data.end()) {
            shapeFailed(shapeMessage(index, "missing key 'mask'"));
            return false;
        }
        if (!text->is_string()) {
            shapeFailed(shapeMessage(index, "'mask' must be Base64 text of a PNG"));
            return false;
        }
        try {
            record.mask = mask_of_member(record.points, text->get_ref<const std::string&>());
        } catch (const std::invalid_argument& e) {
            shapeFailed(shapeMessage(index, e.what()));
            return false;
        }
        record.other_data.erase(text);
        return true;
    }

    void readShape(od::value& value, size_t index)
    {
        if (take<od::json_type>(value.type()) != od::json_type::object) {
            toJson(value, kShapeEntry);
            shapeFailed(shapeMessage(index, "a shape entry must be a JSON object"));
            return;
        }
        ShapeRecord record;
        State label = State::Absent;
        State points = State::Absent;
        bool typeNamed = false; ///< shape_type is text, held in typeName
        std::string_view typeName;
        std::optional<std::string> typeOther; ///< a shape_type that is not text, as JSON text
        std::optional<Json> flags;
        std::optional<Json> groupId;

        for (auto item : take<od::object>(value.get_object())) {
            od::field field = take<od::field>(std::move(item));
            const std::string_view key = take<std::string_view>(field.unescaped_key());
            od::value& member = field.value();
            const od::json_type type = take<od::json_type>(member.type());
            if (key == "points") {
                record.points.clear();
                if (type == od::json_type::array) {
                    pointsRead.clear();
                    readPoints(member, pointsRead, index);
                    record.points = QVector<QPointF>(pointsRead.constBegin(), pointsRead.constEnd());
                    points = State::Good;
                } else {
                    toJson(member, kShapeMember);
                    points = State::Bad;
                }
            } else if (key == "label") {
                if (type == od::json_type::string) {
                    const std::string_view text = take<std::string_view>(member.get_string());
                    const QByteArray raw = QByteArray::fromRawData(text.data(), static_cast<int>(text.size()));
                    auto known = labels.constFind(raw);
                    if (known == labels.constEnd())
                        known = labels.insert(QByteArray(text.data(), static_cast<int>(text.size())), fromUtf8(text));
                    record.label = *known;
                    label = State::Good;
                } else {
                    toJson(member, kShapeMember);
                    label = State::Bad;
                }
            } else if (key == "shape_type") {
                typeNamed = type == od::json_type::string;
                typeOther.reset();
                if (typeNamed)
                    typeName = take<std::string_view>(member.get_string());
                else if (Json other = toJson(member, kShapeMember); !other.is_null())
                    typeOther = other.dump();
            } else if (key == "flags") {
                flags = shapeFlags(member, type);
            } else if (key == "group_id") {
                Json json = toJson(member, kShapeMember);
                groupId = json.is_null() ? std::nullopt : std::optional<Json>(std::move(json));
            } else {
                record.other_data[std::string(key)] = toJson(member, kShapeMember);
            }
        }
        if (shapesError)
            return; // the load fails on an earlier entry; this one only had to be parsed

        if (label == State::Absent)
            return shapeFailed(shapeMessage(index, "missing key 'label'"));
        if (label == State::Bad)
            return shapeFailed(shapeMessage(index, "'label' must be text"));
        if (points == State::Absent)
            return shapeFailed(shapeMessage(index, "missing key 'points'"));
        if (points == State::Bad)
            return shapeFailed(shapeMessage(index, "'points' must be a list of [x, y] number pairs"));
        if (typeOther)
            return shapeFailed("Unexpected shape_type: " + *typeOther);
        if (typeNamed) {
            const QLatin1String name(typeName.data(), static_cast<int>(typeName.size()));
            const int known = Shape::SHAPE_TYPES.indexOf(name);
            if (known < 0)
                return shapeFailed("Unexpected shape_type: " + std::string(typeName));
            record.shape_type = Shape::SHAPE_TYPES[known];
            if (record.shape_type == QLatin1String("mask") && !readMask(record, index))
                return;
        }
        if (record.shape_type == QLatin1String("keypoints"))
            if (const std::optional<std::string> fault = adopt_keypoints(record))
                return shapeFailed(shapeMessage(index, fault->c_str()));
        if (flags) {
            if (!isFlagMap(*flags))
                return shapeFailed(shapeMessage(index, "'flags' must be a map of flag names to true or false"));
            record.flags = std::move(*flags);
        }
        if (groupId) {
            if (!groupId->is_number_integer())
                return shapeFailed(shapeMessage(index, "'group_id' must be an integer or null"));
            const bool tooLarge = groupId->is_number_unsigned()
                ? groupId->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max())
                : groupId->get<long long>() < std::numeric_limits<int>::min()
                    || groupId->get<long long>() > std::numeric_limits<int>::max();
            if (tooLarge)
                return shapeFailed(shapeMessage(index, "'group_id' is out of range"));
            record.group_id = groupId->get<int>();
        }
        shapes.append(std::move(record));
    }
};

/// The upright size of the image file a label file names, from its header; fails as the read
/// of its bytes would.
QSize headerSizeOf(const QString& imageFile)
{
    try {
        return image_file_size(imageFile);
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        LOG_ERROR(QStringLiteral("%1: %2").arg(imageFile, reason));
        LOG_ERROR(QStringLiteral("Failed opening image file: %1").arg(imageFile));
        throw LabelFileError(QStringLiteral("Failed opening image file: %1 (%2)").arg(imageFile, reason).toStdString());
    }
}

/// The page a label file names: absent or null for an image of one page.
std::optional<int> pageOf(const Member& page)
{
    if (!page.present || page.value.is_null())
        return std::nullopt;
    if (!page.value.is_number_integer() || page.value.get<long long>() < 1
        || page.value.get<long long>() > std::numeric_limits<int>::max())
        throw LabelFileError("'page' must be a page number from 1");
    return static_cast<int>(page.value.get<long long>());
}

/// Refuses a mask whose box leaves the image the file gives the size of.
void checkMasksInside(const QVector<ShapeRecord>& shapes, const Json& width, const Json& height)
{
    if (!width.is_number_integer() || !height.is_number_integer())
        return;
    for (int i = 0; i < shapes.size(); ++i) {
        if (shapes[i].shape_type != QLatin1String("mask"))
            continue;
        try {
            check_mask_inside(shapes[i].mask, width.get<int>(), height.get<int>());
        } catch (const std::invalid_argument& e) {
            throw LabelFileError("shapes[" + std::to_string(i) + "]: " + e.what());
        }
    }
}

} // namespace

void LabelFile::load(const QString& filename, ImageFile imageFile)
{
    const FileBytes bytes = readBytes(filename);
    if (bytes.text().substr(0, 3) == "\xEF\xBB\xBF")
        throw LabelFileError("Unexpected UTF-8 byte-order mark at the start of the file");

    Reader data(bytes);
    if (!data.rootIsObject)
        throw LabelFileError("The top level of a label file must be a JSON object");

    if (!data.version.present || data.version.value.is_null()) {
        LOG_WARNING(QStringLiteral("Loading JSON file (%1) of unknown version").arg(filename));
    } else {
        if (!data.version.value.is_string())
            throw LabelFileError("'version' must be text");
        const QString fileVersion = fromUtf8(data.version.value.get_ref<const std::string&>());
        if (majorVersion(fileVersion) != majorVersion(QString::fromLatin1(kVersion)))
            LOG_WARNING(QStringLiteral("This JSON file (%1) may be incompatible with current markora. "
                                       "version in file: %2, current version: %3")
                            .arg(filename, fileVersion, QString::fromLatin1(kVersion)));
    }

    if (!data.imageDataPresent)
        throw LabelFileError("Missing key 'imageData'");
    if (!data.imagePath.present)
        throw LabelFileError("Missing key 'imagePath'");
    if (!data.imagePath.value.is_string())
        throw LabelFileError("'imagePath' must be text");
    const QString newImagePath = fromUtf8(data.imagePath.value.get_ref<const std::string&>());

    const std::optional<int> newPage = pageOf(data.page);

    QByteArray newImageData;
    const bool leaveImage = !data.imageDataText && data.imageDataOther.is_null() && imageFile != ImageFile::Load;
    const QString imageFileName = QDir(QFileInfo(filename).path()).filePath(newImagePath);
    std::optional<QSize> newImageSize;
    // Embedded data is the page alone; a file named by path must have the page.
    if (newPage && !data.imageDataText && imageFile != ImageFile::Leave)
        if (const std::optional<QString> why = page_out_of_range(imageFileName, *newPage))
            throw LabelFileError(why->toStdString());
    if (leaveImage) {
        if (imageFile == ImageFile::Size)
            newImageSize = headerSizeOf(imageFileName);
    } else if (data.imageDataText) {
        const std::string_view text = *data.imageDataText;
        try {
            newImageData = b64decode(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
        } catch (const std::exception& e) {
            throw LabelFileError(e.what());
        }
    } else if (data.imageDataOther.is_null() && newPage) {
        // The page alone, as an image of one page with its own samples.
        try {
            newImageData = encode_tiff(decode_native_image(imageFileName, *newPage - 1));
        } catch (const std::exception& e) {
            throw LabelFileError(QStringLiteral("Failed opening image file: %1 (%2)")
                                     .arg(imageFileName, QString::fromUtf8(e.what()))
                                     .toStdString());
        }
    } else if (data.imageDataOther.is_null()) {
        ImageFileFailure failure;
        const std::optional<QByteArray> loaded = load_image_file(imageFileName, &failure);
        if (!loaded)
            throw LabelFileError(
                QStringLiteral("Failed opening image file: %1 (%2)").arg(imageFileName, failure.reason).toStdString());
        newImageData = *loaded;
    } else {
        throw LabelFileError("'imageData' must be Base64 text or null");
    }

    Json newFlags = Json::object();
    if (data.flags.present && !data.flags.value.is_null()) {
        if (!isFlagMap(data.flags.value))
            throw LabelFileError("'flags' must be a map of flag names to true or false");
        newFlags = std::move(data.flags.value);
    }

    if (newImageSize) {
        detail::compareSize(*newImageSize, data.imageHeight.value, data.imageWidth.value, nullptr);
    } else if (!leaveImage && imageFile == ImageFile::Size) {
        try {
            newImageSize = img_data_header_size(newImageData);
        } catch (const std::exception& e) {
            throw LabelFileError(e.what());
        }
        detail::compareSize(*newImageSize, data.imageHeight.value, data.imageWidth.value, nullptr);
    } else if (!leaveImage) {
        newImageSize = detail::checkSize(newImageData, data.imageHeight.value, data.imageWidth.value, nullptr);
    }

    if (!data.shapesPresent)
        throw LabelFileError("Missing key 'shapes'");
    if (!data.shapesIsList)
        throw LabelFileError("'shapes' must be a list of shape entries");
    if (data.shapesError)
        throw LabelFileError(*data.shapesError);
    checkMasksInside(data.shapes, data.imageWidth.value, data.imageHeight.value);

    this->flags = std::move(newFlags);
    this->shapes = std::move(data.shapes);
    this->imagePath = newImagePath;
    this->page = newPage;
    this->imageData = std::move(newImageData);
    if (leaveImage)
        this->imageData.reset();
    this->_leftHeight = leaveImage ? std::move(data.imageHeight.value) : Json();
    this->_leftWidth = leaveImage ? std::move(data.imageWidth.value) : Json();
    this->imageSize = newImageSize;
    this->filename = filename;
    this->otherData = std::move(data.otherData);
    this->stamp = FileStamp::ofBytes(filename, bytes.text());
}

} // namespace markora
