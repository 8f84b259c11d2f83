/*
 * Tallies label documents into running totals of files, shapes, labels and flags. Counting one
 * document adds its image flags once, then walks its shapes, filing each under its label and type.
 * Totals taken separately can be summed afterwards. Because images are counted per file, the two
 * sides of a merge must cover different files, or an image counts twice.
 */
#include "dataset/label_stats.h"

#include <set>

namespace markora {

namespace {

void count_flags(const Json& entry, std::map<std::string, FlagCount>& counts)
{
    const auto flags = entry.find("flags");
    if (flags == entry.end() || !flags->is_object())
        return;
    for (auto it = flags->begin(); it != flags->end(); ++it) {
        // Skipped before the map is touched, so a flag that holds only text or numbers gets no
        // entry at all.
        if (!it.value().is_boolean())
            continue;
        FlagCount& count = counts[it.key()];
        (it.value().get<bool>() ? count.set : count.unset) += 1;
    }
}

} // namespace

void LabelStats::add(const LabelDocument& doc)
{
    ++files;
    count_flags(doc.data, image_flags);
    std::set<std::string> seen;
    for (const Json& entry : doc.shapes()) {
        ++shapes;
        std::string label;
        if (entry.is_object()) {
            const auto it = entry.find("label");
            if (it != entry.end() && it->is_string())
                label = it->get<std::string>();
            count_flags(entry, shape_flags);
        }
        LabelCount& count = labels[label];
        ++count.shapes;
        ++count.by_type[shape_type_of(entry)];
        if (is_keypoints_entry(entry))
            count_keypoints(entry, count.keypoints);
        // The insertion succeeds only the first time a label turns up in this document: three
        // "cat" shapes add 3 to shapes but 1 to images.
        if (seen.insert(label).second)
            ++count.images;
    }
}

void LabelStats::merge(const LabelStats& other)
{
    files += other.files;
    shapes += other.shapes;
    for (const auto& [label, count] : other.labels) {
        LabelCount& mine = labels[label];
        mine.shapes += count.shapes;
        mine.images += count.images;
        for (const auto& [type, n] : count.by_type)
            mine.by_type[type] += n;
        // Slot v means the same on both sides, so counts add up slot by slot under each keypoint
        // name.
        for (const auto& [name, n] : count.keypoints)
            for (std::size_t v = 0; v < n.size(); ++v)
                mine.keypoints[name][v] += n[v];
    }
    for (const auto& [flag, count] : other.image_flags) {
        image_flags[flag].set += count.set;
        image_flags[flag].unset += count.unset;
    }
    for (const auto& [flag, count] : other.shape_flags) {
        shape_flags[flag].set += count.set;
        shape_flags[flag].unset += count.unset;
    }
}

} // namespace markora
