#include "core/file_stamp.h"

#include <QDateTime>
#include <QFileInfo>

#include <xxhash.h>

namespace markora {

namespace {

qint64 modifiedMsOf(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
}

} // namespace

FileStamp FileStamp::ofBytes(const QString& path, std::string_view bytes)
{
    // XXH3 runs at memory speed: the stamp of a label file of a million polygons costs a few
    // milliseconds beside the second it takes to parse.
    return ofHash(path, qint64(bytes.size()), XXH3_64bits(bytes.data(), bytes.size()));
}

FileStamp FileStamp::ofHash(const QString& path, qint64 size, std::uint64_t hash)
{
    FileStamp stamp;
    stamp._size = size;
    stamp._modifiedMs = modifiedMsOf(path);
    stamp._hash = hash;
    return stamp;
}

std::optional<FileStamp> FileStamp::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto size = json.find("size");
    const auto modified = json.find("mtime");
    const auto hash = json.find("xxh3");
    if (size == json.end() || modified == json.end() || hash == json.end() || !size->is_number_integer()
        || !modified->is_number_integer() || !hash->is_string())
        return std::nullopt;
    FileStamp stamp;
    stamp._size = size->get<qint64>();
    stamp._modifiedMs = modified->get<qint64>();
    bool ok = false;
    stamp._hash = QByteArray::fromStdString(hash->get<std::string>()).toULongLong(&ok, 16);
    if (!ok || stamp._size < 0)
        return std::nullopt;
    return stamp;
}

Json FileStamp::toJson() const
{
    // The hash as hexadecimal text: a JSON reader may hold numbers as doubles.
    return Json {{"size", _size}, {"mtime", _modifiedMs},
        {"xxh3", QByteArray::number(qulonglong(_hash), 16).rightJustified(16, '0').toStdString()}};
}

} // namespace markora
