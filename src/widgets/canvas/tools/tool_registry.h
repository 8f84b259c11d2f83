#pragma once
// The create modes and the tool each one makes. A new way of annotating is a new tool file and
// one line in tool_registry.cpp.
#include "widgets/canvas/tools/canvas_tool.h"

#include <QString>

#include <memory>
#include <vector>

namespace markora {

struct ToolEntry
{
    QString mode; ///< the create mode's name, as `createMode` and the configuration give it
    std::unique_ptr<CanvasTool> (*make)(ToolContext& context);
};

/// Every create mode, in the order the tool bar and the menus list them.
const std::vector<ToolEntry>& createTools();

} // namespace markora
