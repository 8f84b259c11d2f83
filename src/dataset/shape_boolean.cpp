/*
 * Combines shapes by union, subtraction or intersection, and cuts a shape along a line. Shapes
 * that enclose an area become Boost.Geometry polygons, are combined in order and come back as
 * polygons, or as one mask when a piece has a hole, since a shape's points hold a single ring. One
 * mask among the inputs sends all of them through pixel matrices instead. Results start as a copy
 * of the first shape's record with its geometry replaced. Polygon results are registered with
 * mark_valid, so that editing them again can skip the validity check.
 */
#include "dataset/shape_boolean.h"

#include "dataset/shape_conversion.h"
#include "dataset/shape_raster.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace markora {

namespace bg = boost::geometry;
using geometry::MultiPolygon;
using geometry::Point;
using geometry::Polygon;

namespace {

/// Half the width of a split's cut, in pixels.
constexpr double CUT_HALF_WIDTH = 0.005;

ShapeRecord like(const ShapeRecord& first, const QString& type)
{
    // The full copy carries the label, group and other members over. The geometry is dropped, so
    // the caller must set the points, and the pixels for a mask.
    ShapeRecord result = first;
    result.shape_type = type;
    result.mask = PixelMask();
    result.points.clear();
    return result;
}

/// Polygons for the pieces; one piece keeps the group, several share one.
QVector<ShapeRecord> polygons_of(const MultiPolygon& pieces, const ShapeRecord& first, std::optional<int> fresh_group)
{
    QVector<ShapeRecord> shapes;
    for (const Polygon& piece : pieces) {
        ShapeRecord polygon = like(first, QStringLiteral("polygon"));
        polygon.points = geometry::outer_points(piece);
        // A group the first shape already has wins. Without one and without a fresh_group, the
        // pieces stay ungrouped.
        if (pieces.size() > 1 && !polygon.group_id)
            polygon.group_id = fresh_group;
        shapes.append(std::move(polygon));
    }
    return shapes;
}

/// The whole pixels the pixels of `box` (image coordinates) span: those that hold its corners and
/// every one between.
QRect pixel_span(const bg::model::box<Point>& box)
{
    // Floor and not a plain cast, which would round towards zero and put -0.5 in pixel 0 instead
    // of -1. A QRect made from two corner points includes both: x from 1.2 to 3.7 gives columns 1
    // to 3, a width of 3.
    const QPoint from(int(std::floor(box.min_corner().x())), int(std::floor(box.min_corner().y())));
    const QPoint to(int(std::floor(box.max_corner().x())), int(std::floor(box.max_corner().y())));
    return QRect(from, to);
}

/// A ring's points moved by `shift`, without the closing repeat of the first.
QVector<QPointF> ring_points(const Polygon::ring_type& ring, const QPointF& shift)
{
    QVector<QPointF> points;
    points.reserve(int(ring.size()));
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        points.append(QPointF(ring[i].x(), ring[i].y()) + shift);
    return points;
}

/// The pixels of the pieces by shape_to_mask's polygon rule, as a label image would hold a polygon
/// converted to a mask: each piece is drawn over its own pixels, holes and all, so that a piece
/// inside another's hole stays.
PixelMask pixels_of(const MultiPolygon& pieces)
{
    bg::model::box<Point> bounds;
    bg::envelope(pieces, bounds);
    const QRect box = pixel_span(bounds);
    cv::Mat pixels = cv::Mat::zeros(box.height(), box.width(), CV_8UC1);
    for (const Polygon& piece : pieces) {
        bg::envelope(piece, bounds);
        const QRect own = pixel_span(bounds);
        // Whole-pixel shifts leave the pixels drawn unchanged.
        const QPointF shift = -QPointF(own.topLeft());
        QVector<QVector<QPointF>> holes;
        for (const auto& inner : piece.inners())
            holes.append(ring_points(inner, shift));
        const cv::Mat drawn
            = polygon_with_holes_to_mask({own.height(), own.width()}, ring_points(piece.outer(), shift), holes);
        // A view into `pixels`, so the result lands in the whole image. OR keeps what earlier
        // pieces set where this piece's box is empty, which matters when the box of one piece
        // overlaps another.
        cv::Mat target = pixels(cv::Rect(own.left() - box.left(), own.top() - box.top(), own.width(), own.height()));
        cv::bitwise_or(target, drawn, target);
    }
    PixelMask mask = PixelMask::fromMat(pixels, box.topLeft());
    mask.crop();
    return mask;
}

// Folds the pixels of all shapes into those of the first. Every matrix is cut to the same box,
// because the OpenCV operations need equal sizes.
QVector<ShapeRecord> combine_pixels(BooleanOp op, const QVector<ShapeRecord>& shapes)
{
    std::vector<PixelMask> masks;
    QRect reach;
    for (const ShapeRecord& shape : shapes) {
        masks.push_back(shape_pixels(shape));
        reach |= masks.back().box();
    }
    // Subtraction cannot add pixels outside the first mask, so its box is enough. The other
    // operations work over the box around all the masks, and the crop below trims what stays
    // empty.
    const QRect box = op == BooleanOp::Subtract ? masks.front().box() : reach;
    cv::Mat result = masks.front().toMat(box);
    for (std::size_t i = 1; i < masks.size(); ++i) {
        const cv::Mat other = masks[i].toMat(box);
        if (op == BooleanOp::Union)
            cv::bitwise_or(result, other, result);
        else if (op == BooleanOp::Intersect)
            cv::bitwise_and(result, other, result);
        else
            result.setTo(0, other);
    }
    ShapeRecord mask = like(shapes.front(), QStringLiteral("mask"));
    mask.mask = PixelMask::fromMat(result, box.topLeft());
    mask.mask.crop();
    if (mask.mask.isNull())
        throw std::invalid_argument("Nothing is left of the shapes.");
    const QRect kept = mask.mask.box();
    // The second point is the corner past the last pixel: columns 3 to 5 have left 3 and width 3,
    // so x runs from 3 to 6, where QRect::right() would give 5.
    mask.points = {QPointF(kept.topLeft()), QPointF(kept.left() + kept.width(), kept.top() + kept.height())};
    return {mask};
}

void check_types(const QVector<ShapeRecord>& shapes)
{
    // An empty shape type passes, as is_area_type counts it as a polygon.
    for (const ShapeRecord& shape : shapes)
        if (shape.shape_type != QLatin1String("mask") && !geometry::is_area_type(shape.shape_type))
            throw std::invalid_argument("Only polygons, rectangles, circles and masks can be combined; \""
                + shape.label.toStdString() + "\" is a " + shape.shape_type.toStdString() + ".");
}

} // namespace

// No areas give an empty result, and a single area comes back unchanged. The running result is the
// left operand of each step, so Subtract over a, b, c gives (a - b) - c.
MultiPolygon combine_areas(BooleanOp op, const std::vector<MultiPolygon>& areas)
{
    if (areas.empty())
        return {};
    // Two single polygons, the usual case, go through Boost.Geometry's polygon overloads directly.
    if (areas.size() == 2 && areas[0].size() == 1 && areas[1].size() == 1) {
        MultiPolygon result;
        if (op == BooleanOp::Union)
            bg::union_(areas[0].front(), areas[1].front(), result);
        else if (op == BooleanOp::Intersect)
            bg::intersection(areas[0].front(), areas[1].front(), result);
        else
            bg::difference(areas[0].front(), areas[1].front(), result);
        return result;
    }
    MultiPolygon result = areas.front();
    for (std::size_t i = 1; i < areas.size(); ++i) {
        // Each step writes to a fresh output, because `result` is still being read as its input.
        MultiPolygon next;
        if (op == BooleanOp::Union)
            bg::union_(result, areas[i], next);
        else if (op == BooleanOp::Intersect)
            bg::intersection(result, areas[i], next);
        else
            bg::difference(result, areas[i], next);
        result = std::move(next);
    }
    return result;
}

QVector<ShapeRecord> boolean_edit(BooleanOp op, const QVector<ShapeRecord>& shapes, std::optional<int> fresh_group)
{
    if (shapes.size() < 2)
        throw std::invalid_argument("Select two or more shapes to combine.");
    check_types(shapes);
    const bool pixels = std::any_of(
        shapes.begin(), shapes.end(), [](const ShapeRecord& s) { return s.shape_type == QLatin1String("mask"); });
    if (pixels)
        return combine_pixels(op, shapes);
    std::vector<MultiPolygon> areas;
    for (const ShapeRecord& shape : shapes)
        areas.push_back(geometry::area_of(shape));
    const MultiPolygon result = combine_areas(op, areas);
    // Pieces without area are refused like an empty result. The negated comparison also catches an
    // area that is NaN.
    if (result.empty() || !(bg::area(result) > 0))
        throw std::invalid_argument("Nothing is left of the shapes.");
    const bool holes = std::any_of(result.begin(), result.end(), [](const Polygon& p) { return !p.inners().empty(); });
    if (!holes) {
        // area_of recognises an outline by a hash of its points. outer_points drops the closing
        // point and area_of puts it back, so the ring is found again as long as its points are not
        // edited.
        geometry::mark_valid(result);
        return polygons_of(result, shapes.front(), fresh_group);
    }
    ShapeRecord mask = like(shapes.front(), QStringLiteral("mask"));
    mask.mask = pixels_of(result);
    if (mask.mask.isNull())
        throw std::invalid_argument("Nothing is left of the shapes.");
    const QRect box = mask.mask.box();
    mask.points = {QPointF(box.topLeft()), QPointF(box.left() + box.width(), box.top() + box.height())};
    return {mask};
}

QVector<ShapeRecord> split_shape(const ShapeRecord& shape, const QVector<QPointF>& line, std::optional<int> fresh_group)
{
    // A mask ends here with an exception, since area_of takes only types that enclose an area.
    const MultiPolygon area = geometry::area_of(shape);
    bg::model::linestring<Point> path;
    for (const QPointF& p : line)
        bg::append(path, Point(p.x(), p.y()));
    if (path.size() < 2)
        throw std::invalid_argument("Draw a line across the shape to split it.");
    MultiPolygon cut;
    // The distance applies to each side of the line, so the strip is 2 x 0.005 = 0.01 pixels wide.
    // A line has no area of its own to subtract.
    const bg::strategy::buffer::distance_symmetric<double> width(CUT_HALF_WIDTH);
    const bg::strategy::buffer::side_straight side;
    const bg::strategy::buffer::join_miter join;
    // Flat ends stop the strip at the line's end points. A straight line that ends inside a convex
    // shape therefore only notches it, leaving one piece, which is refused below.
    const bg::strategy::buffer::end_flat end;
    const bg::strategy::buffer::point_square point;
    bg::buffer(path, cut, width, side, join, end, point);
    MultiPolygon pieces;
    bg::difference(area, cut, pieces);
    if (pieces.size() < 2)
        throw std::invalid_argument("The line does not cut the shape in two.");
    geometry::mark_valid(pieces);
    return polygons_of(pieces, shape, fresh_group);
}

} // namespace markora
