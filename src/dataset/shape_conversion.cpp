/*
 * Converts shapes from outlines to pixels and back. Towards pixels, shape_to_mask draws the shape
 * in a window just large enough for it, and the window's corner becomes the mask's position;
 * to_mask_shape puts those pixels into a copy of the record. Towards outlines, the contours of a
 * mask are traced, simplified and returned largest first, with counts of the holes and pieces that
 * could not be kept.
 */
#include "dataset/shape_conversion.h"

#include "dataset/polygon_geometry.h"
#include "dataset/shape_raster.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace markora {

namespace {

/// Whole pixels around every point of the shape, with room for a circle's rim and outline.
QRect reach_of(const ShapeRecord& shape)
{
    // Reads the first point unconditionally, so the caller must rule out a shape without points,
    // as shape_pixels does.
    double left = shape.points[0].x(), right = left, top = shape.points[0].y(), bottom = top;
    for (const QPointF& p : shape.points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The second point lies on the rim, so the bounds come from centre and radius instead: centre
    // (10, 10) and rim point (13, 14) give radius 5, hence 5 to 15, and 3 to 17 with the margin of
    // 2.
    if (shape.shape_type == QLatin1String("circle") && shape.points.size() >= 2) {
        const QPointF d = shape.points[1] - shape.points[0];
        const double r = std::hypot(d.x(), d.y());
        left = shape.points[0].x() - r;
        right = shape.points[0].x() + r;
        top = shape.points[0].y() - r;
        bottom = shape.points[0].y() + r;
    }
    return QRect(QPoint(int(std::floor(left)) - 2, int(std::floor(top)) - 2),
        QPoint(int(std::floor(right)) + 2, int(std::floor(bottom)) + 2));
}

} // namespace

PixelMask shape_pixels(const ShapeRecord& shape, const QRect& limit)
{
    if (shape.shape_type == QLatin1String("mask")) {
        PixelMask pixels = shape.mask;
        if (!limit.isEmpty())
            pixels.setBox(pixels.box() & limit);
        return pixels;
    }
    if (!geometry::is_area_type(shape.shape_type))
        throw std::invalid_argument("a " + shape.shape_type.toStdString() + " has no area to turn into pixels");
    if (shape.points.isEmpty())
        return PixelMask();
    QRect reach = reach_of(shape);
    if (!limit.isEmpty())
        reach &= limit;
    if (reach.isEmpty())
        return PixelMask();
    // Drawn in a window of the image: whole-pixel shifts leave shape_to_mask's pixels unchanged.
    QVector<QPointF> local;
    local.reserve(shape.points.size());
    for (const QPointF& p : shape.points)
        local.append(p - QPointF(reach.topLeft()));
    const cv::Mat pixels = shape_to_mask({reach.height(), reach.width()}, local, shape.shape_type);
    // Placing the pixels at the window's corner undoes the shift applied to the points.
    return PixelMask::fromMat(pixels, reach.topLeft());
}

ShapeRecord to_mask_shape(const ShapeRecord& shape, const QRect& limit)
{
    ShapeRecord mask = shape;
    mask.shape_type = QStringLiteral("mask");
    mask.mask = shape_pixels(shape, limit);
    mask.mask.crop();
    // This also catches a shape that lies wholly outside `limit`.
    if (mask.mask.isNull())
        throw std::invalid_argument("the " + shape.shape_type.toStdString() + " \"" + shape.label.toStdString()
            + "\" covers no pixel of the image");
    const QRect box = mask.mask.box();
    mask.points = {QPointF(box.topLeft()), QPointF(box.left() + box.width(), box.top() + box.height())};
    return mask;
}

TracedPolygons to_polygon_shapes(const ShapeRecord& mask, double tolerance, std::optional<int> group)
{
    TracedPolygons traced;
    const QRect box = mask.mask.box();
    if (box.isEmpty())
        return traced;
    // A ring of background round the box, so that pieces touching it are closed.
    cv::Mat pixels = cv::Mat::zeros(box.height() + 2, box.width() + 2, CV_8UC1);
    mask.mask.toMat().copyTo(pixels(cv::Rect(1, 1, box.width(), box.height())));
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(pixels, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);

    std::vector<std::pair<double, QVector<QPointF>>> pieces;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        // Entry 3 is the index of the parent contour, negative for none. RETR_CCOMP has two
        // levels, so only holes have a parent; an island inside a hole is at the top level again
        // and becomes a piece of its own.
        if (hierarchy[i][3] >= 0) {
            ++traced.lost_holes;
            continue;
        }
        std::vector<cv::Point> simple;
        if (tolerance > 0)
            cv::approxPolyDP(contours[i], simple, tolerance, true);
        else
            simple = contours[i];
        // A lone pixel gives one point and a row one pixel high gives two, neither of which
        // encloses anything. Simplifying with a large tolerance can shrink other pieces this far
        // too.
        if (simple.size() < 3) {
            ++traced.lost_pieces;
            continue;
        }
        // With box.left() = 10, the box's first column is p.x = 1 and gives x = 10.5.
        QVector<QPointF> points;
        points.reserve(int(simple.size()));
        // Contour point (c, r) of the padded image is the centre of pixel (c - 1, r - 1) of the box.
        for (const cv::Point& p : simple)
            points.append(QPointF(box.left() + p.x - 0.5, box.top() + p.y - 0.5));
        pieces.emplace_back(cv::contourArea(simple), points);
    }
    // The area serves only as the sort key; pieces of equal area keep the order in which they were
    // found.
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [area, points] : pieces) {
        ShapeRecord polygon = mask;
        polygon.shape_type = QStringLiteral("polygon");
        polygon.mask = PixelMask();
        polygon.points = std::move(points);
        // Only surviving pieces count here, so a mask that yields a single polygon gets no new
        // group even if other pieces were lost.
        if (pieces.size() > 1 && !polygon.group_id)
            polygon.group_id = group;
        traced.shapes.append(std::move(polygon));
    }
    return traced;
}

} // namespace markora
