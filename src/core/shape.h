#pragma once
// One annotation: label, group ID, flags, points in image pixels and one of the shape types; a
// mask also holds its pixels, keypoints their visibilities.
#include "core/json.h"
#include "core/pixel_mask.h"

#include <QColor>
#include <QMetaType>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QPen;

namespace markora {

/// Highlight mode -> (size factor, marker form), ordered by mode like a map, for the two
/// highlight modes. Held inside the shape: every undo snapshot copies every shape, and a node
/// map cost two allocations per copy.
class HighlightSettings
{
public:
    using Setting = std::pair<double, int>;
    using Entry = std::pair<int, Setting>;

    HighlightSettings(std::initializer_list<Entry> entries);

    /// The setting of `mode`; throws std::out_of_range when it has none.
    const Setting& at(int mode) const;
    Setting& at(int mode);
    /// The setting of `mode`, added (zero) when missing; throws std::length_error beyond two modes.
    Setting& operator[](int mode);

    const Entry* begin() const { return _entries.data(); }
    const Entry* end() const { return _entries.data() + _size; }

private:
    std::array<Entry, 2> _entries {};
    int _size = 0;
};

/// The shape types as code tells them apart, in the order of Shape::SHAPE_TYPES; label files
/// keep the names.
enum class ShapeType : quint8
{
    Polygon,
    Rectangle,
    Point,
    Line,
    Circle,
    LineStrip,
    Keypoints,
    Mask,
};

class Shape;
/// Shapes are shared between canvas, selection, list rows and clipboard; identity is the pointer.
using ShapePtr = std::shared_ptr<Shape>;

// Initial class-wide style defaults (the window replaces them from the configuration).
extern const QColor DEFAULT_LINE_COLOR;
extern const QColor DEFAULT_FILL_COLOR;
extern const QColor DEFAULT_SELECT_LINE_COLOR;
extern const QColor DEFAULT_SELECT_FILL_COLOR;
extern const QColor DEFAULT_VERTEX_FILL_COLOR;
extern const QColor DEFAULT_HVERTEX_FILL_COLOR;

class Shape
{
public:
    static constexpr int P_SQUARE = 0;
    static constexpr int P_ROUND = 1;
    static constexpr int MOVE_VERTEX = 0;
    static constexpr int NEAR_VERTEX = 1;

    /// The shape type names, in this order: those drawn by points (keypoints last), then "mask".
    static const QStringList SHAPE_TYPES;
    /// The types drawn by their points (every type but "mask").
    static const QStringList POINT_TYPES;

    /// Class-wide style: used by every shape without a value of its own.
    struct Defaults
    {
        QColor line_color;
        QColor fill_color;
        QColor select_line_color;
        QColor select_fill_color;
        QColor vertex_fill_color;
        QColor hvertex_fill_color;
        int point_type = P_ROUND;
        double point_size = 8;
        double scale = 1.0; ///< the zoom factor shapes are painted at
    };
    /// The configured style (the window sets it from the configuration). Painting never writes
    /// it: a painter copies it, sets its own scale and passes the copy to paint.
    static Defaults defaults;

    /// A null `shape_type` means "polygon"; an unknown one throws std::invalid_argument.
    explicit Shape(std::optional<QString> label = std::nullopt, std::optional<QColor> line_color = std::nullopt,
        const QString& shape_type = QString(), Json flags = nullptr, std::optional<int> group_id = std::nullopt);

    // ---- Fields ----
    std::optional<QString> label;
    std::optional<int> group_id;
    QVector<QPointF> points;
    bool fill = false;
    bool selected = false;
    Json flags = nullptr; ///< null or an ordered object of name -> bool
    Json other_data = Json::object(); ///< further keys of the shape's file entry, kept on save
    /// The pixels of a mask (empty for the other types). Its points are the corners of the box,
    /// or while it is dragged, where the box's top-left is dragged to before rounding.
    PixelMask mask;
    /// Keypoints only: per point a KeypointVisibility (0 unlabelled, 1 hidden, 2 visible).
    QVector<int> visibility;

    // Own colours; unset ones fall back to `defaults`.
    std::optional<QColor> line_color;
    std::optional<QColor> fill_color;
    std::optional<QColor> select_line_color;
    std::optional<QColor> select_fill_color;
    std::optional<QColor> vertex_fill_color;
    std::optional<QColor> hvertex_fill_color;

    /// The shape's own colours, or those of `style`.
    QColor lineColor(const Defaults& style = defaults) const;
    QColor fillColor(const Defaults& style = defaults) const;
    QColor selectLineColor(const Defaults& style = defaults) const;
    QColor selectFillColor(const Defaults& style = defaults) const;
    QColor vertexFillColor(const Defaults& style = defaults) const;
    QColor hvertexFillColor(const Defaults& style = defaults) const;

    // ---- Type ----
    /// The type's name, as label files write it.
    const QString& shape_type() const { return _shape_type; }
    ShapeType type() const { return _type; }
    /// A null text stores "polygon"; a name outside the list throws "Unexpected shape_type: {}".
    void setShapeType(const QString& type);
    bool isMask() const { return _type == ShapeType::Mask; }
    /// Sets the points of a mask to the corners of its box ([[x0, y0], [x1, y1]]).
    void syncMaskBox();
    bool isKeypoints() const { return _type == ShapeType::Keypoints; }
    /// A keypoint's visibility; a point beyond the list counts as visible.
    int visibilityAt(int i) const { return i >= 0 && i < visibility.size() ? visibility[i] : 2; }

    // ---- Points ----
    /// Closes the shape instead of appending when `point` equals the first point.
    void addPoint(const QPointF& point);
    /// True for the types on whose edges vertices may be inserted (polygon, linestrip).
    bool canAddPoint() const;
    std::optional<QPointF> popPoint();
    void insertPoint(int i, const QPointF& point);
    void removePoint(int i);
    void close() { _closed = true; }
    void setOpen() { _closed = false; }
    bool isClosed() const { return _closed; }

    /// Number of points.
    int size() const { return points.size(); }
    /// Point access; negative indices count from the end.
    QPointF& operator[](int i);
    const QPointF& operator[](int i) const;

    // ---- Geometry ----
    /// Rectangle from pt1 with width x2-x1 and height y2-y1 (not normalised).
    static QRectF getRectFromLine(const QPointF& pt1, const QPointF& pt2);
    /// Bounding square of the circle (centre, rim point); nullopt unless exactly two points.
    static std::optional<QRectF> getCircleRectFromLine(const QVector<QPointF>& line);
    QPainterPath makePath() const;
    QRectF boundingRect() const;
    bool containsPoint(const QPointF& point) const;
    void moveBy(const QPointF& offset);
    void moveVertexBy(int i, const QPointF& offset);
    /// Index of the closest vertex within epsilon; ties go to the lower index.
    std::optional<int> nearestVertex(const QPointF& point, double epsilon) const;
    /// Index i of the closest edge (point i-1 to point i, edge 0 closing) within epsilon.
    std::optional<int> nearestEdge(const QPointF& point, double epsilon) const;

    // ---- Highlight ----
    void highlightVertex(int i, int action);
    void highlightClear() { _highlightIndex.reset(); }
    /// The highlighted vertex (negative counts from the end), none when no vertex is.
    std::optional<int> highlightedVertex() const { return _highlightIndex; }
    /// MOVE_VERTEX or NEAR_VERTEX: how the highlighted vertex is shown.
    int highlightMode() const { return _highlightMode; }
    /// The marker's size factor and form for each highlight mode.
    const HighlightSettings& highlightSettings() const { return _highlightSettings; }
    void setHighlightSetting(int mode, const HighlightSettings::Setting& setting)
    {
        _highlightSettings[mode] = setting;
    }

    // ---- Painting ----
    /// The painter is already scaled and translated to image coordinates; `style.scale` is
    /// that scale.
    void paint(QPainter& painter, const Defaults& style = defaults);
    /// As paint, with the outline of a polygon, line strip, line or point drawn through
    /// `outline` (the points thinned to what the screen can show; never stored) and the vertex
    /// markers left out unless `vertices`.
    void paint(QPainter& painter, const QVector<QPointF>& outline, bool vertices, const Defaults& style);
    void drawVertex(QPainterPath& path, int i, const Defaults& style = defaults);

    /// Deep copy of every instance field; class-wide defaults stay shared.
    ShapePtr copy() const;
    /// What painting reads of the shape: its group, flags, further members and (but for
    /// keypoints) its label stay behind, which halves what copying the shapes of a background
    /// repaint costs.
    Shape paintingCopy() const;
    /// Whether every instance field (all that copy() duplicates) equals `other`'s, points
    /// compared bit for bit: a copy of either then stands for both.
    bool identical(const Shape& other) const;
    /// As identical, leaving out what only the view sets (selected, filled, the highlighted
    /// vertex): what an undo puts back.
    bool sameButView(const Shape& other) const;

private:
    std::optional<int> _highlightIndex;
    int _highlightMode = NEAR_VERTEX;
    HighlightSettings _highlightSettings {
        {NEAR_VERTEX, {4.0, P_ROUND}},
        {MOVE_VERTEX, {1.5, P_SQUARE}},
    };
    bool _closed = false;
    /// The vertex colour of the paint under way.
    QColor _vertex_fill_color;

    int index(int i) const;
    /// Paints the vertex markers as cached images where that looks the same as the marker path;
    /// false when the painter's state asks for the path.
    bool stampVertices(QPainter& painter, const QPen& pen, const Defaults& style) const;
    void paintMask(QPainter& painter, const Defaults& style) const;
    bool sameFields(const Shape& other, bool view) const;
    QString _shape_type = QStringLiteral("polygon");
    ShapeType _type = ShapeType::Polygon;
};

} // namespace markora

Q_DECLARE_METATYPE(markora::ShapePtr)
