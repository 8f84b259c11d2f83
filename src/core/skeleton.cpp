/*
 * Reads skeleton templates from the configuration, checks them, and holds the set in use for the
 * whole process. fromConfig passes each label's value to readTemplate, which reads the names first
 * because their count bounds the indices of edges and flip pairs; the first problem found throws
 * std::invalid_argument. installed() returns the current set, building it from the shipped
 * configuration if none was installed before. install() swaps in another set and retires the old
 * one, so references already handed out stay valid.
 */
#include "core/skeleton.h"

#include "core/config.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace markora {

namespace {

// The keys readTemplate accepts. Its error message spells them out again, so a new key has to be
// added in both places.
const char* const kKeys[] = {"keypoints", "edges", "flip"};

// Being noreturn, it lets the readers below go on after a failed check as if the value were well
// formed.
[[noreturn]] void refuse(const std::string& label, const std::string& why)
{
    throw std::invalid_argument("Unexpected value for config key 'skeletons': template '" + label + "': " + why);
}

std::string pairText(const std::pair<int, int>& pair)
{
    return "[" + std::to_string(pair.first) + ", " + std::to_string(pair.second) + "]";
}

QStringList readNames(const std::string& label, const Json& value)
{
    if (!value.is_array() || value.empty())
        refuse(label, "'keypoints' must be a non-empty list of names");
    QStringList names;
    for (const Json& name : value) {
        // The type test must come first, since get_ref throws its own error on a value that is not
        // a string.
        if (!name.is_string() || name.get_ref<const std::string&>().empty())
            refuse(label, "keypoint " + name.dump() + " is not a name (quote names such as yes or 1)");
        const QString text = QString::fromStdString(name.get<std::string>());
        // The comparison is case-sensitive: "Nose" and "nose" count as two names.
        if (names.contains(text))
            refuse(label, "keypoint name '" + name.get<std::string>() + "' appears twice");
        names.append(text);
    }
    return names;
}

QVector<std::pair<int, int>> readPairs(
    const std::string& label, const Json& value, const char* key, const char* item_word, int count)
{
    QVector<std::pair<int, int>> pairs;
    // A missing or null key gives no pairs; both are optional parts of a template.
    if (value.is_null())
        return pairs;
    const std::string shape = std::string("'") + key + "' must be a list of [i, j] index pairs";
    if (!value.is_array())
        refuse(label, shape);
    for (const Json& item : value) {
        if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer() || !item[1].is_number_integer())
            refuse(label, shape + ", not " + item.dump());
        // Read as long long so that the range check comes before narrowing: 4294967296 cast
        // straight to int would typically turn into 0 and pass.
        const long long a = item[0].get<long long>();
        const long long b = item[1].get<long long>();
        if (a < 0 || b < 0 || a >= count || b >= count)
            refuse(label,
                std::string(item_word) + " " + item.dump() + " has an index outside 0.." + std::to_string(count - 1));
        if (a == b)
            refuse(label, std::string(item_word) + " " + item.dump() + " pairs a keypoint with itself");
        pairs.append({int(a), int(b)});
    }
    return pairs;
}

void checkFlipPairsDisjoint(const std::string& label, const SkeletonTemplate& skeleton)
{
    // Counts the uses of each keypoint; readPairs has already bounded the indices. With flip pairs
    // [1, 2] and [2, 3], the second sight of 2 is refused. Without this rule flipIndex would let a
    // later pair overwrite half of an earlier one.
    QVector<int> seen(skeleton.size(), 0);
    for (const auto& pair : skeleton.flip)
        for (const int index : {pair.first, pair.second})
            if (seen[index]++)
                refuse(label,
                    "keypoint " + std::to_string(index) + " is in more than one flip pair, as in " + pairText(pair));
}

SkeletonTemplate readTemplate(const std::string& label, const Json& value)
{
    if (!value.is_object())
        refuse(label, "must be a map with 'keypoints' and optionally 'edges' and 'flip'");
    for (const auto& item : value.items()) {
        bool known = false;
        for (const char* key : kKeys)
            known = known || item.key() == key;
        if (!known)
            refuse(label, "unknown key '" + item.key() + "' (known: keypoints, edges, flip)");
    }
    if (!value.contains("keypoints"))
        refuse(label, "'keypoints' is missing");
    SkeletonTemplate skeleton;
    skeleton.keypoints = readNames(label, value["keypoints"]);
    // A null stands in for an absent key, because operator[] on a const object must not be asked
    // for a key it lacks.
    const Json none;
    skeleton.edges
        = readPairs(label, value.contains("edges") ? value["edges"] : none, "edges", "edge", skeleton.size());
    skeleton.flip = readPairs(label, value.contains("flip") ? value["flip"] : none, "flip", "flip", skeleton.size());
    checkFlipPairsDisjoint(label, skeleton);
    return skeleton;
}

std::shared_ptr<const Skeletons> shippedSkeletons()
{
    // A shipped configuration without the key yields null, which fromConfig turns into an empty
    // set.
    return std::make_shared<const Skeletons>(
        Skeletons::fromConfig(shipped_default_config().value("skeletons", Json())));
}

// Held for every store to `current` and every change to `retired`.
std::mutex installMutex;
// Null until the first call of installed() or install().
std::shared_ptr<const Skeletons> current;
// Every installed set stays alive: a reference from installed() may be held by a reader.
std::vector<std::shared_ptr<const Skeletons>> retired;

} // namespace

// Maps each keypoint to its partner, or to itself when it has none: four keypoints with the flip
// pair [1, 2] give [0, 2, 1, 3]. As pairs are disjoint in a template read from the configuration,
// applying the map twice restores the order.
QVector<int> SkeletonTemplate::flipIndex() const
{
    QVector<int> index(size());
    for (int i = 0; i < size(); ++i)
        index[i] = i;
    for (const auto& [a, b] : flip) {
        index[a] = b;
        index[b] = a;
    }
    return index;
}

Skeletons Skeletons::fromConfig(const Json& skeletons)
{
    Skeletons result;
    if (skeletons.is_null())
        return result;
    if (!skeletons.is_object())
        throw std::invalid_argument(
            "Unexpected value for config key 'skeletons': must map labels to templates, not " + skeletons.dump());
    for (const auto& item : skeletons.items()) {
        if (item.key().empty())
            refuse(item.key(), "a template needs a label");
        result._templates.emplace_back(QString::fromStdString(item.key()), readTemplate(item.key(), item.value()));
    }
    return result;
}

// The pointer leads into this set's own storage, so it is valid only as long as the set; null
// means no template has exactly this label.
const SkeletonTemplate* Skeletons::find(const QString& label) const
{
    for (const auto& [name, skeleton] : _templates)
        if (name == label)
            return &skeleton;
    return nullptr;
}

QStringList Skeletons::labels() const
{
    QStringList names;
    for (const auto& entry : _templates)
        names.append(entry.first);
    return names;
}

const Skeletons& Skeletons::installed()
{
    // The usual path takes no lock. The local pointer ends with the call, but `current` or
    // `retired` still owns the set behind the returned reference.
    std::shared_ptr<const Skeletons> set = std::atomic_load(&current);
    if (set)
        return *set;
    std::lock_guard<std::mutex> lock(installMutex);
    // Tested again under the lock, since another thread may have installed a set after the load
    // above.
    if (!current)
        std::atomic_store(&current, shippedSkeletons());
    return *current;
}

void Skeletons::install(Skeletons skeletons)
{
    std::lock_guard<std::mutex> lock(installMutex);
    // The old set is retired before the store below drops `current`'s hold on it; the other way
    // round, it could be destroyed while a reader still uses it. Nothing empties `retired`, so
    // each replacement keeps one more set in memory.
    if (current)
        retired.push_back(current);
    std::atomic_store(&current, std::make_shared<const Skeletons>(std::move(skeletons)));
}

} // namespace markora
