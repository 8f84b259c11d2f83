#pragma once
// The canvas's state, shared by its source files (canvas.cpp, canvas_create.cpp,
// canvas_assist.cpp, canvas_edit.cpp). Other classes drive the canvas through its operations only.
#include "widgets/canvas.h"
#include "widgets/canvas_shape_layer.h"
#include "widgets/shape_index.h"

#include "core/image_pyramid.h"

#include <QCache>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace markora {

struct CanvasPrivate
{
    // ---- Options (read-only after construction) ----
    double epsilon = 10.0;
    std::optional<QString> double_click = QStringLiteral("close");
    int num_backups = 10;
    std::map<QString, bool> _crosshair;

    // ---- State ----
    int mode = Canvas::EDIT;
    ShapeList shapes;                   ///< painting order; the window's list and the file follow it
    QList<ShapeList> shapesBackups;     ///< undo history of deep copies, oldest first
    QList<ShapeList> shapesRedo;        ///< undone states, the next redo step last
    /// Set by an undo or a redo: the store that reloads the restored shapes is no new edit.
    bool _storeAfterRestore = false;
    ShapePtr current;                   ///< shape in progress (null: none); never without points
    ShapeList selectedShapes;           ///< installed by the `selectionChanged` receiver
    ShapeList selectedShapesCopy;       ///< copies dragged with the right button
    ShapePtr line;                      ///< preview outline while drawing
    QPointF prevPoint;                  ///< (0, 0) counts as unset
    QPointF prevMovePoint;              ///< (0, 0) counts as unset
    std::pair<QPointF, QPointF> offsets;
    double scale = 1.0;                 ///< zoom factor
    QSize imageSize;                    ///< full image in image pixels; empty for the empty image and for no image
    /// The hidden shapes (a shape without entry is visible), held so that no other shape can
    /// take a hidden one's address; usually empty, which makes the look-up free.
    std::unordered_map<const Shape*, ShapePtr> hidden;
    bool hideBackround = false;
    bool _hideBackround = false;
    ShapePtr hShape;
    std::optional<int> hVertex;
    std::optional<int> hEdge;
    ShapePtr prevhShape;
    std::optional<int> prevhVertex;
    std::optional<int> prevhEdge;
    bool movingShape = false;
    bool snapping = true;
    bool hShapeIsSelected = false;
    Qt::CursorShape _cursor = CURSOR_DEFAULT;
    std::array<QPointer<QMenu>, 2> menus{}; ///< 0: edit menu, 1: copy/move menu
    QString _createMode = QStringLiteral("polygon");
    bool _fill_drawing = false;

    bool _noImage = false;
    bool _cursorOverridden = false;
    // ---- Image ----
    // Painted from the pyramid level that suits the scale, tile by tile and only the tiles in
    // view, so no paint ever scales the whole image. Until the pyramid arrives a reduced preview
    // is stretched over the full image's area.
    std::shared_ptr<const ImagePyramid> pyramid;
    QImage preview;
    Canvas::ImageFilter imageFilter;   ///< applied to each tile once, before it is cached
    /// Tiles as shown (filtered), by tileKey; the cost is in KiB.
    QCache<quint64, QImage> shownTiles{256 * 1024};
    int paintedTiles = 0;              ///< tiles drawn by the last paint
    quint64 imageGeneration = 0;       ///< changes with the image or its filter

    /// The tile as painted: the filter applied, from the cache when it was shown before.
    QImage shownTile(const TileIndex& tile);
    void dropImage();

    detail::ShapeLayer shapeLayer;
    /// Shapes a drag has just moved, right before its repaint: that repaint looks at them
    /// alone, since nothing else can have changed in between.
    std::vector<Shape*> movedByDrag;
    /// The shape list as the shape layer last looked at all of it (shares the list's data
    /// until the list changes).
    ShapeList layerShapes;
    /// Paints once more, looking at every shape, when a drag rests: a change made beside the
    /// drag's own (another handler's) shows then.
    QTimer* layerCheck = nullptr;
    /// Bounds of `shapes`; synced lazily before every use, told of every point change the
    /// canvas makes (shapes are edited in place, which no list comparison can see).
    detail::ShapeIndex index;
    /// Rubber band of an edit-mode drag that began on empty space (image coordinates).
    std::optional<QRectF> band;
    QPointF bandOrigin;
    bool bandAdds = false; ///< Ctrl held at the press: the band adds to the selection

    /// The index, brought up to `shapes`.
    detail::ShapeIndex& syncedIndex()
    {
        index.sync(shapes);
        return index;
    }

    // ---- Assisted modes (canvas_assist.cpp) ----
    double assistEpsilon = 1.0;
    int wandTolerance = 32;
    std::shared_ptr<detail::AssistState> assist; ///< made on first use
};

} // namespace markora
