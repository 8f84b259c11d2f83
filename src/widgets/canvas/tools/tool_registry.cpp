// The one table of create modes.
#include "widgets/canvas/tools/tool_registry.h"

#include "widgets/canvas/tools/box_outline_tool.h"
#include "widgets/canvas/tools/brush_tool.h"
#include "widgets/canvas/tools/draw_tool.h"
#include "widgets/canvas/tools/keypoints_tool.h"
#include "widgets/canvas/tools/scissors_tool.h"
#include "widgets/canvas/tools/split_tool.h"
#include "widgets/canvas/tools/wand_tool.h"

namespace markora {

namespace {

// Any tool whose constructor takes just the context can use this: make<WandTool> is an ordinary
// function with the signature of ToolEntry::make.
template <typename Tool> std::unique_ptr<CanvasTool> make(ToolContext& context)
{
    return std::make_unique<Tool>(context);
}

// The mode name is a template argument because the table holds plain function pointers, which
// can't carry a captured value; makeTwoPoint<CIRCLE> passes "circle" to the tool.
template <const char* type> std::unique_ptr<CanvasTool> makeTwoPoint(ToolContext& context)
{
    return std::make_unique<TwoPointTool>(context, QLatin1String(type));
}

std::unique_ptr<CanvasTool> makeEraser(ToolContext& context)
{
    return std::make_unique<BrushTool>(context, true);
}

// Named arrays, since a string literal can't be a template argument. Each text repeats the mode
// string of its table row, so change both together.
constexpr char RECTANGLE[] = "rectangle";
constexpr char CIRCLE[] = "circle";
constexpr char LINE[] = "line";

} // namespace

const std::vector<ToolEntry>& createTools()
{
    // Built on the first call, and thereafter the same vector is returned, so references to it
    // stay valid until the program ends.
    static const std::vector<ToolEntry> entries = {
        {QStringLiteral("polygon"), make<PolygonTool>},
        {QStringLiteral("rectangle"), makeTwoPoint<RECTANGLE>},
        {QStringLiteral("circle"), makeTwoPoint<CIRCLE>},
        {QStringLiteral("line"), makeTwoPoint<LINE>},
        {QStringLiteral("point"), make<PointTool>},
        {QStringLiteral("linestrip"), make<LineStripTool>},
        {QStringLiteral("keypoints"), make<KeypointsTool>},
        {QStringLiteral("ai_polygon_box"), make<BoxOutlineTool>},
        {QStringLiteral("scissors_polygon"), make<ScissorsTool>},
        {QStringLiteral("wand_polygon"), make<WandTool>},
        {QStringLiteral("brush"), make<BrushTool>},
        {QStringLiteral("eraser"), makeEraser},
        {QStringLiteral("split"), make<SplitTool>},
    };
    return entries;
}

} // namespace markora
