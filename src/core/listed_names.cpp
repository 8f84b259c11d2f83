/*
 * Answers whether a path exists by searching for its file name in a sorted listing of its folder.
 * A query splits the path at the last slash, encodes the name to bytes, finds or builds the
 * listing and runs a binary search; QFileInfo is asked only for special names, unreadable folders
 * and links. A kept listing is not read again until its folder has dropped out. Queries change the
 * listings and the name buffer without a lock, so one object must not be used by two threads at
 * once.
 */
#include "core/listed_names.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace markora {

namespace {

/// How many folders stay listed: the images' folder and an output folder, with room to spare.
constexpr size_t kFoldersKept = 4;

// unique_ptr skips its deleter for a null pointer, so a failed opendir never leads to closedir.
struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

// The reference returned lasts only until the next call, which may swap or shift the entries.
const ListedNames::Folder& ListedNames::folder(QStringView path)
{
    for (size_t i = 0; i < _recent.size(); ++i) {
        if (_recent[i].path == path) {
            // A hit trades places with the front: from A, B, C, D a hit on C leaves C, B, A, D.
            if (i != 0)
                std::swap(_recent[0], _recent[i]);
            return _recent[0];
        }
    }
    Folder listed;
    listed.path = path.toString();
    const std::unique_ptr<DIR, DirCloser> dir(
        opendir(QFile::encodeName(listed.path.isEmpty() ? QStringLiteral(".") : listed.path)));
    listed.listed = dir != nullptr;
    // A null dir skips the loop; the folder is still kept, marked unlisted, so it is not opened
    // again for each name.
    while (dir) {
        const dirent* entry = readdir(dir.get());
        if (!entry)
            break;
        const size_t length = std::strlen(entry->d_name);
        // The offset is taken before the bytes are appended, so it is where this name starts.
        // Offsets stay right when the vector reallocates; pointers would not.
        listed.names.push_back(
            {static_cast<uint32_t>(listed.bytes.size()), static_cast<uint32_t>(length), entry->d_type == DT_LNK});
        listed.bytes.insert(listed.bytes.end(), entry->d_name, entry->d_name + length);
    }
    // exists() searches with the same byte comparison; the two must change together.
    std::sort(listed.names.begin(), listed.names.end(),
        [&](const Folder::Name& a, const Folder::Name& b) { return listed.name(a) < listed.name(b); });
    if (_recent.size() == kFoldersKept)
        _recent.pop_back();
    _recent.insert(_recent.begin(), std::move(listed));
    return _recent[0];
}

bool ListedNames::exists(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "labels/a.txt" looks in "labels", "/a.txt" in "/", and "a.txt" in the empty path, which
    // folder() opens as ".".
    const QStringView folderPath = slash < 0 ? QStringView()
        : slash == 0                         ? QStringView(u"/")
                                             : QStringView(path).left(slash);
    encodeName(QStringView(path).mid(slash + 1));
    if (_name.empty() || _name == "." || _name == "..")
        return QFileInfo::exists(path);
    const Folder& listed = folder(folderPath);
    if (!listed.listed)
        return QFileInfo::exists(path);
    const std::string_view wanted(_name);
    const auto it = std::lower_bound(listed.names.begin(), listed.names.end(), wanted,
        [&](const Folder::Name& n, std::string_view text) { return listed.name(n) < text; });
    if (it == listed.names.end() || listed.name(*it) != wanted)
        return false;
    return !it->link || QFileInfo::exists(path);
}

// ASCII names are copied straight into the reused buffer; the first other character discards that
// copy and converts the whole name.
void ListedNames::encodeName(QStringView name)
{
    _name.clear();
    for (const QChar c : name) {
        if (c.unicode() >= 0x80) {
            const QByteArray bytes = QFile::encodeName(name.toString());
            _name.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
            return;
        }
        _name.push_back(static_cast<char>(c.unicode())); // ASCII is the same in every locale's codec
    }
}

} // namespace markora
