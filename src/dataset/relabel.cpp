/*
 * Rewrites labels in place with a single lookup per shape, so changes never chain: with a -> b and
 * b -> c, a shape labelled a ends as b, and swapping two labels works. Shapes without a text label
 * are skipped.
 */
#include "dataset/relabel.h"

namespace markora {

std::vector<std::string> relabel_shapes(Json& data, const LabelChanges& changes)
{
    std::vector<std::string> notes;
    Json& shapes = data["shapes"];
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        Json& entry = shapes[i];
        if (!entry.is_object())
            continue;
        const auto label = entry.find("label");
        if (label == entry.end() || !label->is_string())
            continue;
        const auto change = changes.find(label->get_ref<const std::string&>());
        if (change == changes.end() || change->first == change->second)
            continue;
        notes.push_back("shapes[" + std::to_string(i) + "]: " + change->first + " -> " + change->second);
        *label = change->second;
    }
    return notes;
}

} // namespace markora
