/*
 * Checks the shapes of a label document against its image and, on request, repairs those it can.
 * lint_label_document works out the image size and hands the JSON to lint_label_data, which parses
 * the entries into LintShape copies, reports findings on them and only then edits a copy of the
 * JSON. The geometry helpers work on the parsed copies, so the caller's document is never changed.
 * Shapes keep their input index throughout: dropped ones are only marked until the final list is
 * built, so findings and repair notes agree on the numbering.
 */
#include "dataset/label_lint.h"

#include "dataset/keypoints_check.h"

#include "core/image.h"
#include "core/shape_record.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace markora {

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BLine = bg::model::linestring<BPoint>;
using BBox = bg::model::box<BPoint>;

// Triangle areas below this (square pixels) are rounding noise of collinear points, not a shape.
constexpr double kNoArea = 1e-9;

// Comparison is exact, without tolerance, so points that differ only by rounding count as
// different. duplicate_key reads the raw bytes of these structs, so a new member would also change
// what counts as a duplicate.
struct P
{
    double x = 0, y = 0;
    bool operator==(const P& o) const { return x == o.x && y == o.y; }
    bool operator<(const P& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// The parsed copy of one entry. Changes made to it reach the output only where lint_label_data
// writes them back into the JSON.
struct LintShape
{
    std::string type;
    std::string label;
    std::vector<P> points;
    PixelMask mask; ///< a mask's pixels
    std::string maskText; ///< a mask's "mask" member, as written
};

/// Reads a mask entry's pixels into `shape`; false with the reason when they cannot be read.
bool read_mask(const Json& entry, LintShape& shape, std::string* reason)
{
    const auto text = entry.find("mask");
    if (text == entry.end() || !text->is_string()) {
        *reason = "a mask needs its 'mask' member, Base64 text of a PNG";
        return false;
    }
    // The mask is decoded from the points together with the text, so read_shape must have filled
    // shape.points before it calls this.
    QVector<QPointF> points;
    for (const P& p : shape.points)
        points.append(QPointF(p.x, p.y));
    try {
        shape.mask = mask_of_member(points, text->get_ref<const std::string&>());
    } catch (const std::invalid_argument& e) {
        *reason = e.what();
        return false;
    }
    // The text is kept beside the pixels because duplicate_key compares masks by it, and clip()
    // replaces it when the pixels are cut.
    shape.maskText = text->get<std::string>();
    return true;
}

/// The shape of an entry, or the reason it is no shape entry.
std::optional<LintShape> read_shape(const Json& entry, std::string* reason)
{
    if (!entry.is_object()) {
        *reason = "the entry is not a JSON object";
        return std::nullopt;
    }
    LintShape shape;
    const auto label = entry.find("label");
    if (label == entry.end() || !label->is_string()) {
        *reason = "'label' is missing or not text";
        return std::nullopt;
    }
    shape.label = label->get<std::string>();
    shape.type = shape_type_of(entry);
    static const std::set<std::string> kTypes {
        "polygon", "rectangle", "circle", "line", "point", "linestrip", "mask", "keypoints"};
    // Every later step branches on the type name and relies on it being one of these eight.
    if (!kTypes.count(shape.type)) {
        const auto type = entry.find("shape_type");
        *reason = "unexpected shape_type " + (type == entry.end() ? std::string("?") : type->dump());
        return std::nullopt;
    }
    const auto points = entry.find("points");
    if (points == entry.end() || !points->is_array()) {
        *reason = "'points' is missing or not a list";
        return std::nullopt;
    }
    shape.points.reserve(points->size());
    for (const Json& point : *points) {
        // The size is tested before the elements are indexed, and a single bad pair rejects the
        // whole entry rather than shortening the outline.
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number()) {
            *reason = "'points' must be a list of [x, y] number pairs";
            return std::nullopt;
        }
        shape.points.push_back({point[0].get<double>(), point[1].get<double>()});
    }
    // Comes last because decoding a mask needs the points read above.
    if (shape.type == "mask" && !read_mask(entry, shape, reason))
        return std::nullopt;
    return shape;
}

/// The number of points a type takes exactly, or 0 when it takes any number.
std::size_t exact_points(const std::string& type)
{
    if (type == "rectangle" || type == "circle" || type == "line")
        return 2;
    if (type == "point")
        return 1;
    return 0;
}

// Sorts a copy so that equal points become neighbours, which std::unique needs; the caller's point
// order is untouched.
std::size_t distinct(const std::vector<P>& points)
{
    std::vector<P> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// Shoelace sum over the closed outline, the last point joining the first. The square (0,0), (2,0),
// (2,2), (0,2) gives 8 / 2 = 4, and the same points in reverse give -4; clip() uses only the sign,
// to compare drawing directions.
double signed_area(const std::vector<P>& points)
{
    double twice = 0;
    for (std::size_t i = 0, n = points.size(); i < n; ++i) {
        const P& a = points[i];
        const P& b = points[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

/// Points without consecutive repeats (the last against the first too).
std::vector<P> without_repeats(const std::vector<P>& points)
{
    std::vector<P> out;
    for (const P& p : points)
        if (out.empty() || !(out.back() == p))
            out.push_back(p);
    // An outline may repeat its first point to close itself. A, A, B, A first becomes A, B, A and
    // then A, B; the size test keeps one point when all are equal.
    while (out.size() > 1 && out.back() == out.front())
        out.pop_back();
    return out;
}

BPolygon to_polygon(const std::vector<P>& points)
{
    BPolygon poly;
    for (const P& p : points)
        bg::append(poly.outer(), BPoint(p.x, p.y));
    // Closes the ring and turns it to the orientation Boost expects, which its intersection relies
    // on. The drawing direction may be lost here, so clip() restores it afterwards.
    bg::correct(poly);
    return poly;
}

// Twice the signed area of the triangle o, a, b: the sign tells on which side of the line o-a the
// point b lies, and zero means that the three are collinear.
double cross(const P& o, const P& a, const P& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Only a bounding box test, so it is right just for a p already known to lie on the line through a
// and b; segments_meet calls it after a zero cross product.
bool on_segment(const P& a, const P& b, const P& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y
        && p.y <= std::max(a.y, b.y);
}

bool segments_meet(const P& a, const P& b, const P& c, const P& d)
{
    // Each pair tells on which sides of one segment the ends of the other lie. For (0,0)-(2,2)
    // against (0,2)-(2,0) the values are -4, 4, 4, -4: both pairs differ in sign, so the segments
    // cross.
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    // A zero means that an end lies on the other segment's line. This catches touching ends and
    // collinear overlaps, which the strict signs above leave out.
    return (d1 == 0 && on_segment(c, d, a)) || (d2 == 0 && on_segment(c, d, b)) || (d3 == 0 && on_segment(a, b, c))
        || (d4 == 0 && on_segment(a, b, d));
}

/// True when two edges of the closed outline meet anywhere but at the vertex they share.
bool crosses_itself(const std::vector<P>& points)
{
    // Repeats would form edges of no length, which would make true neighbours look like separate
    // edges that touch.
    const std::vector<P> ring = without_repeats(points);
    const std::size_t n = ring.size();
    if (n < 3)
        return false;
    // Compares each pair of edges once, so the cost grows with the square of the number of points.
    // In the bow tie (0,0), (2,2), (2,0), (0,2), edges 0 and 2 meet at (1,1).
    for (std::size_t i = 0; i < n; ++i) {
        const P& a = ring[i];
        const P& b = ring[(i + 1) % n];
        for (std::size_t j = i + 1; j < n; ++j) {
            const P& c = ring[j];
            const P& d = ring[(j + 1) % n];
            // Edge 0 and the last edge are neighbours too, through the closing vertex. With at
            // least three points, a pair cannot be both `next` and `wraps`.
            const bool next = j == i + 1, wraps = i == 0 && j == n - 1;
            if (next || wraps) {
                // Neighbours share one vertex; they only cross by folding back along each other.
                const P& shared = next ? b : a;
                const P& other_end = next ? d : c;
                const P& own_end = next ? a : b;
                // A zero cross product puts both edges on one line, and a positive dot product
                // means that they leave the shared vertex in the same direction. A vertex in the
                // middle of a straight side gives a negative one and is allowed.
                if (cross(shared, own_end, other_end) == 0
                    && (own_end.x - shared.x) * (other_end.x - shared.x)
                            + (own_end.y - shared.y) * (other_end.y - shared.y)
                        > 0)
                    return true;
                continue;
            }
            if (segments_meet(a, b, c, d))
                return true;
        }
    }
    return false;
}

enum class Degenerate
{
    No,
    TooFew,
    NoArea
};

// Tells whether a shape is too small to mean anything. The order of the tests matters: the point
// counts are checked before front(), points[0] or points[1] is read.
Degenerate degenerate(const LintShape& s)
{
    const std::size_t n = s.points.size();
    if (s.type == "polygon") {
        if (distinct(s.points) < 3)
            return Degenerate::TooFew;
        // All points on one line; the signed area cannot tell, as the lobes of a figure eight cancel.
        const P& a = s.points.front();
        // Always finds a point, as at least three distinct ones exist here. Each p is then
        // measured by the area of the triangle a, b, p.
        const auto b = std::find_if(s.points.begin(), s.points.end(), [&](const P& p) { return !(p == a); });
        const bool collinear = std::all_of(s.points.begin(), s.points.end(), [&](const P& p) {
            return std::abs((b->x - a.x) * (p.y - a.y) - (b->y - a.y) * (p.x - a.x)) / 2 < kNoArea;
        });
        return collinear ? Degenerate::NoArea : Degenerate::No;
    }
    if (s.type == "point")
        return n < 1 ? Degenerate::TooFew : Degenerate::No;
    // A mask is judged by its pixels alone; its points are not looked at.
    if (s.type == "mask")
        return s.mask.bounds().isEmpty() ? Degenerate::NoArea : Degenerate::No;
    if (n < 2)
        return Degenerate::TooFew;
    if (s.type == "rectangle")
        return s.points[0].x == s.points[1].x || s.points[0].y == s.points[1].y ? Degenerate::NoArea : Degenerate::No;
    // Circles, lines and line strips: nothing when all their points coincide.
    return distinct(s.points) < 2 ? Degenerate::NoArea : Degenerate::No;
}

// The far edges count as inside: in a 100x50 image (100, 50) passes and (100.5, 50) does not.
// clamp() and the box in clip() use the same closed range, so a clipped shape is not reported
// again.
bool inside(const P& p, const QSize& image)
{
    return p.x >= 0 && p.y >= 0 && p.x <= image.width() && p.y <= image.height();
}

std::size_t outside_count(const std::vector<P>& points, const QSize& image)
{
    return static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [&](const P& p) { return !inside(p, image); }));
}

P clamp(const P& p, const QSize& image)
{
    return {std::clamp(p.x, 0.0, static_cast<double>(image.width())),
        std::clamp(p.y, 0.0, static_cast<double>(image.height()))};
}

// Clipped means that the shape now holds the result, Gone that nothing usable is left and the
// caller drops it, and Unfixable that its points are unchanged and the entry stays as it is.
enum class Clip
{
    Clipped,
    Gone,
    Unfixable
};

/// Clips the shape's points to the image; `why` tells why it cannot be.
Clip clip(LintShape& s, const QSize& image, std::string* why)
{
    const BBox box(BPoint(0, 0), BPoint(image.width(), image.height()));
    std::vector<P> result;
    if (s.type == "mask") {
        s.mask.setBox(s.mask.box() & QRect(0, 0, image.width(), image.height()));
        if (s.mask.isNull() || s.mask.bounds().isEmpty())
            return Clip::Gone;
        // The far corner is left plus width, not QRect::right(), which is one less: a box starting
        // at 90 and 10 wide ends at 100.
        const QRect kept = s.mask.box();
        s.points = {{double(kept.left()), double(kept.top())},
            {double(kept.left() + kept.width()), double(kept.top() + kept.height())}};
        s.maskText = mask_member(s.mask);
        return Clip::Clipped;
    }
    if (s.type == "rectangle") {
        for (P& p : s.points)
            p = clamp(p, image);
        // Clamping squeezes a rectangle that lies wholly outside flat against a border. In a 100
        // wide image, x from 110 to 150 becomes 100 to 100, which degenerate() reports as no area.
        return degenerate(s) == Degenerate::No ? Clip::Clipped : Clip::Gone;
    }
    if (s.type == "polygon") {
        if (crosses_itself(s.points)) {
            *why = "a polygon that crosses itself is not clipped";
            return Clip::Unfixable;
        }
        std::vector<BPolygon> pieces;
        // The result is a list because a concave outline can fall apart: a U whose base lies
        // outside the image leaves its two arms as separate pieces. One entry cannot hold those,
        // so they are refused below.
        bg::intersection(to_polygon(without_repeats(s.points)), box, pieces);
        if (pieces.empty())
            return Clip::Gone;
        if (pieces.size() > 1 || !pieces[0].inners().empty()) {
            *why = "clipping would split it into " + std::to_string(pieces.size()) + " parts";
            return Clip::Unfixable;
        }
        for (const BPoint& p : pieces[0].outer())
            result.push_back(clamp({p.x(), p.y()}, image));
        // Boost returns a closed ring, whose last point repeats the first; the label's outline is
        // stored without that repeat. The points are clamped before this, so that computed border
        // points cannot lie a rounding error outside.
        result = without_repeats(result);
        // Keep the drawing direction and, where it survives, the first point.
        if ((signed_area(result) < 0) != (signed_area(s.points) < 0))
            std::reverse(result.begin(), result.end());
        // When the first point was cut away, the rotation starts at begin() and changes nothing.
        const auto first = std::find(result.begin(), result.end(), s.points.front());
        std::rotate(result.begin(), first == result.end() ? result.begin() : first, result.end());
    } else if (s.type == "line" || s.type == "linestrip") {
        BLine line;
        for (const P& p : s.points)
            bg::append(line, BPoint(p.x, p.y));
        bg::model::multi_linestring<BLine> pieces;
        // A line that leaves the image and comes back gives several pieces, which are refused like
        // a split polygon.
        bg::intersection(line, box, pieces);
        if (pieces.empty())
            return Clip::Gone;
        if (pieces.size() > 1) {
            *why = "clipping would split it into " + std::to_string(pieces.size()) + " parts";
            return Clip::Unfixable;
        }
        for (const BPoint& p : pieces[0])
            result.push_back(clamp({p.x(), p.y()}, image));
    } else {
        *why = "a " + s.type + " cannot be clipped";
        return Clip::Unfixable;
    }
    s.points = std::move(result);
    // What is left may have collapsed, for instance to a single spot on the border, and such a
    // remainder is treated as gone.
    return degenerate(s) == Degenerate::No ? Clip::Clipped : Clip::Gone;
}

Json points_json(const std::vector<P>& points)
{
    Json out = Json::array();
    for (const P& p : points)
        out.push_back(Json::array({p.x, p.y}));
    return out;
}

// Dumping the label as JSON quotes and escapes it, so a message reads like: polygon "car".
std::string describe(const LintShape& s)
{
    return s.type + " " + Json(s.label).dump();
}

// The zero bytes keep type and label apart, so that two different pairs do not run together into
// the same text. Points go in as raw bytes, so equality is bit for bit and the order of points
// counts.
std::string duplicate_key(const LintShape& s)
{
    std::string key = s.type;
    key += '\0';
    key += s.label;
    key += '\0';
    key.append(reinterpret_cast<const char*>(s.points.data()), s.points.size() * sizeof(P));
    key += s.maskText;
    return key;
}

std::string plural(std::size_t n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

/// Reads the size from an image header, turned as its orientation turns it.
std::optional<QSize> header_size(QImageReader& reader)
{
    if (!reader.canRead())
        return std::nullopt;
    QSize size = reader.size();
    // Some formats give no size in the header, and then the whole image has to be decoded to learn
    // it.
    if (!size.isValid()) {
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        size = image.size();
    }
    // The quarter-turn bit is set in every transformation that swaps the sides, 270 degrees and
    // the mirrored ones included, so a stored 4000x3000 becomes 3000x4000. Half turns and plain
    // mirroring keep the size.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

} // namespace

std::optional<QSize> lint_image_size(const LabelDocument& doc, std::vector<LintFinding>* findings)
{
    // Records the finding and returns nullopt in one step, so each failure path below reports
    // exactly once.
    const auto missing = [findings](const std::string& message) -> std::optional<QSize> {
        findings->push_back({lint_code::MISSING_IMAGE, -1, message});
        return std::nullopt;
    };
    const Json& data = doc.data;
    const auto stored = data.find("imageData");
    // Embedded data takes precedence: when it is text but cannot be read, imagePath is not tried.
    // A null or absent value leads on to the path.
    if (stored != data.end() && stored->is_string()) {
        const std::string& text = stored->get_ref<const std::string&>();
        QByteArray bytes;
        try {
            // fromRawData does not copy, so the bytes belong to the document, which outlives this
            // call.
            bytes = b64decode(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
        } catch (const std::exception&) {
            return missing("the embedded image is not Base64");
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const std::optional<QSize> size = header_size(reader);
        return size ? size : missing("the embedded image cannot be read");
    }
    const auto path = data.find("imagePath");
    if (path == data.end() || !path->is_string())
        return missing("no embedded image and no imagePath");
    const QString relative = QString::fromStdString(path->get<std::string>());
    // A relative path is resolved against the label file's folder, not the working directory;
    // filePath() leaves an absolute one as it is.
    const QString file = QFileInfo(doc.path).dir().filePath(relative);
    if (!QFileInfo(file).isFile())
        return missing("the image " + relative.toStdString() + " is missing");
    QImageReader reader(file);
    const std::optional<QSize> size = header_size(reader);
    return size ? size : missing("the image " + relative.toStdString() + " cannot be read");
}

// Works in passes: parse and report each entry, repair single shapes, drop exact repeats, mark the
// findings that were fixed, and rebuild the list. Without `fix` it stops after the first. `data`
// must have a "shapes" member, as indexing a const object by a missing key is not allowed.
LintResult lint_label_data(const Json& data, std::optional<QSize> image, const LintOptions& options)
{
    LintResult result;
    const Json& entries = data["shapes"];
    const std::size_t count = entries.size();
    std::vector<std::optional<LintShape>> shapes(count);
    std::unordered_map<std::string, long> first_of; // duplicate key -> first shape
    // -1 marks a shape that repeats no earlier one.
    std::vector<long> duplicate_of(count, -1);

    const auto finding = [&result](const char* code, std::size_t i, std::string message) {
        result.findings.push_back({code, static_cast<long>(i), std::move(message)});
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string reason;
        shapes[i] = read_shape(entries[i], &reason);
        // An unreadable entry gets this single finding and its optional stays empty; the repair
        // pass skips it and so keeps it in the output.
        if (!shapes[i]) {
            finding(lint_code::INVALID_SHAPE, i, reason);
            continue;
        }
        const LintShape& s = *shapes[i];
        if (options.labels && !options.labels->count(s.label))
            finding(lint_code::UNKNOWN_LABEL, i, "the label " + Json(s.label).dump() + " is not in the list of labels");
        if (s.type == "keypoints") {
            if (const std::optional<std::string> fault = keypoints_fault(entries[i]))
                finding(lint_code::BAD_KEYPOINTS, i, *fault);
            continue; // a fixed list of named points: no area, no outline, [0, 0] for unlabelled ones
        }
        // Zero when the type has no fixed count, which also turns off the extra-points test.
        const std::size_t exact = exact_points(s.type);
        if (exact && s.points.size() > exact)
            finding(lint_code::EXTRA_POINTS, i,
                describe(s) + " has " + plural(s.points.size(), "point") + "; it takes " + std::to_string(exact));
        const Degenerate d = degenerate(s);
        if (d == Degenerate::TooFew) {
            const bool polygon = s.type == "polygon";
            // A polygon is counted by distinct points: A, B, A, B has four points but is reported
            // as having 2 and needing 3.
            const std::size_t have = polygon ? distinct(s.points) : s.points.size();
            const std::size_t need = polygon ? 3 : (exact ? exact : 2);
            finding(lint_code::TOO_FEW_POINTS, i,
                describe(s) + " has " + plural(have, polygon ? "distinct point" : "point") + "; it needs "
                    + std::to_string(need));
        } else if (d == Degenerate::NoArea) {
            const bool area = s.type == "polygon" || s.type == "rectangle" || s.type == "circle" || s.type == "mask";
            finding(lint_code::ZERO_AREA, i, describe(s) + (area ? " has no area" : " has no length"));
        } else if (s.type == "polygon" && crosses_itself(s.points)) {
            finding(lint_code::SELF_INTERSECTION, i, describe(s) + " crosses itself");
        }
        if (image) {
            const std::size_t out = outside_count(s.points, *image);
            if (out)
                finding(lint_code::OUTSIDE_IMAGE, i,
                    describe(s) + ": " + std::to_string(out) + " of " + plural(s.points.size(), "point")
                        + " outside the image (0.." + std::to_string(image->width()) + ", 0.."
                        + std::to_string(image->height()) + ")");
        }
        // emplace keeps the first index under a key, so if shapes 0, 2 and 5 are equal, both 2 and
        // 5 refer to 0. The shape referred to is therefore never itself a repeat.
        const auto [first, inserted] = first_of.emplace(duplicate_key(s), static_cast<long>(i));
        if (!inserted) {
            duplicate_of[i] = first->second;
            finding(lint_code::DUPLICATE_SHAPE, i,
                describe(s) + " repeats shapes[" + std::to_string(first->second) + "] (same type, label and points)");
        }
    }
    if (!options.fix || result.findings.empty())
        return result;

    // Repairs: each shape on its own first, then exact duplicates among what is left.
    Json fixed = data;
    Json& fixed_entries = fixed["shapes"];
    std::vector<char> dropped(count, 0);
    // Keyed by code and shape index, so that the findings can later be matched with the repairs
    // made for them.
    std::map<std::pair<std::string, long>, bool> repaired;
    const auto note = [&](const char* code, std::size_t i, const std::string& text) {
        repaired[{code, static_cast<long>(i)}] = true;
        result.repairs.push_back("shapes[" + std::to_string(i) + "]: " + text);
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (!shapes[i])
            continue;
        // Repairs run on a copy, one after another, so each step sees the result of the one
        // before.
        LintShape s = *shapes[i];
        if (s.type == "keypoints")
            continue;
        Json& entry = fixed_entries[i];
        const std::size_t exact = exact_points(s.type);
        if (exact && s.points.size() > exact) {
            // The parsed points and the JSON list are cut together; the later steps read the first
            // and the output is taken from the second.
            s.points.resize(exact);
            entry["points"].erase(entry["points"].begin() + static_cast<long>(exact), entry["points"].end());
            note(lint_code::EXTRA_POINTS, i, "kept the first " + plural(exact, "point"));
        }
        // Tested again after the cut, as it can change the answer: a circle with (5,5), (5,5),
        // (9,9) has two distinct points at first, but only one among the two kept.
        if (degenerate(s) != Degenerate::No) {
            dropped[i] = 1;
            note(degenerate(s) == Degenerate::TooFew ? lint_code::TOO_FEW_POINTS : lint_code::ZERO_AREA, i,
                "dropped " + describe(s));
            continue;
        }
        if (image && outside_count(s.points, *image)) {
            std::string why;
            switch (clip(s, *image, &why)) {
            case Clip::Clipped:
                entry["points"] = points_json(s.points);
                if (s.type == "mask")
                    entry["mask"] = s.maskText;
                note(lint_code::OUTSIDE_IMAGE, i, "clipped " + describe(s) + " to the image");
                break;
            case Clip::Gone:
                dropped[i] = 1;
                note(lint_code::OUTSIDE_IMAGE, i, "dropped " + describe(s) + ": nothing of it lies inside the image");
                // Inside the switch this continues the loop over the shapes, while `break` only
                // leaves the switch.
                continue;
            case Clip::Unfixable:
                break;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Runs after the single repairs, so repeats are compared in their clipped form, and a
        // shape already dropped is not noted twice.
        if (dropped[i] || duplicate_of[i] < 0)
            continue;
        // An exact duplicate holds nothing its first has not; one differing in flags, group or
        // other keys is only reported.
        const std::size_t j = static_cast<std::size_t>(duplicate_of[i]);
        // The parsed copies cover only type, label, points and mask text; this compares the whole
        // entries, so a differing extra key keeps both.
        if (!dropped[j] && fixed_entries[i] == fixed_entries[j]) {
            dropped[i] = 1;
            note(lint_code::DUPLICATE_SHAPE, i, "dropped the repeat of shapes[" + std::to_string(j) + "]");
        }
    }
    // Dropping a shape settles all of its findings, even those without a repair of their own.
    // File-wide findings have index -1, which must not be used to index `dropped`.
    for (LintFinding& f : result.findings)
        f.fixed = (f.shape >= 0 && dropped[static_cast<std::size_t>(f.shape)]) || repaired.count({f.code, f.shape});
    // result.fixed stays empty when nothing was repaired, so a caller can take its presence as a
    // sign of change.
    if (result.repairs.empty())
        return result;
    // Entries are removed only now, as erasing them earlier would shift the indexes used by
    // `shapes`, `dropped` and the notes.
    Json kept = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        if (!dropped[i])
            kept.push_back(std::move(fixed_entries[i]));
    fixed_entries = std::move(kept);
    result.fixed = std::move(fixed);
    return result;
}

LintResult lint_label_document(const LabelDocument& doc, const LintOptions& options)
{
    std::vector<LintFinding> file_findings;
    std::optional<QSize> image = lint_image_size(doc, &file_findings);
    if (image) {
        const auto stored = [&doc](const char* key) -> std::optional<long long> {
            const auto it = doc.data.find(key);
            if (it == doc.data.end() || !it->is_number_integer())
                return std::nullopt;
            return it->get<long long>();
        };
        // Each stored value is compared only if it is present as an integer; an absent one is no
        // mismatch and shows as "?" in the message.
        const std::optional<long long> height = stored("imageHeight"), width = stored("imageWidth");
        if ((height && *height != image->height()) || (width && *width != image->width())) {
            const auto text = [](std::optional<long long> v) { return v ? std::to_string(*v) : std::string("?"); };
            file_findings.push_back({lint_code::SIZE_MISMATCH, -1,
                "the image is " + std::to_string(image->width()) + "x" + std::to_string(image->height())
                    + " (width x height), the file says " + text(width) + "x" + text(height)});
        }
    } else {
        // Without the image, the stored size is the best bound for the points.
        const auto h = doc.data.find("imageHeight"), w = doc.data.find("imageWidth");
        // Both values must be positive integers. They are capped at INT32_MAX before the cast,
        // since QSize holds int and a larger number would not fit.
        if (h != doc.data.end() && w != doc.data.end() && h->is_number_integer() && w->is_number_integer()
            && h->get<long long>() > 0 && w->get<long long>() > 0)
            image = QSize(static_cast<int>(std::min<long long>(w->get<long long>(), INT32_MAX)),
                static_cast<int>(std::min<long long>(h->get<long long>(), INT32_MAX)));
    }
    LintResult result = lint_label_data(doc.data, image, options);
    // Findings on the file go before those on its shapes.
    result.findings.insert(result.findings.begin(), file_findings.begin(), file_findings.end());
    return result;
}

} // namespace markora
