#pragma once
// The drawing canvas: shows the image scaled and centred with its shapes, hands the mouse and
// the keys to the active tool (tools/), and keeps an undo history of whole shape lists. It
// never touches files, lists or dialogs: it reports through its signals and is driven through
// its operations. docs/canvas.md says which file holds what.
#include "core/json.h"
#include "core/shape.h"
#include "widgets/canvas/commands/shapes_command.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QUndoStack;
class QPainter;

namespace markora {

class ImagePyramid;

// Cursor kinds the canvas shows as the application's override cursor.
constexpr Qt::CursorShape CURSOR_DEFAULT = Qt::ArrowCursor;
constexpr Qt::CursorShape CURSOR_POINT = Qt::PointingHandCursor;
constexpr Qt::CursorShape CURSOR_DRAW = Qt::CrossCursor;
constexpr Qt::CursorShape CURSOR_MOVE = Qt::ClosedHandCursor;
constexpr Qt::CursorShape CURSOR_GRAB = Qt::OpenHandCursor;

/// Image pixels per arrow-key press.
constexpr double MOVE_SPEED = 5.0;

using ShapeList = QList<ShapePtr>;

struct CanvasPrivate;
class ToolContext;
namespace test {
struct CanvasAccess; // reads and seeds the private state in the canvas tests
}

/// Construction options; the window fills them from `epsilon` and `canvas.*` of the configuration.
struct CanvasOptions
{
    double epsilon = 10.0; ///< pick and snap tolerance in screen pixels
    Json double_click = "close"; ///< "close" or null; anything else fails construction
    int num_backups = 10; ///< bound of the undo history (at most num_backups + 2 entries)
    Json crosshair = Json {///< create mode -> draw the crosshair; a missing entry means false
        {"polygon", false}, {"rectangle", true}, {"circle", false}, {"line", false}, {"point", false},
        {"linestrip", false}};
    double assist_epsilon = 1.0; ///< simplification of assisted outlines, in image pixels
    int wand_tolerance = 32; ///< colour difference the magic wand accepts (0-255)

    /// Reads `epsilon`, `canvas.double_click`, `canvas.num_backups`, `canvas.crosshair`,
    /// `canvas.assist_epsilon`, `canvas.wand_tolerance` of a
    /// configuration map; absent keys keep the defaults above.
    static CanvasOptions fromConfig(const Json& config);
};

class Canvas : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString createMode READ createMode WRITE setCreateMode)
    Q_PROPERTY(bool isShapeRestorable READ isShapeRestorable)
    Q_PROPERTY(bool isShapeRedoable READ isShapeRedoable)

public:
    static constexpr int CREATE = 0;
    static constexpr int EDIT = 1;

    using Options = CanvasOptions;

    /// Throws std::invalid_argument "Unexpected value for double_click event: {}" for a
    /// `double_click` other than "close" or null.
    explicit Canvas(const Options& options = Options(), QWidget* parent = nullptr);
    ~Canvas() override;

    // ---- Modes ----
    bool fillDrawing() const;
    void setFillDrawing(bool value);
    QString createMode() const;
    /// Throws std::invalid_argument "Unsupported createMode: %s" (mode unchanged) outside the
    /// modes of the tool registry (the six shape types and the three assisted modes).
    /// A change drops the work in progress of the mode left, as Escape does.
    void setCreateMode(const QString& value);
    /// A mode of the tool registry.
    static bool isCreateMode(const QString& mode);
    int wandTolerance() const;
    /// Clamps to 0-255 and reports the value through statusMessage.
    void setWandTolerance(int value);
    /// The label whose template the keypoints tool places (a label without one: the first
    /// configured template).
    QString keypointsLabel() const;
    void setKeypointsLabel(const QString& label);
    bool drawing() const;
    bool editing() const;
    /// true: EDIT (repaints at once); false: CREATE (unhighlights and drops the selection).
    void setEditing(bool value = true);

    // ---- Shapes and selection ----
    /// The shapes in painting order; the window's list and the file follow it.
    const ShapeList& shapes() const;
    const ShapeList& selectedShapes() const;
    /// Copies dragged with the right button, waiting for the copy/move menu's answer.
    const ShapeList& selectedShapesCopy() const;
    /// Makes `shapes` the selection (and their `selected` flags), then emits selectionChanged.
    void selectShapes(const ShapeList& shapes);
    /// Empties a non-empty selection, then emits selectionChanged.
    void deSelectShape();

    // ---- Undo history (canvas_history.cpp) ----
    /// Records the shapes as they are now as one undo step of `change` on the undo stack; the
    /// first record after resetState is the state undo returns to, no step. The stack keeps at
    /// most num_backups + 1 steps.
    void storeShapes(ShapeChange change = ShapeChange::EditPoints);
    /// The history, for listening to (indexChanged, cleanChanged) and marking the saved state.
    QUndoStack* undoStack() const;
    /// The shapes as the history holds them now, after the last step stored, undone or redone
    /// (copies that are never edited). Updated in place by the next step: read it, keep no copy.
    const ShapeList& storedShapes() const;
    /// Which state of the history storedShapes() is: changes with every step stored, undone,
    /// redone or amended, and with a first record (ShapesCommand::serial and previous).
    quint64 historyState() const;
    /// Takes what the window changed on the live shapes outside any tool (track IDs, keyframe
    /// marks) into the last step, or into a step of its own when the last one is not the
    /// state shown. Compares every shape: for the few shapes of a video frame.
    void takeInPlaceChanges();
    bool isShapeRestorable() const;
    /// Undoes the last change: the shapes become copies of the state before it, none selected.
    void restoreShape();
    /// Whether an undone change waits to be redone.
    bool isShapeRedoable() const;
    /// Redoes the last undone change (copies of the state after it, none selected).
    void redoShape();
    /// The step the shapes are at now (the last one done and not undone), if any.
    ShapesCommand* currentStep() const;

    // ---- Visibility ----
    using QWidget::isVisible;
    bool isVisible(const ShapePtr& shape) const;
    void setShapeVisible(const ShapePtr& shape, bool value);

    // ---- Loading ----
    /// Shows `pixmap` (builds its pyramid here; a large image should come through loadImage).
    void loadPixmap(const QPixmap& pixmap, bool clear_shapes = true);
    /// Shows the image of `pyramid`, built off the GUI thread by the image loader; null is the
    /// empty image.
    void loadImage(std::shared_ptr<const ImagePyramid> pyramid, bool clear_shapes = true);
    /// Shows `preview` stretched over an image of `fullSize` until loadImage brings the image;
    /// coordinates are in full-image pixels from the start.
    void loadPreview(const QImage& preview, QSize fullSize, bool clear_shapes = true);
    /// Replaces the preview shown with a newer picture of the same image (more of its rows read),
    /// leaving everything else as it is; false, changing nothing, unless a preview of an image
    /// of `fullSize` is shown and its image has not come yet.
    bool updatePreview(const QImage& preview, QSize fullSize);
    /// Turns each tile's pixels into the ones shown (brightness and contrast); null shows the
    /// image as it is. Tiles are filtered once each and kept until the filter or image change;
    /// a new image drops the filter.
    using ImageFilter = std::function<QImage(const QImage&)>;
    void setImageFilter(ImageFilter filter);
    /// Takes the same shape objects (no copy) and stores a snapshot, as a step of `change`
    /// (by default a reorder when replacing, a paste when appending).
    void loadShapes(const ShapeList& shapes, bool replace = true, std::optional<ShapeChange> change = std::nullopt);
    /// Drops the image (no image: presses and moves are ignored) and empties the history.
    void resetState();
    /// Whether an image is held (false after `resetState`; the empty 0x0 image counts as held).
    bool hasImage() const;
    /// Size of the image in image pixels (empty without an image).
    QSize imageSize() const;
    /// True while tiles of an image shown from disk are still being read for the last paint;
    /// the smallest level stands in for them until a repaint shows them.
    bool tilesPending() const;

    // ---- Scale ----
    double scale() const;
    /// The zoom factor; the caller repaints and resizes the canvas after a change.
    void setScale(double value);

    // ---- Coordinates ----
    QPointF transformPos(const QPointF& point) const;
    QPointF offsetToCenter() const;
    /// Inside means 0 <= x <= w-1 and 0 <= y <= h-1; without an image every point is outside.
    bool outOfPixmap(const QPointF& point) const;
    /// Where the way from p1 (a shape point) toward p2 (outside) leaves the image.
    QPointF intersectionPoint(const QPointF& p1, const QPointF& p2) const;
    struct EdgeCandidate
    {
        double d; ///< distance from the edge's midpoint to the end point
        int index; ///< 0 top, 1 right, 2 bottom, 3 left
        QPointF point; ///< intersection point
    };
    static QList<EdgeCandidate> intersectingEdges(
        const QPointF& start, const QPointF& end, const std::array<QPointF, 4>& corners);

    // ---- Highlight ----
    /// Whether the pointer is on a vertex (edit mode).
    bool selectedVertex() const;
    bool selectedEdge() const;

    // ---- Context menus ----
    /// The menus a right-button release opens: `edit` normally, `copyMove` after a right-button
    /// drag. The canvas does not own them.
    void setContextMenus(QMenu* edit, QMenu* copyMove);

    // ---- Size ----
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // ---- The shape just drawn (canvas_edits.cpp) ----
    /// Sets the group of the last shape; call before setLastLabel, whose snapshot takes it in.
    void setLastGroup(std::optional<int> group_id);
    /// Labels the last shape and replaces the last snapshot; returns the last shape.
    ShapePtr setLastLabel(const QString& text, const Json& flags);
    /// Takes the last finished shape back for further drawing (a tool that does not continue
    /// shapes drops it).
    void undoLastLine();
    /// The finished shape was refused (no label): takes it back for further drawing and drops
    /// the snapshot its finishing stored.
    void cancelLastShape();
    /// Takes the last point (or scissors anchor) of the work in progress back.
    void undoLastPoint();

    // ---- Edits of the selection (canvas_edits.cpp) ----
    /// What removeHoveredVertex did.
    struct VertexRemoval
    {
        ShapePtr shape; ///< the hovered shape after the removal (null: nothing hovered)
        bool removed = false; ///< a vertex went
        bool emptied = false; ///< `shape` is listed and has no points left: the caller deletes it
    };
    /// Removes the vertex hovered last (the menu or a shortcut take the pointer away from it)
    /// and stores the undo step that no mouse release will store.
    VertexRemoval removeHoveredVertex();
    /// Removes the selection from `shapes`, stores a snapshot; no selectionChanged.
    ShapeList deleteSelected();
    void deleteShape(const ShapePtr& shape);
    /// Returns the duplicates, which become the selection.
    ShapeList duplicateSelectedShapes();
    /// Finishes a right-button drag: copy true keeps the copies as new shapes, false moves the sources.
    bool endMove(bool copy);
    /// Puts `by` in the place of the first of `replaced` and removes the others, as one undo step;
    /// `by` becomes the selection (no selectionChanged: the caller updates its lists).
    void replaceShapes(const ShapeList& replaced, const ShapeList& by);

signals:
    void zoomRequest(int delta, QPoint pos);
    void scrollRequest(int delta, int orientation);
    void newShape();
    /// The selection has changed to `shapes` (selectedShapes already returns them); a receiver
    /// may change it again.
    void selectionChanged(const markora::ShapeList& shapes);
    void shapeMoved();
    void drawingPolygon(bool drawing);
    void vertexSelected(bool selected);
    /// A short note for the status bar (the wand's tolerance, an outline not found).
    void statusMessage(const QString& text);
    /// The split tool's line across `shape` is drawn; the receiver cuts the shape.
    void cutDrawn(const markora::ShapePtr& shape, const QVector<QPointF>& line);
    /// The pointer moved over the canvas to `pos`, in image coordinates (it may lie outside).
    void pointerMoved(const QPointF& pos);
    /// The pointer left the canvas.
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // What the tools reach through their ToolContext.
    friend class ToolContext;
    /// Closes `shape`, appends it, stores a snapshot and emits newShape.
    void addShape(const ShapePtr& shape);
    /// Stores a snapshot and emits shapeMoved when `shape`'s points differ from the last snapshot.
    void finishEdit(const ShapePtr& shape);
    void unHighlight();
    void overrideCursor(Qt::CursorShape cursor);
    void restoreCursor();
    /// Sets the selection and the shapes' `selected` flags.
    void installSelection(const ShapeList& shapes);
    /// In edit mode with one keypoints shape selected, its unlabelled keypoints by number in
    /// the status line; cleared when the selection no longer has any.
    void showKeypointsList();
    /// Puts copies of recorded `shapes` in place of `removed` live shapes from `first` on, as
    /// an undo or a redo leading to the history's `state`; none stays selected.
    void installRestored(int first, int removed, const ShapeList& shapes, quint64 state);
    /// Records a step whose change lies within `range` (the caller knows); any doubt about
    /// that, and the step compares every shape.
    void storeRange(ShapeChange change, const SnapshotChange& range);
    /// Records a step of the shapes the tools touched (pointsChanged) since the last record.
    void storeTouched(ShapeChange change);
    /// Pushes the step that changed `range` of the recorded shapes.
    void pushChange(ShapeChange change, const SnapshotChange& range);
    /// Takes the live shapes as they are into the last step: `range` of the recorded state
    /// is known to be all that differs, or, when null, any position may.
    void amendLast(ShapesCommand& last, const std::optional<SnapshotChange>& range);
    /// The command on top of the undo stack, if the last record pushed one.
    ShapesCommand* lastCommand() const;
    void makeTools();
    // Painting layers, bottom to top (canvas_paint.cpp).
    void paintImage(QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset);
    void paintCrosshair(QPainter& p);
    void paintShapes(
        QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset, const Shape::Defaults& style);
    /// Tells the next paint that the hovered shape's look may change (a tool is handed an event).
    void noteHoverLook();
    /// Paints again only the shapes the canvas changed since the last paint (dragged, selected
    /// or no longer, hovered or no longer) when the list is the one last looked at in full;
    /// false, having painted nothing, when that cannot stand for the paint.
    bool paintChangedShapes(
        QPainter& p, const QRect& exposed, const QRect& area, const Shape::Defaults& style, const QPointF& offset);
    /// What goes over the shapes: the tools' overlays (the rubber band, the shape in progress,
    /// the copies dragged, an assisted outline).
    void paintOverShapes(QPainter& p, const Shape::Defaults& style);

    friend struct test::CanvasAccess;
    std::unique_ptr<CanvasPrivate> d;
};

namespace detail {
// Shared by the canvas's source files: cheap bounds and exact comparisons.
/// Bounds of a shape's points (a circle's full disc); null for a shape without points.
QRectF pointBounds(const Shape& shape);
/// Overlap test that also holds for boxes of zero width or height.
bool touches(const QRectF& a, const QRectF& b);
/// Point-by-point exact equality.
bool samePoints(const QVector<QPointF>& a, const QVector<QPointF>& b);
/// Point fields count as unset while they are exactly the origin.
inline bool isSet(const QPointF& p)
{
    return p.x() != 0.0 || p.y() != 0.0;
}
} // namespace detail

} // namespace markora
