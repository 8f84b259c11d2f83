/*
 * Reads label files as raw JSON, writes them back through LabelFile and finds them on disk. A read
 * document keeps its original bytes beside the parsed data, so a caller can render the data and
 * compare both texts line by line before writing. Rendering and writing share one save function
 * and therefore the same layout. Failures found here are thrown as LabelDocumentError with a text
 * for the user.
 */
#include "dataset/label_document.h"

#include "core/image.h"
#include "core/label_file.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace markora {

namespace {

// Keys that save hands to LabelFile through parameters of their own, or leaves to it, as with the
// version. They are kept out of the other data so that they are not passed twice.
const char* const kWrittenKeys[]
    = {"version", "flags", "shapes", "imagePath", "imageData", "imageHeight", "imageWidth"};

[[noreturn]] void fail(const QString& text)
{
    throw LabelDocumentError(text.toStdString());
}

/// The JSON reader's message without its "[json.exception...] " prefix.
QString parse_message(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what());
    if (text.startsWith(QLatin1Char('['))) {
        const int end = text.indexOf(QLatin1String("] "));
        if (end >= 0)
            text = text.mid(end + 2);
    }
    return text;
}

std::optional<int> stored_int(const Json& data, const char* key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_number_integer())
        return std::nullopt;
    const long long value = it->get<long long>();
    // A JSON number above the signed range would wrap in the cast: 18446744073709551615 turns into
    // -1 and would pass the range test below. Unsigned values are therefore compared as unsigned
    // first.
    if (it->is_number_unsigned()
        && it->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
        return std::nullopt;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

void save(const Json& data, const QString& target)
{
    const auto path = data.find("imagePath");
    if (path == data.end() || !path->is_string())
        fail(QStringLiteral("imagePath is missing or not text"));

    // Stays empty when imageData is absent or null; any other value that is not text is refused
    // rather than lost.
    std::optional<QByteArray> image_data;
    const auto stored_data = data.find("imageData");
    if (stored_data != data.end() && stored_data->is_string()) {
        const std::string& text = stored_data->get_ref<const std::string&>();
        try {
            // fromRawData does not copy: the array borrows the text inside data, which lives
            // through this call.
            image_data = b64decode(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
        } catch (const std::exception& e) {
            fail(QStringLiteral("imageData is not Base64: %1").arg(QString::fromUtf8(e.what())));
        }
    } else if (stored_data != data.end() && !stored_data->is_null()) {
        fail(QStringLiteral("imageData is neither text nor null"));
    }

    // A page number goes back in its place after the image path; any other "page" stays as read.
    std::optional<int> page = stored_int(data, "page");
    // Page numbers start at 1. With the value reset, a page of 0 is copied below among the other
    // keys, unchanged.
    if (page && *page < 1)
        page.reset();
    Json other = Json::object();
    for (auto it = data.begin(); it != data.end(); ++it)
        if (std::find_if(std::begin(kWrittenKeys), std::end(kWrittenKeys), [&](const char* k) { return it.key() == k; })
                == std::end(kWrittenKeys)
            && !(page && it.key() == "page"))
            other[it.key()] = it.value();
    const auto flags = data.find("flags");

    try {
        // A height or width that is not an integer in range is passed as absent. A missing shapes
        // list makes at() throw, which the catch turns into the common error type.
        LabelFile().save(target, data.at("shapes"), QString::fromStdString(path->get<std::string>()),
            stored_int(data, "imageHeight"), stored_int(data, "imageWidth"), image_data, other,
            flags == data.end() ? Json(nullptr) : *flags, page);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read it: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading breaks off, so only the error state tells a
    // partial file from a whole one.
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read it: %1").arg(file.errorString()));
    return bytes;
}

} // namespace

LabelDocument LabelDocument::read(const QString& path)
{
    LabelDocument doc;
    doc.path = path;
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("file not found"));
    if (!info.isFile())
        fail(QStringLiteral("not a regular file"));
    doc.modified = info.lastModified();
    doc.bytes = read_all(path);
    // Tested on the bytes because the JSON parser skips this mark without complaint.
    if (doc.bytes.startsWith("\xEF\xBB\xBF"))
        fail(QStringLiteral("not a label file: it starts with a UTF-8 byte-order mark"));
    try {
        doc.data = Json::parse(doc.bytes.constBegin(), doc.bytes.constEnd());
    } catch (const Json::exception& e) {
        fail(QStringLiteral("not valid JSON: %1").arg(parse_message(e)));
    }
    if (!doc.data.is_object())
        fail(QStringLiteral("not a label file: the top level is not a JSON object"));
    const auto shapes = doc.data.find("shapes");
    if (shapes == doc.data.end() || !shapes->is_array())
        fail(QStringLiteral("not a label file: it has no shapes list"));
    return doc;
}

// An absent or null type means polygon. An empty result marks an entry that is no object or whose
// type is not text.
std::string shape_type_of(const Json& entry)
{
    if (!entry.is_object())
        return {};
    const auto type = entry.find("shape_type");
    if (type == entry.end() || type->is_null())
        return "polygon";
    return type->is_string() ? type->get<std::string>() : std::string();
}

QByteArray render_label_document(const Json& data)
{
    // Opening the file reserves a unique name, and closing it lets save write there by name. The
    // object must live until the bytes are read back, as its destructor removes the file.
    QTemporaryFile reserved(QDir(QDir::tempPath()).filePath(QStringLiteral("markora-render-XXXXXX.json")));
    if (!reserved.open())
        fail(QStringLiteral("cannot create a temporary file: %1").arg(reserved.errorString()));
    const QString name = reserved.fileName();
    reserved.close();
    save(data, name);
    return read_all(name);
}

void write_label_document(const Json& data, const QString& target)
{
    save(data, target);
}

// Returns the number of the first differing line, counted from 1, or 0 when at most the version
// line differs.
int first_difference_beyond_version(const QByteArray& original, const QByteArray& rendered)
{
    if (original == rendered)
        return 0;
    const QList<QByteArray> a = original.split('\n');
    const QList<QByteArray> b = rendered.split('\n');
    const int common = std::min(a.size(), b.size());
    static const QByteArray kVersionLine = QByteArrayLiteral("  \"version\": ");
    for (int i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        // Only the second line is excused, and only if both texts have the version there;
        // elsewhere it counts as a difference.
        if (i == 1 && a[i].startsWith(kVersionLine) && b[i].startsWith(kVersionLine))
            continue;
        return i + 1;
    }
    // When one text merely continues, the first extra line is the difference: 10 lines against 12
    // give 11.
    return a.size() == b.size() ? 0 : common + 1;
}

bool is_manifest_name(const QString& file_name)
{
    return file_name.startsWith(QLatin1String(".markora-relabel-")) && file_name.endsWith(QLatin1String(".json"));
}

QStringList find_label_files(const QStringList& paths)
{
    QStringList files;
    QSet<QString> seen;
    const auto add = [&](const QString& path) {
        // The canonical path resolves links and relative parts, so a file reached in two ways is
        // listed once, under the path that came first.
        const QString key = QFileInfo(path).canonicalFilePath();
        if (!seen.contains(key)) {
            seen.insert(key);
            files.append(path);
        }
    };
    QCollator natural;
    // Compares digits as numbers, so img2 comes before img10.
    natural.setNumericMode(true);
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            fail(QStringLiteral("no such file or folder: %1").arg(path));
        if (!info.isDir()) {
            // A file named directly is taken whatever its name; the name tests apply only to files
            // found in folders.
            add(path);
            continue;
        }
        QStringList found;
        QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isFile() && LabelFile::is_label_file(file) && !is_manifest_name(entry.fileName()))
                found.append(QDir::cleanPath(file));
        }
        // Sorted within each folder argument, because the walk has no fixed order; the arguments
        // themselves keep their order.
        std::sort(
            found.begin(), found.end(), [&](const QString& a, const QString& b) { return natural.compare(a, b) < 0; });
        for (const QString& file : found)
            add(file);
    }
    return files;
}

} // namespace markora
