#pragma once
// The drawing canvas: shows the image scaled and centred with its shapes, lets the user draw
// and edit shapes, and keeps an undo history of whole shape lists. It never touches files,
// lists or dialogs: it reports through its seven signals and is driven through its operations.
//
// Sources: canvas.cpp (core, painting), canvas_create.cpp (drawing modes),
// canvas_assist.cpp (assisted drawing modes), canvas_edit.cpp (edit mode).
#include "core/json.h"
#include "core/shape.h"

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
class QPainter;
class QPolygonF;

namespace cv {
class Mat;
}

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
namespace detail {
struct AssistState;
}
namespace test {
struct CanvasAccess; // reads and seeds the private state in the canvas tests
}

/// Construction options; the window fills them from `epsilon` and `canvas.*` of the configuration.
struct CanvasOptions
{
    double epsilon = 10.0;           ///< pick and snap tolerance in screen pixels
    Json double_click = "close";     ///< "close" or null; anything else fails construction
    int num_backups = 10;            ///< bound of the undo history (at most num_backups + 2 entries)
    Json crosshair = Json{           ///< create mode -> draw the crosshair; a missing entry means false
        {"polygon", false}, {"rectangle", true}, {"circle", false},
        {"line", false},    {"point", false},    {"linestrip", false}};
    double assist_epsilon = 1.0;     ///< simplification of assisted outlines, in image pixels
    int wand_tolerance = 32;         ///< colour difference the magic wand accepts (0-255)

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
    /// Throws std::invalid_argument "Unsupported createMode: %s" (mode unchanged) outside the six
    /// shape types and the three assisted modes.
    /// A change while a shape is in progress drops that shape, as Escape does.
    void setCreateMode(const QString& value);
    /// The assisted modes "ai_polygon_box", "scissors_polygon" and "wand_polygon", which all
    /// make polygons.
    static bool isAssistedMode(const QString& mode);
    /// A shape type or an assisted mode.
    static bool isCreateMode(const QString& mode);
    int wandTolerance() const;
    /// Clamps to 0-255 and reports the value through statusMessage.
    void setWandTolerance(int value);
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
    /// Makes `shapes` the selection and sets the shapes' `selected` flags to match; the
    /// `selectionChanged` receiver calls it before the emission returns.
    void installSelection(const ShapeList& shapes);

    // ---- Undo history ----
    /// Appends a deep copy of `shapes`, keeping at most num_backups + 2 entries. A store is a
    /// new edit and empties the redo history, except the one store that follows an undo or a
    /// redo (the window hands the restored shapes back through loadShapes).
    void storeShapes();
    bool isShapeRestorable() const;
    /// Drops the present snapshot and makes the one before it the live shapes; the dropped
    /// snapshot becomes the next redo step.
    void restoreShape();
    /// Whether an undone state waits to be redone.
    bool isShapeRedoable() const;
    /// Makes the last undone state the live shapes again (the snapshot copies themselves, as
    /// restoreShape does); the caller hands them back through loadShapes, which stores them.
    void redoShape();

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
    /// Turns each tile's pixels into the ones shown (brightness and contrast); null shows the
    /// image as it is. Tiles are filtered once each and kept until the filter or image change;
    /// a new image drops the filter.
    using ImageFilter = std::function<QImage(const QImage&)>;
    void setImageFilter(ImageFilter filter);
    /// Takes the same shape objects (no copy) and stores a snapshot.
    void loadShapes(const ShapeList& shapes, bool replace = true);
    /// Drops the image (no image: presses and moves are ignored) and empties the history.
    void resetState();
    /// Whether an image is held (false after `resetState`; the empty 0x0 image counts as held).
    bool hasImage() const;
    /// Size of the image in image pixels (empty without an image).
    QSize imageSize() const;

    // ---- Scale ----
    double scale() const;
    /// The zoom factor; the caller repaints and resizes the canvas after a change.
    void setScale(double value);

    // ---- Coordinates ----
    QPointF transformPos(const QPointF& point) const;
    QPointF offsetToCenter() const;
    /// Inside means 0 <= x <= w-1 and 0 <= y <= h-1; without an image every point is outside.
    bool outOfPixmap(const QPointF& point) const;

    // ---- Highlight ----
    void unHighlight();
    bool selectedVertex() const;
    bool selectedEdge() const;

    // ---- Cursor ----
    void overrideCursor(Qt::CursorShape cursor);
    void restoreCursor();

    // ---- Selection requests (the receiver installs the selection before the emission returns) ----
    void selectShapes(const ShapeList& shapes);
    void deSelectShape();
    void setHiding(bool enable = true);
    void hideBackroundShapes(bool value);

    // ---- Context menus ----
    /// The menus a right-button release opens: `edit` normally, `copyMove` after a right-button
    /// drag. The canvas does not own them.
    void setContextMenus(QMenu* edit, QMenu* copyMove);

    // ---- Size ----
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // ---- Drawing (canvas_create.cpp) ----
    /// Closes the shape in progress, appends it, stores a snapshot and emits newShape.
    void finalise();
    bool canCloseShape() const;
    bool closeEnough(const QPointF& p1, const QPointF& p2) const;
    /// Where the way from p1 (a shape point) toward p2 (outside) leaves the image.
    QPointF intersectionPoint(const QPointF& p1, const QPointF& p2) const;
    struct EdgeCandidate
    {
        double d;         ///< distance from the edge's midpoint to the end point
        int index;        ///< 0 top, 1 right, 2 bottom, 3 left
        QPointF point;    ///< intersection point
    };
    static QList<EdgeCandidate> intersectingEdges(const QPointF& start, const QPointF& end,
                                                  const std::array<QPointF, 4>& corners);
    /// Sets the group of the last shape; call before setLastLabel, whose snapshot takes it in.
    void setLastGroup(std::optional<int> group_id);
    /// Labels the last shape and replaces the last snapshot; returns the last shape.
    ShapePtr setLastLabel(const QString& text, const Json& flags);
    /// Takes the last finished shape back for further drawing.
    void undoLastLine();
    /// The finished shape was refused (no label): takes it back for further drawing and drops
    /// the snapshot its finishing stored.
    void cancelLastShape();
    void undoLastPoint();

    // ---- Editing (canvas_edit.cpp) ----
    void selectShapePoint(const QPointF& point, bool multiple_selection_mode);
    /// Selects the visible shapes whose bounds lie inside `band` (image coordinates), after
    /// the present selection when `adds`; a band narrower than a screen pixel changes nothing.
    void selectInBand(const QRectF& band, bool adds);
    void calculateOffsets(const QPointF& point);
    void boundedMoveVertex(const QPointF& pos);
    bool boundedMoveShapes(const ShapeList& shapes, QPointF pos);
    void boundedShiftShapes(const ShapeList& shapes);
    void moveByKeyboard(const QPointF& offset);
    void addPointToEdge();
    void removeSelectedPoint();
    /// What removeHoveredVertex did.
    struct VertexRemoval
    {
        ShapePtr shape;        ///< the hovered shape after the removal (null: nothing hovered)
        bool removed = false;  ///< a vertex went
        bool emptied = false;  ///< `shape` is listed and has no points left: the caller deletes it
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

signals:
    void zoomRequest(int delta, QPoint pos);
    void scrollRequest(int delta, int orientation);
    void newShape();
    /// The receiver must install the selection (selectedShapes and `selected` flags) at once.
    void selectionChanged(const markora::ShapeList& shapes);
    void shapeMoved();
    void drawingPolygon(bool drawing);
    void vertexSelected(bool selected);
    /// A short note for the status bar (the wand's tolerance, an outline not found).
    void statusMessage(const QString& text);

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
    // Drawing-mode halves of the handlers (canvas_create.cpp).
    void drawingMouseMove(const QPointF& pos);
    void drawingMousePress(QMouseEvent* event, const QPointF& pos);
    void drawingKeyPress(QKeyEvent* event);
    void drawingKeyRelease(QKeyEvent* event);
    // Assisted modes (canvas_assist.cpp): each handler returns whether it took the event.
    bool assistMousePress(QMouseEvent* event, const QPointF& pos);
    bool assistMouseMove(QMouseEvent* event, const QPointF& pos);
    bool assistMouseRelease(QMouseEvent* event);
    bool assistKeyPress(QKeyEvent* event);
    bool assistWheel(QWheelEvent* event);
    bool removeLastAnchor();
    void runGrabCut();
    void cancelAssist();
    void finishAssist(QPolygonF polygon);
    detail::AssistState& assistState();
    const cv::Mat& assistImage();
    void paintAssist(QPainter& p);
    // Edit-mode halves (canvas_edit.cpp).
    void editMouseMove(QMouseEvent* event, const QPointF& pos);
    void editMousePress(QMouseEvent* event, const QPointF& pos);
    void editKeyPress(QKeyEvent* event);
    void editKeyRelease(QKeyEvent* event);
    void hoverPass(const QPointF& pos);
    /// Stores a snapshot and emits shapeMoved when `shape`'s points differ from the last snapshot.
    void finishEdit(const ShapePtr& shape);
    /// Makes an undone or redone snapshot the live shapes, none selected.
    void installRestored(ShapeList shapes);
    void dropCurrent();
    // Painting layers, bottom to top (canvas.cpp).
    void paintImage(QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset);
    void paintCrosshair(QPainter& p);
    void paintShapes(QPainter& p, const QRect& exposed, const QRectF& view, const QPointF& offset);
    /// What goes over the shapes: the rubber band, the shape in progress, the copies dragged.
    void paintOverShapes(QPainter& p);
    void paintDrawingPreview(QPainter& p);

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
inline bool isSet(const QPointF& p) { return p.x() != 0.0 || p.y() != 0.0; }
} // namespace detail

} // namespace markora
