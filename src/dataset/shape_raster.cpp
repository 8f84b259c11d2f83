#include "dataset/shape_raster.h"

#include "core/logger.h"
#include "dataset/check_failed.h"

#include <opencv2/imgproc.hpp>
#include <uuid/uuid.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace markora {

namespace {

// Vertices go to OpenCV in fixed point with this many fractional bits, so fractional
// coordinates keep their place instead of snapping to whole pixels.
constexpr int SHIFT = 8;
constexpr double ONE = 1 << SHIFT;
// Far beyond any image; keeps the fixed-point values inside int even for wild coordinates.
constexpr double COORD_LIMIT = 1 << 22;
// OpenCV refuses thicker lines.
constexpr int MAX_LINE_WIDTH = 32767;

enum class Kind { Polygon, Rectangle, Circle, Line, LineStrip, Point };

Kind kind_of(const QString& shape_type)
{
    if (shape_type == QLatin1String("circle"))
        return Kind::Circle;
    if (shape_type == QLatin1String("rectangle"))
        return Kind::Rectangle;
    if (shape_type == QLatin1String("line"))
        return Kind::Line;
    if (shape_type == QLatin1String("linestrip"))
        return Kind::LineStrip;
    if (shape_type == QLatin1String("point"))
        return Kind::Point;
    return Kind::Polygon;
}

void check_point_count(Kind kind, int count)
{
    switch (kind) {
    case Kind::Circle:
        if (count != 2)
            throw CheckFailed("Shape of shape_type=circle must have 2 points");
        break;
    case Kind::Rectangle:
        if (count != 2)
            throw CheckFailed("Shape of shape_type=rectangle must have 2 points");
        break;
    case Kind::Line:
        if (count != 2)
            throw CheckFailed("Shape of shape_type=line must have 2 points");
        break;
    case Kind::Point:
        if (count != 1)
            throw CheckFailed("Shape of shape_type=point must have 1 points");
        break;
    case Kind::LineStrip:
        break;
    case Kind::Polygon:
        if (count <= 2)
            throw CheckFailed("Polygon must have points more than 2");
        break;
    }
}

cv::Size image_size(const ImgShape& img_shape)
{
    if (img_shape.size() < 2 || img_shape[0] < 0 || img_shape[1] < 0)
        throw std::invalid_argument("img_shape must start with the image height and width, both at least 0");
    return {img_shape[1], img_shape[0]};
}

double clamp_coord(double v)
{
    return std::clamp(v, -COORD_LIMIT, COORD_LIMIT);
}

/// Whole pixel index of a coordinate, kept within [lo, hi] before converting to int; infinite
/// coordinates can make a NaN here, which counts as `lo`.
int pixel_index(double v, int lo, int hi)
{
    if (std::isnan(v))
        return lo;
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

/// One shape rasterised over its own bounding box only: `mask` (1 inside) covers `roi` of the image.
struct Raster
{
    cv::Rect roi;
    cv::Mat mask;
};

cv::Point to_fixed(const QPointF& p, const cv::Point& origin)
{
    return {cvRound(clamp_coord(p.x() - origin.x) * ONE), cvRound(clamp_coord(p.y() - origin.y) * ONE)};
}

void fill_disc(cv::Mat& mask, const cv::Rect& roi, double cx, double cy, double r2)
{
    for (int row = 0; row < roi.height; ++row) {
        const double dy = roi.y + row - cy;
        const double rest = r2 - dy * dy;
        if (rest < 0)
            continue;
        const double dx = std::sqrt(rest);
        const int x0 = pixel_index(std::ceil(cx - dx) - roi.x, 0, roi.width);
        const int x1 = pixel_index(std::floor(cx + dx) - roi.x, -1, roi.width - 1);
        if (x0 <= x1)
            mask.row(row).colRange(x0, x1 + 1).setTo(1);
    }
}

Raster rasterise(cv::Size size, const QVector<QPointF>& points, const QString& shape_type, int line_width,
                 int point_size)
{
    const Kind kind = kind_of(shape_type);
    check_point_count(kind, points.size());
    if (line_width < 1 || line_width > MAX_LINE_WIDTH)
        throw std::invalid_argument("line_width must be between 1 and " + std::to_string(MAX_LINE_WIDTH));
    if (point_size < 0)
        throw std::invalid_argument("point_size must not be negative");
    for (const QPointF& p : points) {
        if (std::isnan(p.x()) || std::isnan(p.y()))
            throw std::invalid_argument("points must be numbers, not NaN");
    }

    double r2 = 0; // squared radius of a disc
    double pad = 1;
    if (kind == Kind::Circle) {
        const double dx = points[0].x() - points[1].x();
        const double dy = points[0].y() - points[1].y();
        r2 = dx * dx + dy * dy;
        pad = std::sqrt(r2) + 1;
    } else if (kind == Kind::Point) {
        r2 = static_cast<double>(point_size) * point_size;
        pad = point_size + 1;
    } else if (kind == Kind::Line || kind == Kind::LineStrip) {
        pad = line_width / 2.0 + 2;
    }

    Raster raster;
    if (points.isEmpty() || size.empty())
        return raster;
    double minx = points[0].x(), maxx = minx, miny = points[0].y(), maxy = miny;
    if (kind != Kind::Circle && kind != Kind::Point) {
        for (const QPointF& p : points) {
            minx = std::min(minx, p.x());
            maxx = std::max(maxx, p.x());
            miny = std::min(miny, p.y());
            maxy = std::max(maxy, p.y());
        }
    }
    const int x0 = pixel_index(std::floor(minx - pad), 0, size.width);
    const int y0 = pixel_index(std::floor(miny - pad), 0, size.height);
    const int x1 = pixel_index(std::ceil(maxx + pad) + 1, 0, size.width);
    const int y1 = pixel_index(std::ceil(maxy + pad) + 1, 0, size.height);
    if (x1 <= x0 || y1 <= y0)
        return raster;
    raster.roi = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    raster.mask = cv::Mat::zeros(raster.roi.size(), CV_8UC1);
    cv::Mat& mask = raster.mask;
    const cv::Point origin = raster.roi.tl();

    switch (kind) {
    case Kind::Circle:
    case Kind::Point:
        fill_disc(mask, raster.roi, points[0].x(), points[0].y(), r2);
        break;
    case Kind::Rectangle: {
        // Corners land on the nearest pixel; both corner pixels belong to the rectangle.
        const double left = std::nearbyint(clamp_coord(std::min(points[0].x(), points[1].x()))) - origin.x;
        const double right = std::nearbyint(clamp_coord(std::max(points[0].x(), points[1].x()))) - origin.x;
        const double top = std::nearbyint(clamp_coord(std::min(points[0].y(), points[1].y()))) - origin.y;
        const double bottom = std::nearbyint(clamp_coord(std::max(points[0].y(), points[1].y()))) - origin.y;
        const int c0 = pixel_index(left, 0, mask.cols);
        const int c1 = pixel_index(right, -1, mask.cols - 1);
        const int r0 = pixel_index(top, 0, mask.rows);
        const int r1 = pixel_index(bottom, -1, mask.rows - 1);
        if (c0 <= c1 && r0 <= r1)
            mask(cv::Range(r0, r1 + 1), cv::Range(c0, c1 + 1)).setTo(1);
        break;
    }
    case Kind::Line:
        cv::line(mask, to_fixed(points[0], origin), to_fixed(points[1], origin), cv::Scalar(1), line_width,
                 cv::LINE_8, SHIFT);
        break;
    case Kind::LineStrip: {
        std::vector<cv::Point> fixed;
        fixed.reserve(points.size());
        for (const QPointF& p : points)
            fixed.push_back(to_fixed(p, origin));
        cv::polylines(mask, fixed, false, cv::Scalar(1), line_width, cv::LINE_8, SHIFT);
        break;
    }
    case Kind::Polygon: {
        std::vector<cv::Point> fixed;
        fixed.reserve(points.size());
        for (const QPointF& p : points)
            fixed.push_back(to_fixed(p, origin));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{fixed}, cv::Scalar(1), cv::LINE_8, SHIFT);
        cv::polylines(mask, fixed, true, cv::Scalar(1), 1, cv::LINE_8, SHIFT);
        break;
    }
    }
    return raster;
}

/// One shape as shapes_to_label needs it, from either input form.
struct ShapeView
{
    QString label;
    Json group; ///< the group ID as given; null when it has none
    QVector<QPointF> points;
    QString shape_type;
};

std::vector<ShapeView> views_of(const QVector<ShapeRecord>& shapes)
{
    std::vector<ShapeView> views;
    views.reserve(shapes.size());
    for (const ShapeRecord& s : shapes)
        views.push_back({s.label, s.group_id ? Json(*s.group_id) : Json(nullptr), s.points, s.shape_type});
    return views;
}

QVector<QPointF> points_of(const Json& points, std::size_t index)
{
    const auto fail = [index]() {
        return std::invalid_argument("shape " + std::to_string(index) + ": points must be a list of [x, y] numbers");
    };
    if (!points.is_array())
        throw fail();
    QVector<QPointF> result;
    result.reserve(static_cast<int>(points.size()));
    for (const Json& p : points) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
            throw fail();
        result.append(QPointF(p[0].get<double>(), p[1].get<double>()));
    }
    return result;
}

std::vector<ShapeView> views_of(const Json& shapes)
{
    if (!shapes.is_array())
        throw std::invalid_argument("shapes must be a list of shape objects");
    std::vector<ShapeView> views;
    views.reserve(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Json& s = shapes[i];
        const std::string where = "shape " + std::to_string(i);
        if (!s.is_object())
            throw std::invalid_argument(where + " must be an object");
        const auto label = s.find("label");
        if (label == s.end() || !label->is_string())
            throw std::invalid_argument(where + ": label must be text");
        const auto points = s.find("points");
        if (points == s.end())
            throw std::invalid_argument(where + ": points are missing");
        const auto group = s.find("group_id");
        const auto type = s.find("shape_type");
        views.push_back({QString::fromStdString(label->get<std::string>()),
                         group == s.end() ? Json(nullptr) : *group, points_of(*points, i),
                         type != s.end() && type->is_string() ? QString::fromStdString(type->get<std::string>())
                                                              : QString()});
    }
    return views;
}

Json fresh_uuid()
{
    uuid_t id;
    uuid_generate_time(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return Json(std::string(text));
}

std::pair<cv::Mat, cv::Mat> label_images(const ImgShape& img_shape, const std::vector<ShapeView>& shapes,
                                         const LabelNameToValue& label_name_to_value)
{
    const cv::Size size = image_size(img_shape);
    cv::Mat cls = cv::Mat::zeros(size, CV_32SC1);
    cv::Mat ins = cv::Mat::zeros(size, CV_32SC1);
    std::map<std::pair<QString, Json>, int> instances;

    for (const ShapeView& shape : shapes) {
        std::pair<QString, Json> key{shape.label, shape.group.is_null() ? fresh_uuid() : shape.group};
        const int instance = instances.emplace(std::move(key), static_cast<int>(instances.size()) + 1).first->second;
        const auto value = label_name_to_value.find(shape.label);
        if (value == label_name_to_value.end())
            throw std::out_of_range("Label '" + shape.label.toStdString() + "' is missing from label_name_to_value");

        const Raster raster = rasterise(size, shape.points, shape.shape_type, 10, 5);
        if (raster.mask.empty())
            continue;
        cls(raster.roi).setTo(value->second, raster.mask);
        ins(raster.roi).setTo(instance, raster.mask);
    }
    return {cls, ins};
}

std::pair<cv::Mat, LabelNameToValue> deprecated_label(const ImgShape& img_shape, const std::vector<ShapeView>& shapes)
{
    LOG_WARNING("markora_shapes_to_label is deprecated, so please use shapes_to_label.");
    LabelNameToValue label_name_to_value{{QStringLiteral("_background_"), 0}};
    for (const ShapeView& shape : shapes)
        label_name_to_value.emplace(shape.label, static_cast<int>(label_name_to_value.size()));
    return {label_images(img_shape, shapes, label_name_to_value).first, label_name_to_value};
}

std::string dtype_name(int depth)
{
    switch (depth) {
    case CV_8U:
        return "uint8";
    case CV_8S:
        return "int8";
    case CV_16U:
        return "uint16";
    case CV_16S:
        return "int16";
    case CV_32S:
        return "int32";
    case CV_32F:
        return "float32";
    case CV_64F:
        return "float64";
    case CV_16F:
        return "float16";
    default:
        return "unknown";
    }
}

} // namespace

cv::Mat shape_to_mask(const ImgShape& img_shape, const QVector<QPointF>& points, const QString& shape_type,
                      int line_width, int point_size)
{
    const cv::Size size = image_size(img_shape);
    const Raster raster = rasterise(size, points, shape_type, line_width, point_size);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    if (!raster.mask.empty())
        raster.mask.copyTo(mask(raster.roi));
    return mask;
}

cv::Mat polygons_to_mask(const ImgShape& img_shape, const QVector<QPointF>& polygons, const QString& shape_type)
{
    LOG_WARNING("The 'polygons_to_mask' function is deprecated, use 'shape_to_mask' instead.");
    return shape_to_mask(img_shape, polygons, shape_type);
}

std::pair<cv::Mat, cv::Mat> shapes_to_label(const ImgShape& img_shape, const QVector<ShapeRecord>& shapes,
                                            const LabelNameToValue& label_name_to_value)
{
    return label_images(img_shape, views_of(shapes), label_name_to_value);
}

std::pair<cv::Mat, cv::Mat> shapes_to_label(const ImgShape& img_shape, const Json& shapes,
                                            const LabelNameToValue& label_name_to_value)
{
    return label_images(img_shape, views_of(shapes), label_name_to_value);
}

std::pair<cv::Mat, LabelNameToValue> markora_shapes_to_label(const ImgShape& img_shape,
                                                             const QVector<ShapeRecord>& shapes)
{
    return deprecated_label(img_shape, views_of(shapes));
}

std::pair<cv::Mat, LabelNameToValue> markora_shapes_to_label(const ImgShape& img_shape, const Json& shapes)
{
    return deprecated_label(img_shape, views_of(shapes));
}

cv::Mat masks_to_bboxes(const cv::Mat& masks)
{
    const int ndim = masks.dims + (masks.channels() > 1 ? 1 : 0);
    if (ndim != 3)
        throw std::invalid_argument("masks.ndim must be 3, but it is " + std::to_string(ndim));

    int n, height, width;
    if (masks.dims == 3) {
        n = masks.size[0];
        height = masks.size[1];
        width = masks.size[2];
    } else {
        n = masks.rows;
        height = masks.cols;
        width = masks.channels();
    }
    const cv::Mat data = masks.isContinuous() ? masks : masks.clone();
    const std::size_t plane = static_cast<std::size_t>(height) * width;
    // One flat row over every element, whatever the dimensions.
    const cv::Mat flat(1, static_cast<int>(plane * n), masks.depth(), const_cast<uchar*>(data.ptr()));

    bool boolean = masks.depth() == CV_8U;
    if (boolean && !flat.empty()) {
        double max = 0;
        cv::minMaxIdx(flat, nullptr, &max);
        boolean = max <= 1;
    }
    if (!boolean)
        throw std::invalid_argument("masks.dtype must be bool type, but it is " + dtype_name(masks.depth()));

    cv::Mat boxes(n, 4, CV_32FC1);
    for (int i = 0; i < n; ++i) {
        const cv::Mat mask(height, width, CV_8UC1, const_cast<uchar*>(data.ptr()) + plane * i);
        const cv::Rect box = cv::boundingRect(mask);
        if (box.empty())
            throw std::invalid_argument("mask " + std::to_string(i) + " has no true pixel, so it has no box");
        auto* row = boxes.ptr<float>(i);
        row[0] = static_cast<float>(box.y);
        row[1] = static_cast<float>(box.x);
        row[2] = static_cast<float>(box.y + box.height);
        row[3] = static_cast<float>(box.x + box.width);
    }
    return boxes;
}

cv::Mat stack_masks(const std::vector<cv::Mat>& masks)
{
    if (masks.empty())
        throw std::invalid_argument("stack_masks needs at least one mask to know the size");
    const cv::Mat& first = masks.front();
    if (first.dims != 2 || first.channels() != 1)
        throw std::invalid_argument("every mask must be a single-channel height × width array");
    const int sizes[] = {static_cast<int>(masks.size()), first.rows, first.cols};
    cv::Mat stack(3, sizes, first.type());
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const cv::Mat& m = masks[i];
        if (m.dims != 2 || m.size() != first.size() || m.type() != first.type())
            throw std::invalid_argument("every mask must have the size and element type of the first");
        m.copyTo(cv::Mat(first.rows, first.cols, first.type(), stack.ptr(static_cast<int>(i))));
    }
    return stack;
}

} // namespace markora
