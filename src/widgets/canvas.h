#pragma once
// The drawing canvas: shows the image scaled and centred with its shapes, lets the user draw
// and edit shapes, and keeps an undo history of whole shape lists. It never touches files,
// lists or dialogs: it reports through its seven signals and is driven through its operations.
//
// Sources: canvas.cpp (core, painting), canvas_create.cpp (drawing modes),
// canvas_edit.cpp (edit mode).
#include "core/json.h"
#include "core/shape.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <map>
#include <optional>
#include <utility>

class QMenu;

namespace markora {

// Cursor kinds the canvas shows as the application's override cursor.
constexpr Qt::CursorShape CURSOR_DEFAULT = Qt::ArrowCursor;
constexpr Qt::CursorShape CURSOR_POINT = Qt::PointingHandCursor;
constexpr Qt::CursorShape CURSOR_DRAW = Qt::CrossCursor;
constexpr Qt::CursorShape CURSOR_MOVE = Qt::ClosedHandCursor;
constexpr Qt::CursorShape CURSOR_GRAB = Qt::OpenHandCursor;

/// Image pixels per arrow-key press.
constexpr double MOVE_SPEED = 5.0;

using ShapeList = QList<ShapePtr>;

/// Construction options; the window fills them from `epsilon` and `canvas.*` of the configuration.
struct CanvasOptions
{
    double epsilon = 10.0;           ///< pick and snap tolerance in screen pixels
    Json double_click = "close";     ///< "close" or null; anything else fails construction
    int num_backups = 10;            ///< bound of the undo history (at most num_backups + 2 entries)
    Json crosshair = Json{           ///< create mode -> draw the crosshair; a missing entry means false
        {"polygon", false}, {"rectangle", true}, {"circle", false},
        {"line", false},    {"point", false},    {"linestrip", false}};

    /// Reads `epsilon`, `canvas.double_click`, `canvas.num_backups`, `canvas.crosshair` of a
    /// configuration map; absent keys keep the defaults above.
    static CanvasOptions fromConfig(const Json& config);
};

class Canvas : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString createMode READ createMode WRITE setCreateMode)
    Q_PROPERTY(bool isShapeRestorable READ isShapeRestorable)

public:
    static constexpr int CREATE = 0;
    static constexpr int EDIT = 1;

    using Options = CanvasOptions;

    /// Throws std::invalid_argument "Unexpected value for double_click event: {}" for a
    /// `double_click` other than "close" or null.
    explicit Canvas(const Options& options = Options(), QWidget* parent = nullptr);
    ~Canvas() override;

    // ---- Options (read-only after construction) ----
    double epsilon = 10.0;
    std::optional<QString> double_click = QStringLiteral("close");
    int num_backups = 10;
    std::map<QString, bool> _crosshair;

    // ---- State ----
    int mode = EDIT;
    ShapeList shapes;                   ///< painting order; the window's list and the file follow it
    QList<ShapeList> shapesBackups;     ///< undo history of deep copies, oldest first
    ShapePtr current;                   ///< shape in progress (null: none); never without points
    ShapeList selectedShapes;           ///< installed by the `selectionChanged` receiver
    ShapeList selectedShapesCopy;       ///< copies dragged with the right button
    ShapePtr line;                      ///< preview outline while drawing
    QPointF prevPoint;                  ///< (0, 0) counts as unset
    QPointF prevMovePoint;              ///< (0, 0) counts as unset
    std::pair<QPointF, QPointF> offsets;
    double scale = 1.0;                 ///< zoom factor, written by the window
    QPixmap pixmap;                     ///< null both for the empty image and for no image
    std::map<ShapePtr, bool> visible;   ///< a shape without entry is visible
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
    std::array<QMenu*, 2> menus{};      ///< 0: edit menu, 1: copy/move menu; filled by the window
    QString _createMode = QStringLiteral("polygon");
    bool _fill_drawing = false;

    // ---- Modes ----
    bool fillDrawing() const { return _fill_drawing; }
    void setFillDrawing(bool value) { _fill_drawing = value; }
    QString createMode() const { return _createMode; }
    /// Throws std::invalid_argument "Unsupported createMode: %s" (mode unchanged) outside the six.
    /// A change while a shape is in progress drops that shape, as Escape does.
    void setCreateMode(const QString& value);
    bool drawing() const { return mode == CREATE; }
    bool editing() const { return mode == EDIT; }
    /// true: EDIT (repaints at once); false: CREATE (unhighlights and drops the selection).
    void setEditing(bool value = true);

    // ---- Undo history ----
    /// Appends a deep copy of `shapes`, keeping at most num_backups + 2 entries.
    void storeShapes();
    bool isShapeRestorable() const { return shapesBackups.size() >= 2; }
    /// Drops the present snapshot and makes the one before it the live shapes.
    void restoreShape();

    // ---- Visibility ----
    using QWidget::isVisible;
    bool isVisible(const ShapePtr& shape) const;
    void setShapeVisible(const ShapePtr& shape, bool value);

    // ---- Loading ----
    void loadPixmap(const QPixmap& pixmap, bool clear_shapes = true);
    /// Takes the same shape objects (no copy) and stores a snapshot.
    void loadShapes(const ShapeList& shapes, bool replace = true);
    /// Drops the image (no image: presses and moves are ignored) and empties the history.
    void resetState();
    /// Whether an image is held (false after `resetState`; the empty 0x0 image counts as held).
    bool hasImage() const { return !_noImage; }

    // ---- Coordinates ----
    QPointF transformPos(const QPointF& point) const;
    QPointF offsetToCenter() const;
    /// Inside means 0 <= x <= w-1 and 0 <= y <= h-1; without an image every point is outside.
    bool outOfPixmap(const QPointF& point) const;

    // ---- Highlight ----
    void unHighlight();
    bool selectedVertex() const { return hVertex.has_value(); }
    bool selectedEdge() const { return hEdge.has_value(); }

    // ---- Cursor ----
    void overrideCursor(Qt::CursorShape cursor);
    void restoreCursor();

    // ---- Selection requests (the receiver installs the selection before the emission returns) ----
    void selectShapes(const ShapeList& shapes);
    void deSelectShape();
    void setHiding(bool enable = true);
    void hideBackroundShapes(bool value);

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
    /// Labels the last shape and replaces the last snapshot; returns the last shape.
    ShapePtr setLastLabel(const QString& text, const Json& flags);
    /// Takes the last finished shape back for further drawing (the window drops its snapshot).
    void undoLastLine();
    void undoLastPoint();

    // ---- Editing (canvas_edit.cpp) ----
    void selectShapePoint(const QPointF& point, bool multiple_selection_mode);
    void calculateOffsets(const QPointF& point);
    void boundedMoveVertex(const QPointF& pos);
    bool boundedMoveShapes(const ShapeList& shapes, QPointF pos);
    void boundedShiftShapes(const ShapeList& shapes);
    void moveByKeyboard(const QPointF& offset);
    void addPointToEdge();
    void removeSelectedPoint();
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
    // Edit-mode halves (canvas_edit.cpp).
    void editMouseMove(QMouseEvent* event, const QPointF& pos);
    void editMousePress(QMouseEvent* event, const QPointF& pos);
    void editKeyPress(QKeyEvent* event);
    void editKeyRelease(QKeyEvent* event);
    void hoverPass(const QPointF& pos);
    /// Stores a snapshot and emits shapeMoved when `shape`'s points differ from the last snapshot.
    void finishEdit(const ShapePtr& shape);
    void dropCurrent();

    bool _noImage = false;
    bool _cursorOverridden = false;
    // The image shrunk once per zoom factor: smooth-scaling the full image on every frame costs
    // more than the shapes of a typical view.
    QPixmap _scaledPixmap;
    qint64 _scaledKey = 0;
    double _scaledScale = 0;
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
