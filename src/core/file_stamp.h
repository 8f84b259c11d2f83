#pragma once
// What tells one version of a file from another: its size, its modification time and a hash of
// its bytes, taken from bytes read anyway (a label file as it is loaded or written). Two stamps
// of the same bytes compare equal even when the file was touched in between.
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace markora {

class FileStamp
{
public:
    /// A stamp of `path` whose whole content is `bytes` (its modification time read from disk).
    static FileStamp ofBytes(const QString& path, std::string_view bytes);
    /// A stamp of `path` whose content hashed to `hash` over `size` bytes.
    static FileStamp ofHash(const QString& path, qint64 size, std::uint64_t hash);
    /// Reads the JSON form written by toJson; none when it is not one.
    static std::optional<FileStamp> fromJson(const Json& json);

    Json toJson() const;
    qint64 size() const { return _size; }
    qint64 modifiedMs() const { return _modifiedMs; }
    std::uint64_t hash() const { return _hash; }

    /// The same bytes: equal size and hash (the modification time may differ).
    bool sameBytes(const FileStamp& other) const { return _size == other._size && _hash == other._hash; }

private:
    qint64 _size = 0;
    qint64 _modifiedMs = 0;
    std::uint64_t _hash = 0;
};

} // namespace markora
