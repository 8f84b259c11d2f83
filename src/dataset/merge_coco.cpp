// Joining the COCO files of a sharded export into one.
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/label_images_export.h"

#include "core/file_io.h"

#include <QFile>
#include <QSaveFile>

#include <map>

namespace markora {

namespace {

// Proves that the top level is an object with three lists, so the merge can index them by key
// without further tests. Empty lists pass. The is_object test stands first because the key lookups
// after it need an object.
Json read_coco(const QString& path)
{
    const QByteArray bytes = detail::read_file(path);
    Json coco;
    try {
        coco = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        throw std::runtime_error(path.toStdString() + ": " + e.what());
    }
    for (const char* key : {"images", "annotations", "categories"})
        if (!coco.is_object() || !coco.contains(key) || !coco[key].is_array())
            throw std::runtime_error(path.toStdString() + ": no \"" + key + "\" list, so it is no COCO file");
    return coco;
}

// Returns a reference into the entry, valid only as long as that entry lives. An entry that is not
// an object is treated like one without the key, and the error names the input file.
const Json& member(const Json& entry, const char* key, const QString& path)
{
    const auto it = entry.is_object() ? entry.find(key) : entry.end();
    if (it == entry.end())
        throw std::runtime_error(path.toStdString() + ": an entry has no \"" + key + "\"");
    return *it;
}

// Puts each entry on a line of its own. The last list also closes the object opened by the head,
// so exactly one call, the final one, may pass true.
void write_list(QSaveFile& out, const char* key, const std::vector<Json>& entries, bool last)
{
    std::string text = std::string("\"") + key + "\":[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i ? ",\n" : "\n") + entries[i].dump();
    text += last ? "\n]}\n" : "\n],\n";
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (out.write(bytes) != bytes.size())
        throw std::runtime_error("Cannot write " + out.fileName().toStdString());
}

} // namespace

void merge_coco(const QStringList& inputs, const QString& out)
{
    std::vector<Json> images, annotations, categories;
    std::map<std::string, long long> category_ids; // by name
    Json info;
    for (const QString& path : inputs) {
        const Json coco = read_coco(path);
        // The first input whose info is not null supplies it; later ones are ignored.
        if (info.is_null() && coco.contains("info"))
            info = coco["info"];
        // Ids have meaning only within their own file, so these maps from old to new id start
        // empty for each input.
        std::map<long long, long long> category_of, image_of;
        for (const Json& category : coco["categories"]) {
            const std::string name = member(category, "name", path).get<std::string>();
            // Categories are joined by name. With cat and dog numbered 1 and 2 by the first file,
            // a second file listing dog and bird gets 2 for dog and 3 for bird. For a known name
            // emplace changes nothing and yields the earlier id.
            auto [it, added] = category_ids.emplace(name, static_cast<long long>(category_ids.size()) + 1);
            if (added) {
                Json entry = category;
                entry["id"] = it->second;
                categories.push_back(std::move(entry));
            }
            category_of[member(category, "id", path).get<long long>()] = it->second;
        }
        for (const Json& image : coco["images"]) {
            Json entry = image;
            // Images are appended without being compared: after 100 images, the next file's first
            // one becomes 101.
            entry["id"] = static_cast<long long>(images.size()) + 1;
            image_of[member(image, "id", path).get<long long>()] = entry["id"].get<long long>();
            images.push_back(std::move(entry));
        }
        for (const Json& annotation : coco["annotations"]) {
            Json entry = annotation;
            entry["id"] = static_cast<long long>(annotations.size()) + 1;
            // Needs both maps complete, hence the loop order. The ids are looked up in the
            // untouched annotation, and an unknown one stops the merge before the output is
            // opened.
            const auto image = image_of.find(member(annotation, "image_id", path).get<long long>());
            const auto category = category_of.find(member(annotation, "category_id", path).get<long long>());
            if (image == image_of.end() || category == category_of.end())
                throw std::runtime_error(path.toStdString() + ": an annotation refers to a missing image or category");
            entry["image_id"] = image->second;
            entry["category_id"] = category->second;
            annotations.push_back(std::move(entry));
        }
    }
    // QSaveFile writes beside the target and replaces it only on commit, so an exception before
    // that leaves an existing output as it was.
    QSaveFile file(out);
    QString why;
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Cannot write " + out.toStdString() + ": " + file.errorString().toStdString());
    // Opens the top-level object that the last write_list call closes; without any info an empty
    // object is written.
    const QByteArray head = QByteArray::fromStdString(
        "{\"info\":" + (info.is_null() ? Json::object() : info).dump() + ",\n\"licenses\":[],\n");
    if (file.write(head) != head.size())
        throw std::runtime_error("Cannot write " + out.toStdString());
    write_list(file, "images", images, false);
    write_list(file, "annotations", annotations, false);
    write_list(file, "categories", categories, true);
    if (!commit_atomically(file, why))
        throw std::runtime_error("Cannot write " + path_text(out) + ": " + why.toStdString());
}

} // namespace markora
