/*
 * Rewrites labels inside a label document held as Json, and compares the document before and after
 * to find a keypoints entry that no longer fits its new label. The two functions share no state.
 * The second pairs entries by index, which holds because the first neither adds, removes nor
 * reorders them.
 */
#include "dataset/relabel.h"

#include "dataset/keypoints_check.h"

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
        // Each label is looked up once, so changes do not chain: with a -> b and b -> a in one
        // call, the two labels swap.
        const auto change = changes.find(label->get_ref<const std::string&>());
        if (change == changes.end() || change->first == change->second)
            continue;
        notes.push_back("shapes[" + std::to_string(i) + "]: " + change->first + " -> " + change->second);
        *label = change->second;
    }
    return notes;
}

std::optional<std::string> relabelled_keypoints_fault(const Json& before, const Json& after)
{
    const auto shapes_of = [](const Json& data) -> const Json* {
        const auto found = data.is_object() ? data.find("shapes") : data.end();
        return found != data.end() && found->is_array() ? &*found : nullptr;
    };
    const Json* old_shapes = shapes_of(before);
    const Json* new_shapes = shapes_of(after);
    if (!old_shapes || !new_shapes)
        return std::nullopt;
    for (std::size_t i = 0; i < new_shapes->size() && i < old_shapes->size(); ++i) {
        const Json& entry = (*new_shapes)[i];
        const Json& was = (*old_shapes)[i];
        // An entry that kept its label is passed over even when it has a fault.
        if (!is_keypoints_entry(entry)
            || (was.is_object() && entry.value("label", Json()) == was.value("label", Json())))
            continue;
        if (const std::optional<std::string> fault = keypoints_fault(entry))
            return "shapes[" + std::to_string(i) + "]: " + *fault;
    }
    return std::nullopt;
}

} // namespace markora
