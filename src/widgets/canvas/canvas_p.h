#pragma once
// The canvas's state, shared by its source files (canvas.cpp, canvas_paint.cpp,
// canvas_history.cpp, canvas_edits.cpp, tools/tool_context.cpp). Other classes drive the
// canvas through its operations only; the tools keep their own work in progress.
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_shape_layer.h"
#include "widgets/canvas/shape_index.h"
#include "widgets/canvas/tile_fetcher.h"
#include "widgets/canvas/tools/canvas_tool.h"
#include "widgets/canvas/tools/edit_tool.h"
#include "widgets/canvas/tools/tool_context.h"

#include "core/image_pyramid.h"

#include <QCache>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUndoStack>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace markora {

namespace detail {
struct ShownImage;

/// A tile as the view shows it, and the part of it made so far: the whole of a tile read or
/// filtered whole, the parts in view of one composed for the screen.
struct ShownTile
{
    QImage pixels;
    QRect made; ///< in the tile's pixels
};
} // namespace detail

struct CanvasPrivate
{
    // ---- Options (read-only after construction) ----
    double epsilon = 10.0;
    bool doubleClickCloses = true;
    int num_backups = 10;
    std::map<QString, bool> crosshair;
    double assistEpsilon = 1.0;
    int wandTolerance = 32;
    QString keypointsLabel; ///< the template the keypoints tool places
    bool keypointsListShown = false; ///< the status line shows a selected shape's unlabelled keypoints

    // ---- State ----
    int mode = Canvas::EDIT;
    QString createMode = QStringLiteral("polygon");
    bool fillDrawing = false;
    ShapeList shapes; ///< painting order; the window's list and the file follow it
    /// The undo history: one ShapesCommand per change, at most num_backups + 1.
    QUndoStack* undoStack = nullptr;
    /// The shapes as last recorded (the state an undo of the next change returns to): copies
    /// updated in place where a step changes them, shared with no other list so that no
    /// update copies the list.
    ShapeList snapshot;
    /// Whether `snapshot` holds a state (not after resetState, until the next record).
    bool recorded = false;
    /// Which state of the history `snapshot` is (ShapesCommand::serial).
    quint64 state = 0;
    /// Live shapes whose points a tool changed since the last record: a step of theirs
    /// compares these alone.
    std::unordered_set<const Shape*> touched;
    /// More shapes were touched than are worth telling apart: the next record compares all.
    bool touchedMany = false;
    ShapeList selectedShapes; ///< set before selectionChanged is emitted
    QPointF prevMovePoint; ///< (0, 0) counts as unset
    double scale = 1.0; ///< zoom factor
    QSize imageSize; ///< full image in image pixels; empty for the empty image and for no image
    /// The hidden shapes (a shape without entry is visible), held so that no other shape can
    /// take a hidden one's address; usually empty, which makes the look-up free.
    std::unordered_map<const Shape*, ShapePtr> hidden;
    Hover hover;
    bool snapping = true;
    Qt::CursorShape cursor = CURSOR_DEFAULT;
    bool cursorOverridden = false;
    std::array<QPointer<QMenu>, 2> menus {}; ///< 0: edit menu, 1: copy/move menu
    bool noImage = false;

    // ---- Tools ----
    std::unique_ptr<ToolContext> context;
    std::unique_ptr<EditTool> editTool;
    /// One tool per create mode, made once from the tool registry.
    std::map<QString, std::unique_ptr<CanvasTool>> createTools;
    CanvasTool& createTool() const { return *createTools.at(createMode); }
    CanvasTool& activeTool() const { return mode == Canvas::EDIT ? static_cast<CanvasTool&>(*editTool) : createTool(); }
    template <typename F> void forEachTool(F&& f) const
    {
        f(static_cast<CanvasTool&>(*editTool));
        for (const auto& entry : createTools)
            f(*entry.second);
    }

    // ---- Image ----
    // Painted from the pyramid level that suits the scale, tile by tile and only the tiles in
    // view, so no paint ever scales the whole image. Until the pyramid arrives a reduced preview
    // is stretched over the full image's area.
    std::shared_ptr<const ImagePyramid> pyramid;
    QImage preview;
    Canvas::ImageFilter imageFilter; ///< applied to each tile once, before it is cached
    /// Tiles as shown (filtered), by tileKey; the cost is in KiB.
    QCache<quint64, detail::ShownTile> shownTiles {256 * 1024};
    int paintedTiles = 0; ///< tiles drawn by the last paint
    quint64 imageGeneration = 0; ///< changes with the image or its filter
    /// The whole image as shown, for the assisted tools; made on first use per generation.
    std::shared_ptr<detail::ShownImage> shownImage;

    /// Reads a slow pyramid's tiles off the GUI thread; they go into shownTiles as they come.
    std::unique_ptr<detail::TileFetcher> tileFetcher;

    /// The tile as painted: the filter applied, from the cache when it was shown before.
    QImage shownTile(const TileIndex& tile);
    /// The tile as painted, made at least within `area` (in the tile's pixels): a pyramid that
    /// composes parts makes only what is missing there, into the tile's buffer.
    QImage shownPart(const TileIndex& tile, const QRect& area);
    /// The tile as painted if it is at hand: from the cache, or made now by a quick pyramid.
    /// A slow pyramid's tile is asked of the fetcher and comes later (null until then).
    QImage tileAtHand(const TileIndex& tile, const QRect& area, QVector<TileIndex>& asked);
    /// Filters `pixels` of `tile`, keeps them in shownTiles and gives them.
    QImage keepShown(const TileIndex& tile, QImage pixels);
    void dropImage();
    /// Shows `next`, whose tiles are like the shown ones as `likeness` says: the tiles' buffers
    /// stay, to be composed again where they are seen when their pixels no longer hold.
    void reshowImage(std::shared_ptr<const ImagePyramid> next, ImagePyramid::Likeness likeness);

    detail::ShapeLayer shapeLayer;
    /// Shapes a drag has just moved, right before its repaint: that repaint looks at them
    /// alone, since nothing else can have changed in between.
    std::vector<Shape*> movedByDrag;
    /// Shapes whose look the canvas changed since the last paint (selected or no longer), for
    /// that paint to look at alone when nothing else can have changed.
    std::vector<Shape*> lookChanged;
    /// More than are worth telling apart: the next paint looks at every shape.
    bool lookChangedMany = false;
    /// The shape list as the shape layer last looked at all of it (shares the list's data
    /// until the list changes).
    ShapeList layerShapes;
    /// The hovered shape as the last paint filled it: another one since needs a full look.
    const Shape* layerHover = nullptr;
    /// Paints once more, looking at every shape, when a drag rests: a change made beside the
    /// drag's own (another handler's) shows then.
    QTimer* layerCheck = nullptr;
    /// Bounds of `shapes`; synced lazily before every use, told of every point change the
    /// canvas makes (shapes are edited in place, which no list comparison can see).
    detail::ShapeIndex index;

    /// The index, brought up to `shapes`.
    detail::ShapeIndex& syncedIndex()
    {
        index.sync(shapes);
        return index;
    }
};

} // namespace markora
