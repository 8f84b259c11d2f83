#include "dataset/shape_raster.h"

#include "core/logger.h"
#include "core/native_image.h"
#include "core/shape_record.h"
#include "dataset/check_failed.h"

#include <opencv2/imgproc.hpp>
#include <uuid/uuid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace markora {

namespace {

// Polygon outlines go to OpenCV in fixed point with this many fractional bits: its lines break
// ties between two pixels differently with and without them, and masks drawn before kept these.
constexpr int SHIFT = 8;
constexpr double ONE = 1 << SHIFT;
// Far beyond any image; keeps the fixed-point values inside int, and the exact integer tests of
// wide lines inside 128 bits, even for wild coordinates.
constexpr double COORD_LIMIT = 1 << 22;
// Lines wider than this are not drawn.
constexpr int MAX_LINE_WIDTH = 32767;

enum class Kind
{
    Polygon,
    Rectangle,
    Circle,
    Line,
    LineStrip,
    Point,
    Mask
};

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
    if (shape_type == QLatin1String("mask"))
        return Kind::Mask;
    // The same rule as the label file's reader, so a file that exports also draws, and no other.
    if (shape_type.isEmpty() || shape_type == QLatin1String("polygon"))
        return Kind::Polygon;
    throw std::invalid_argument("Unexpected shape_type: " + shape_type.toStdString());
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
    case Kind::Mask:
        if (count != 2)
            throw CheckFailed("Shape of shape_type=mask must have 2 points");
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

/// The pixel that holds an image coordinate: pixel (c, r) covers x in [c, c + 1) and y in
/// [r, r + 1), as the canvas paints the image.
cv::Point pixel_of(const QPointF& p)
{
    return {static_cast<int>(std::floor(clamp_coord(p.x()))), static_cast<int>(std::floor(clamp_coord(p.y())))};
}

/// floor(√n) for n ≥ 0, exactly.
long long isqrt(long long n)
{
    auto r = static_cast<long long>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

/// A polygon's pixels as OpenCV draws them, in fixed point, relative to `origin`.
std::vector<cv::Point> fixed_outline(const std::vector<cv::Point>& pixels, cv::Point origin)
{
    std::vector<cv::Point> fixed;
    fixed.reserve(pixels.size());
    for (const cv::Point& p : pixels)
        fixed.emplace_back(cvRound(clamp_coord(p.x - origin.x) * ONE), cvRound(clamp_coord(p.y - origin.y) * ONE));
    return fixed;
}

/// Sets the inside of a fixed-point outline and the outline itself to 1.
void fill_with_outline(cv::Mat& mask, const std::vector<cv::Point>& outline)
{
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>> {outline}, cv::Scalar(1), cv::LINE_8, SHIFT);
    cv::polylines(mask, outline, true, cv::Scalar(1), 1, cv::LINE_8, SHIFT);
}

/// The outline of a ring of image coordinates, each point in the pixel that holds it.
std::vector<cv::Point> ring_outline(const QVector<QPointF>& ring)
{
    std::vector<cv::Point> pixels;
    pixels.reserve(std::size_t(ring.size()));
    for (const QPointF& p : ring) {
        if (std::isnan(p.x()) || std::isnan(p.y()))
            throw std::invalid_argument("points must be numbers, not NaN");
        pixels.push_back(pixel_of(p));
    }
    return fixed_outline(pixels, {0, 0});
}

/// One shape rasterised over its own bounding box only: `mask` (1 inside) covers `roi` of the image.
struct Raster
{
    cv::Rect roi;
    cv::Mat mask;
};

/// Sets columns x0..x1 of image row y, as far as they lie in the raster.
void set_span(Raster& raster, long long y, long long x0, long long x1)
{
    const cv::Rect& roi = raster.roi;
    if (y < roi.y || y >= roi.y + roi.height)
        return;
    x0 = std::max<long long>(x0, roi.x);
    x1 = std::min<long long>(x1, roi.x + roi.width - 1);
    if (x0 <= x1)
        std::fill_n(raster.mask.ptr<uchar>(static_cast<int>(y - roi.y)) + (x0 - roi.x), x1 - x0 + 1, uchar(1));
}

/// The pixels whose offset (dx, dy) from the pixel `centre` has dx² + dy² ≤ r2.
void fill_disc(Raster& raster, cv::Point centre, long long r2)
{
    const long long reach = isqrt(r2);
    const long long top = std::max<long long>(centre.y - reach, raster.roi.y);
    const long long bottom = std::min<long long>(centre.y + reach, raster.roi.y + raster.roi.height - 1);
    for (long long y = top; y <= bottom; ++y) {
        const long long dy = y - centre.y;
        const long long dx = isqrt(r2 - dy * dy);
        set_span(raster, y, centre.x - dx, centre.x + dx);
    }
}

/// Fills the gap a bend leaves between two flat-ended pieces of a wide line: the pixels closer
/// than width / 2 to the joint, which never reach beyond the sides of a straight line.
void fill_joint(Raster& raster, cv::Point joint, int width)
{
    // dx² + dy² < width² / 4, in whole numbers.
    fill_disc(raster, joint, (static_cast<long long>(width) * width - 1) / 4);
}

/// A straight piece of a wide line between the pixels p0 and p1 (not the same pixel), flat at
/// both ends: the pixels whose offset from p0 projects onto the segment and whose distance d
/// from its centre line has −width/2 ≤ d < width/2, measured downwards (rightwards for a vertical
/// piece). That is exactly `width` pixels across a horizontal or vertical line, the extra one of
/// an even width going up or left as the half-open pixel squares do. The tests are exact
/// integer arithmetic, so a line and its reverse cover the same pixels.
void fill_segment(Raster& raster, cv::Point p0, cv::Point p1, int width)
{
    using Wide = __int128;
    const long long a = p1.x - p0.x;
    const long long b = p1.y - p0.y;
    const long long length2 = a * a + b * b;
    long long nx = -b, ny = a;
    if (ny < 0 || (ny == 0 && nx < 0)) {
        nx = -nx;
        ny = -ny;
    }
    const Wide reach2 = Wide(width) * width * length2; // (2 · width/2 · length)²
    // a·dx + b·dy is length × the distance along the segment; nx·dx + ny·dy is length × d.
    const auto along = [&](long long dx, long long dy) {
        const Wide t = Wide(a) * dx + Wide(b) * dy;
        return t >= 0 && t <= length2;
    };
    const auto across = [&](long long dx, long long dy) {
        const Wide twice = 2 * (Wide(nx) * dx + Wide(ny) * dy);
        return twice >= 0 ? twice * twice < reach2 : twice * twice <= reach2;
    };

    const double length = std::sqrt(static_cast<double>(length2));
    const double half = width * length / 2;
    const long long pad = width / 2 + 1;
    const long long top = std::max<long long>(std::min(p0.y, p1.y) - pad, raster.roi.y);
    const long long bottom = std::min<long long>(std::max(p0.y, p1.y) + pad, raster.roi.y + raster.roi.height - 1);
    const long long left = raster.roi.x - p0.x;
    const long long right = raster.roi.x + raster.roi.width - 1 - p0.x;
    for (long long y = top; y <= bottom; ++y) {
        const long long dy = y - p0.y;
        // Both conditions bound dx to an interval on this row; estimate it, then settle its ends
        // with the exact tests.
        double lo = -std::numeric_limits<double>::infinity();
        double hi = std::numeric_limits<double>::infinity();
        const auto narrow = [&lo, &hi](double e0, double e1) {
            lo = std::max(lo, std::min(e0, e1));
            hi = std::min(hi, std::max(e0, e1));
        };
        if (a != 0)
            narrow(static_cast<double>(-b * dy) / a, static_cast<double>(length2 - b * dy) / a);
        else if (!along(0, dy))
            continue;
        if (nx != 0)
            narrow((-half - static_cast<double>(ny * dy)) / nx, (half - static_cast<double>(ny * dy)) / nx);
        else if (!across(0, dy))
            continue;
        long long x0
            = std::max<long long>(static_cast<long long>(std::floor(std::max(lo, -COORD_LIMIT * 4))) - 1, left);
        long long x1 = std::min<long long>(static_cast<long long>(std::ceil(std::min(hi, COORD_LIMIT * 4))) + 1, right);
        while (x0 <= x1 && !(along(x0, dy) && across(x0, dy)))
            ++x0;
        while (x1 >= x0 && !(along(x1, dy) && across(x1, dy)))
            --x1;
        if (x0 <= x1)
            set_span(raster, y, p0.x + x0, p0.x + x1);
    }
}

/// A line `width` pixels wide through the pixels of `points` in order: flat at the first and
/// the last point, bends filled. Pieces within one pixel draw nothing of their own; a line that
/// never leaves its pixel is a dot as wide as the line.
void fill_wide_line(Raster& raster, const std::vector<cv::Point>& pixels, int width)
{
    std::vector<cv::Point> path;
    for (const cv::Point& p : pixels)
        if (path.empty() || p != path.back())
            path.push_back(p);
    if (path.size() == 1) {
        fill_joint(raster, path[0], width);
        return;
    }
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        fill_segment(raster, path[i], path[i + 1], width);
        if (i > 0)
            fill_joint(raster, path[i], width);
    }
}

/// A mask's own pixels, as far as they lie in the image.
Raster mask_raster(cv::Size size, const PixelMask* mask)
{
    if (!mask)
        throw CheckFailed("Shape of shape_type=mask must carry its pixels");
    Raster raster;
    const QRect roi = mask->box() & QRect(0, 0, size.width, size.height);
    if (roi.isEmpty())
        return raster;
    raster.roi = cv::Rect(roi.x(), roi.y(), roi.width(), roi.height());
    raster.mask = mask->toMat(roi);
    return raster;
}

Raster rasterise(cv::Size size, const QVector<QPointF>& points, const QString& shape_type, int line_width,
    int point_size, const PixelMask* mask = nullptr)
{
    const Kind kind = kind_of(shape_type);
    check_point_count(kind, points.size());
    if (kind == Kind::Mask)
        return mask_raster(size, mask);
    if (line_width < 1 || line_width > MAX_LINE_WIDTH)
        throw std::invalid_argument("line_width must be between 1 and " + std::to_string(MAX_LINE_WIDTH));
    if (point_size < 0)
        throw std::invalid_argument("point_size must not be negative");
    for (const QPointF& p : points) {
        if (std::isnan(p.x()) || std::isnan(p.y()))
            throw std::invalid_argument("points must be numbers, not NaN");
    }

    Raster raster;
    if (points.isEmpty() || size.empty())
        return raster;
    // Every coordinate goes to the pixel that holds it; the shape is drawn on those pixels.
    std::vector<cv::Point> pixels;
    pixels.reserve(points.size());
    for (const QPointF& p : points)
        pixels.push_back(pixel_of(p));

    // A disc holds the pixels whose offset from the centre's pixel is within its radius; whole
    // offsets make dx² + dy² ≤ r² the same test as dx² + dy² ≤ floor(r²).
    long long r2 = 0;
    long long pad = 1;
    if (kind == Kind::Circle) {
        const double dx = clamp_coord(points[0].x()) - clamp_coord(points[1].x());
        const double dy = clamp_coord(points[0].y()) - clamp_coord(points[1].y());
        r2 = static_cast<long long>(std::floor(dx * dx + dy * dy));
        pad = isqrt(r2) + 1;
    } else if (kind == Kind::Point) {
        r2 = static_cast<long long>(point_size) * point_size;
        pad = point_size + 1LL;
    } else if (kind == Kind::Line || kind == Kind::LineStrip) {
        pad = line_width / 2 + 2;
    }
    long long minx = pixels[0].x, maxx = minx, miny = pixels[0].y, maxy = miny;
    if (kind != Kind::Circle && kind != Kind::Point) {
        for (const cv::Point& p : pixels) {
            minx = std::min<long long>(minx, p.x);
            maxx = std::max<long long>(maxx, p.x);
            miny = std::min<long long>(miny, p.y);
            maxy = std::max<long long>(maxy, p.y);
        }
    }
    const auto within = [](long long v, int hi) { return static_cast<int>(std::clamp<long long>(v, 0, hi)); };
    const int x0 = within(minx - pad, size.width);
    const int y0 = within(miny - pad, size.height);
    const int x1 = within(maxx + pad + 1, size.width);
    const int y1 = within(maxy + pad + 1, size.height);
    if (x1 <= x0 || y1 <= y0)
        return raster;
    raster.roi = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    raster.mask = cv::Mat::zeros(raster.roi.size(), CV_8UC1);

    switch (kind) {
    case Kind::Circle:
    case Kind::Point:
        fill_disc(raster, pixels[0], r2);
        break;
    case Kind::Rectangle: {
        const int left = std::min(pixels[0].x, pixels[1].x);
        const int right = std::max(pixels[0].x, pixels[1].x);
        const int top = std::max(std::min(pixels[0].y, pixels[1].y), y0);
        const int bottom = std::min(std::max(pixels[0].y, pixels[1].y), y1 - 1);
        for (int y = top; y <= bottom; ++y)
            set_span(raster, y, left, right);
        break;
    }
    case Kind::Line:
    case Kind::LineStrip:
        fill_wide_line(raster, pixels, line_width);
        break;
    case Kind::Mask:
        break;
    case Kind::Polygon: {
        fill_with_outline(raster.mask, fixed_outline(pixels, raster.roi.tl()));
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
    PixelMask mask; ///< a mask's pixels (copies share its tiles)
};

std::vector<ShapeView> views_of(const QVector<ShapeRecord>& shapes)
{
    std::vector<ShapeView> views;
    views.reserve(shapes.size());
    for (const ShapeRecord& s : shapes)
        views.push_back({s.label, s.group_id ? Json(*s.group_id) : Json(nullptr), s.points, s.shape_type, s.mask});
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

PixelMask mask_of_entry(const Json& entry, const QVector<QPointF>& points, const std::string& where)
{
    const auto text = entry.find("mask");
    if (text == entry.end() || !text->is_string())
        throw std::invalid_argument(where + ": a mask needs its 'mask' member, Base64 text of a PNG");
    try {
        return mask_of_member(points, text->get_ref<const std::string&>());
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(where + ": " + e.what());
    }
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
        views.push_back({QString::fromStdString(label->get<std::string>()), group == s.end() ? Json(nullptr) : *group,
            points_of(*points, i),
            type != s.end() && type->is_string() ? QString::fromStdString(type->get<std::string>()) : QString(),
            PixelMask()});
        if (views.back().shape_type == QLatin1String("mask"))
            views.back().mask = mask_of_entry(s, views.back().points, where);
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

/// Draws into `cls` and `ins`, keeping their memory when they already have the size and type.
void label_images(const ImgShape& img_shape, const std::vector<ShapeView>& shapes,
    const LabelNameToValue& label_name_to_value, cv::Mat& cls, cv::Mat& ins)
{
    const cv::Size size = image_size(img_shape);
    cls.create(size, CV_32SC1);
    ins.create(size, CV_32SC1);
    cls.setTo(0);
    ins.setTo(0);
    std::map<std::pair<QString, Json>, int> instances;

    for (const ShapeView& shape : shapes) {
        // Named points have no area: a label image holds none of them.
        if (shape.shape_type == QLatin1String("keypoints"))
            continue;
        std::pair<QString, Json> key {shape.label, shape.group.is_null() ? fresh_uuid() : shape.group};
        const int instance = instances.emplace(std::move(key), static_cast<int>(instances.size()) + 1).first->second;
        const auto value = label_name_to_value.find(shape.label);
        if (value == label_name_to_value.end())
            throw std::out_of_range("Label '" + shape.label.toStdString() + "' is missing from label_name_to_value");

        const Raster raster = rasterise(size, shape.points, shape.shape_type, 10, 5, &shape.mask);
        if (raster.mask.empty())
            continue;
        cls(raster.roi).setTo(value->second, raster.mask);
        ins(raster.roi).setTo(instance, raster.mask);
    }
}

std::pair<cv::Mat, cv::Mat> label_images(
    const ImgShape& img_shape, const std::vector<ShapeView>& shapes, const LabelNameToValue& label_name_to_value)
{
    cv::Mat cls, ins;
    label_images(img_shape, shapes, label_name_to_value, cls, ins);
    return {cls, ins};
}

std::pair<cv::Mat, LabelNameToValue> deprecated_label(const ImgShape& img_shape, const std::vector<ShapeView>& shapes)
{
    LOG_WARNING("markora_shapes_to_label is deprecated, so please use shapes_to_label.");
    LabelNameToValue label_name_to_value {{QStringLiteral("_background_"), 0}};
    for (const ShapeView& shape : shapes)
        label_name_to_value.emplace(shape.label, static_cast<int>(label_name_to_value.size()));
    return {label_images(img_shape, shapes, label_name_to_value).first, label_name_to_value};
}

std::string dtype_name(int depth)
{
    return depth_dtype_name(depth);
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

cv::Mat shape_to_mask(const ImgShape& img_shape, const ShapeRecord& shape, int line_width, int point_size)
{
    const cv::Size size = image_size(img_shape);
    const Raster raster = rasterise(size, shape.points, shape.shape_type, line_width, point_size, &shape.mask);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    if (!raster.mask.empty())
        raster.mask.copyTo(mask(raster.roi));
    return mask;
}

cv::Mat polygon_with_holes_to_mask(
    const ImgShape& img_shape, const QVector<QPointF>& outer, const QVector<QVector<QPointF>>& holes)
{
    cv::Mat mask = cv::Mat::zeros(image_size(img_shape), CV_8UC1);
    if (outer.size() < 3 || mask.empty())
        return mask;
    fill_with_outline(mask, ring_outline(outer));
    std::vector<std::vector<cv::Point>> inner;
    for (const QVector<QPointF>& hole : holes)
        if (hole.size() >= 3)
            inner.push_back(ring_outline(hole));
    // Every hole is cleared before any hole's outline comes back, so holes that touch keep both.
    for (const std::vector<cv::Point>& ring : inner)
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>> {ring}, cv::Scalar(0), cv::LINE_8, SHIFT);
    for (const std::vector<cv::Point>& ring : inner)
        cv::polylines(mask, ring, true, cv::Scalar(1), 1, cv::LINE_8, SHIFT);
    return mask;
}

cv::Mat polygons_to_mask(const ImgShape& img_shape, const QVector<QPointF>& polygons, const QString& shape_type)
{
    LOG_WARNING("The 'polygons_to_mask' function is deprecated, use 'shape_to_mask' instead.");
    return shape_to_mask(img_shape, polygons, shape_type);
}

std::pair<cv::Mat, cv::Mat> shapes_to_label(
    const ImgShape& img_shape, const QVector<ShapeRecord>& shapes, const LabelNameToValue& label_name_to_value)
{
    return label_images(img_shape, views_of(shapes), label_name_to_value);
}

std::pair<cv::Mat, cv::Mat> shapes_to_label(
    const ImgShape& img_shape, const Json& shapes, const LabelNameToValue& label_name_to_value)
{
    return label_images(img_shape, views_of(shapes), label_name_to_value);
}

void shapes_to_label(const ImgShape& img_shape, const QVector<ShapeRecord>& shapes,
    const LabelNameToValue& label_name_to_value, cv::Mat& cls, cv::Mat& ins)
{
    label_images(img_shape, views_of(shapes), label_name_to_value, cls, ins);
}

std::pair<cv::Mat, LabelNameToValue> markora_shapes_to_label(
    const ImgShape& img_shape, const QVector<ShapeRecord>& shapes)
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
