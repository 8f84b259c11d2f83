/*
 * Keeps a binary mask as a sparse set of square tiles, where a missing tile means all outside.
 * Tiles are keyed by row and column in stored coordinates, and `_shift` leads from those to the
 * mask's own, so methods subtract it on the way in and add it on the way out. Every write goes
 * through writableTile, which copies a tile held elsewhere too and gives it a new generation
 * number. Painting is clipped to `_box` and shrinking the box clears what falls outside, so
 * counting, bounds and comparison can trust the tiles without testing the box.
 */
#include "core/pixel_mask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace markora {

namespace {

// Shared by the tiles of all masks, and atomic so that tiles changed on different threads get
// different numbers.
std::atomic<std::uint64_t> nextGeneration {1};

// Rounds down where plain division rounds towards zero, so tiles go on evenly below 0. With `by`
// 10, -1 and -10 give -1 and -11 gives -2; plain division would put -1 into 0 along with 1.
int floorDiv(int value, int by)
{
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

/// The points within `radius` of a segment: per horizontal line, the interval of x it covers.
class Capsule
{
public:
    Capsule(QPointF a, QPointF b, double radius)
        : _a(a)
        , _b(b)
        , _r(radius)
    {
        // `n` is the segment's normal, `radius` long. From (0,0) to (10,0) with radius 2 it is
        // (0,2), and the corners are (0,2), (10,2), (10,-2), (0,-2). They run round the outline,
        // as span() takes neighbours for edges. A segment of no length leaves just the discs.
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        const QPointF n = length > 0 ? QPointF(-d.y(), d.x()) * (radius / length) : QPointF();
        _band = {a + n, b + n, b - n, a - n};
    }

    // Widens one interval by each part the line meets, which is enough because a capsule is
    // convex. For the segment (0,0) to (10,0) with radius 2, the line y = 1 gives about -1.73 to
    // 11.73, set by the discs.
    std::optional<std::pair<double, double>> span(double y) const
    {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        const auto take = [&](double x0, double x1) {
            lo = std::min(lo, x0);
            hi = std::max(hi, x1);
        };
        for (const QPointF& c : {_a, _b}) {
            const double dy = y - c.y();
            if (std::abs(dy) <= _r) {
                const double dx = std::sqrt(_r * _r - dy * dy);
                take(c.x() - dx, c.x() + dx);
            }
        }
        // The band between the two discs: a convex quadrilateral met by the line in one interval.
        for (int i = 0; i < 4; ++i) {
            const QPointF& p = _band[i];
            const QPointF& q = _band[(i + 1) % 4];
            if ((y < p.y() && y < q.y()) || (y > p.y() && y > q.y()))
                continue;
            // A level edge would divide by zero below, and the line covers the whole of it.
            if (p.y() == q.y()) {
                take(std::min(p.x(), q.x()), std::max(p.x(), q.x()));
            } else {
                const double x = p.x() + (q.x() - p.x()) * (y - p.y()) / (q.y() - p.y());
                take(x, x);
            }
        }
        if (lo > hi)
            return std::nullopt;
        return std::make_pair(lo, hi);
    }

private:
    QPointF _a, _b;
    double _r;
    std::array<QPointF, 4> _band;
};

} // namespace

// Pixels are 0 or 1 and nothing else, which lets operator== compare tiles as bytes. The generation
// names one state of the pixels.
struct PixelMask::Tile
{
    std::array<std::uint8_t, TILE * TILE> pixels {};
    std::uint64_t generation = nextGeneration++;

    // A view onto the tile's own array, not a copy: writing to it changes the tile, and it must
    // not outlive it.
    cv::Mat mat() { return cv::Mat(TILE, TILE, CV_8UC1, pixels.data()); }
};

PixelMask::PixelMask(const QRect& box)
    : _box(box.normalized())
{
}

PixelMask PixelMask::fromMat(const cv::Mat& mat, QPoint topLeft)
{
    PixelMask mask(QRect(topLeft, QSize(mat.cols, mat.rows)));
    mask.paintMat(mat, topLeft, true);
    return mask;
}

// Makes an empty tile where there is none, so call it just when something will be written. A tile
// also held elsewhere is copied first, or the write would show through there.
PixelMask::Tile* PixelMask::writableTile(Key key)
{
    std::shared_ptr<Tile>& slot = _tiles[key];
    if (!slot)
        slot = std::make_shared<Tile>();
    else if (slot.use_count() > 1)
        slot = std::make_shared<Tile>(*slot);
    // Renewed for a tile that was not copied too, since its pixels are about to change in place.
    slot->generation = nextGeneration++;
    return slot.get();
}

const PixelMask::Tile* PixelMask::tileAt(Key key) const
{
    const auto it = _tiles.find(key);
    return it == _tiles.end() ? nullptr : it->second.get();
}

// Takes `area` in stored coordinates and visits every key it touches, stored or not, with the part
// of the tile inside it. QRect's bottom() and right() are the last row and column within, so no
// tile beyond the edge is visited.
void PixelMask::forTileKeys(const QRect& area, const std::function<void(Key, const QRect&)>& visit) const
{
    if (area.isEmpty())
        return;
    const int row0 = floorDiv(area.top(), TILE), row1 = floorDiv(area.bottom(), TILE);
    const int col0 = floorDiv(area.left(), TILE), col1 = floorDiv(area.right(), TILE);
    for (int r = row0; r <= row1; ++r) {
        for (int c = col0; c <= col1; ++c) {
            const QRect tile(c * TILE, r * TILE, TILE, TILE);
            visit({r, c}, tile & area);
        }
    }
}

void PixelMask::setBox(const QRect& box)
{
    // Pixels outside the new box go at once; otherwise they would come back when the box grew
    // again.
    clearOutside(box.normalized());
    _box = box.normalized();
}

void PixelMask::clearOutside(const QRect& box)
{
    const QRect keep = box.translated(-_shift);
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        const QRect tile(it->first.second * TILE, it->first.first * TILE, TILE, TILE);
        const QRect kept = tile & keep;
        if (kept.isEmpty()) {
            it = _tiles.erase(it);
            continue;
        }
        // The key is already in the map, so writableTile adds nothing and the iterator stays
        // valid. The kept part is cloned because the fill wipes the memory it lies in.
        if (kept != tile) {
            Tile* t = writableTile(it->first);
            cv::Mat saved
                = t->mat()(cv::Rect(kept.x() - tile.x(), kept.y() - tile.y(), kept.width(), kept.height())).clone();
            t->pixels.fill(0);
            saved.copyTo(t->mat()(cv::Rect(kept.x() - tile.x(), kept.y() - tile.y(), kept.width(), kept.height())));
        }
        ++it;
    }
}

bool PixelMask::at(int x, int y) const
{
    if (!_box.contains(x, y))
        return false;
    const int sx = x - _shift.x(), sy = y - _shift.y();
    const Tile* tile = tileAt({floorDiv(sy, TILE), floorDiv(sx, TILE)});
    if (!tile)
        return false;
    // The remainder is not negative even left of 0: for sx = -1, floorDiv gives -1 and tx becomes
    // TILE - 1, the last column of that tile.
    const int tx = sx - floorDiv(sx, TILE) * TILE, ty = sy - floorDiv(sy, TILE) * TILE;
    return tile->pixels[std::size_t(ty) * TILE + tx] != 0;
}

std::int64_t PixelMask::area() const
{
    std::int64_t count = 0;
    for (const auto& entry : _tiles)
        count += cv::countNonZero(const_cast<Tile&>(*entry.second).mat());
    return count;
}

QRect PixelMask::bounds() const
{
    QRect bounds;
    for (const auto& entry : _tiles) {
        const cv::Rect inside = cv::boundingRect(const_cast<Tile&>(*entry.second).mat());
        // Erasing can leave a tile with no pixel set, and it must not stretch the bounds. With
        // nothing set at all the result is a null rectangle.
        if (inside.empty())
            continue;
        const QPoint origin(entry.first.second * TILE + _shift.x(), entry.first.first * TILE + _shift.y());
        bounds |= QRect(origin + QPoint(inside.x, inside.y), QSize(inside.width, inside.height));
    }
    return bounds;
}

cv::Mat PixelMask::toMat(const QRect& area) const
{
    // The matrix has the size of `area` even where that reaches past the box; those pixels stay 0.
    cv::Mat out = cv::Mat::zeros(std::max(0, area.height()), std::max(0, area.width()), CV_8UC1);
    const QRect stored = (area & _box).translated(-_shift);
    forTileKeys(stored, [&](Key key, const QRect& part) {
        const Tile* tile = tileAt(key);
        if (!tile)
            return;
        const QPoint tileOrigin(key.second * TILE, key.first * TILE);
        const cv::Mat src(TILE, TILE, CV_8UC1, const_cast<std::uint8_t*>(tile->pixels.data()));
        const QPoint dst = part.topLeft() + _shift - area.topLeft();
        src(cv::Rect(part.x() - tileOrigin.x(), part.y() - tileOrigin.y(), part.width(), part.height()))
            .copyTo(out(cv::Rect(dst.x(), dst.y(), part.width(), part.height())));
    });
    return out;
}

void PixelMask::paintMat(const cv::Mat& mat, QPoint topLeft, bool inside)
{
    CV_Assert(mat.type() == CV_8UC1);
    const QRect area(topLeft, QSize(mat.cols, mat.rows));
    // Adding grows the box to the whole of `mat`, zero pixels included; erasing leaves it as it
    // is.
    if (inside)
        _box |= area;
    const QRect stored = (area & _box).translated(-_shift);
    forTileKeys(stored, [&](Key key, const QRect& part) {
        const QPoint srcAt = part.topLeft() + _shift - topLeft;
        const cv::Mat src = mat(cv::Rect(srcAt.x(), srcAt.y(), part.width(), part.height()));
        // Tested before writableTile, so a part with nothing to paint neither makes nor copies a
        // tile.
        if (cv::countNonZero(src) == 0)
            return;
        if (!inside && !tileAt(key))
            return;
        Tile* tile = writableTile(key);
        const QPoint tileOrigin(key.second * TILE, key.first * TILE);
        // `src` is the stencil: its non-zero pixels, 255 as well as 1, become 1 or 0, and its
        // zeros leave the tile alone.
        tile->mat()(cv::Rect(part.x() - tileOrigin.x(), part.y() - tileOrigin.y(), part.width(), part.height()))
            .setTo(inside ? 1 : 0, src);
    });
}

QRect PixelMask::paintSegment(QPointF from, QPointF to, double radius, bool inside)
{
    // Half a pixel is the least that marks a pixel at its centre: a dot at (2.5, 2.5) covers 2 to
    // 3 on the line y = 2.5, which gives x0 = 2 and x1 = 2.
    radius = std::max(radius, 0.5);
    const QRectF reach = QRectF(from, to).normalized().adjusted(-radius - 1, -radius - 1, radius + 1, radius + 1);
    QRect area(QPoint(int(std::floor(reach.left())), int(std::floor(reach.top()))),
        QPoint(int(std::ceil(reach.right())), int(std::ceil(reach.bottom()))));
    if (inside)
        _box |= area;
    const QRect stored = (area & _box).translated(-_shift);
    const Capsule capsule(from - QPointF(_shift), to - QPointF(_shift), radius);
    const std::uint8_t value = inside ? 1 : 0;
    forTileKeys(stored, [&](Key key, const QRect& part) {
        if (!inside && !tileAt(key))
            return;
        // Fetched at the first row that has a pixel to set, since the capsule can miss a tile that
        // its surrounding rectangle touches.
        Tile* tile = nullptr;
        const int tileX = key.second * TILE, tileY = key.first * TILE;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const auto span = capsule.span(y + 0.5);
            if (!span)
                continue;
            // Columns whose centres c + 0.5 lie in the span.
            const int x0 = std::max(part.left(), int(std::ceil(span->first - 0.5)));
            const int x1 = std::min(part.right(), int(std::floor(span->second - 0.5)));
            if (x0 > x1)
                continue;
            if (!tile)
                tile = writableTile(key);
            std::memset(
                tile->pixels.data() + std::size_t(y - tileY) * TILE + (x0 - tileX), value, std::size_t(x1 - x0 + 1));
        }
    });
    // The rectangle looked at, clipped to the box; it has a margin and can be larger than what
    // changed.
    return area & _box;
}

void PixelMask::translate(QPoint offset)
{
    // Moves the mask without touching a tile, so generations stay and tiles remain shared.
    _shift += offset;
    _box.translate(offset);
}

void PixelMask::forTiles(const QRect& area, const std::function<void(const TileView&)>& visit) const
{
    const QRect stored = (area & _box).translated(-_shift);
    forTileKeys(stored, [&](Key key, const QRect&) {
        // Passes whole tiles, not cut to `area`, and skips missing ones. The pointer leads into
        // the tile itself, so it is good for as long as that tile is.
        if (const Tile* tile = tileAt(key))
            visit({QRect(QPoint(key.second * TILE, key.first * TILE) + _shift, QSize(TILE, TILE)), tile->pixels.data(),
                tile->generation});
    });
}

bool PixelMask::operator==(const PixelMask& other) const
{
    if (_box != other._box)
        return false;
    if (sharesTilesWith(other))
        return true;
    // With equal shifts the tile grids coincide and keys can be matched directly; with different
    // ones the same pixel lies at different places in the tiles.
    if (_shift == other._shift) {
        // Tile by tile, looking only at tiles the two do not share; a missing tile is all outside.
        static const Tile empty {};
        const auto same = [](const Tile* a, const Tile* b) {
            return a == b || std::memcmp(a->pixels.data(), b->pixels.data(), a->pixels.size()) == 0;
        };
        for (const auto& [key, tile] : _tiles) {
            const Tile* theirs = other.tileAt(key);
            if (!same(tile.get(), theirs ? theirs : &empty))
                return false;
        }
        // The first loop went through this mask's keys; what is left are tiles the other has
        // alone, which must be empty.
        for (const auto& [key, tile] : other._tiles)
            if (!tileAt(key) && !same(tile.get(), &empty))
                return false;
        return true;
    }
    // Band by band so that two huge masks never need a whole copy each.
    for (int top = _box.top(); top <= _box.bottom(); top += TILE) {
        const QRect band(_box.left(), top, _box.width(), std::min(TILE, _box.bottom() + 1 - top));
        const cv::Mat a = toMat(band), b = other.toMat(band);
        if (cv::countNonZero(a != b) != 0)
            return false;
    }
    return true;
}

// Mixes box, shift and tile generations without reading a pixel. Masks painted separately get
// different generations, so equal pixels need not give equal fingerprints; operator== compares
// content.
std::uint64_t PixelMask::fingerprint() const
{
    std::uint64_t h = 0x84222325cbf29ce4ULL;
    const auto add = [&h](std::uint64_t v) {
        h ^= v;
        h *= 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    };
    // The inner cast keeps a negative y in the lower half; widened directly, -1 would set all the
    // upper bits and hide x.
    add(std::uint64_t(std::uint32_t(_box.x())) << 32 | std::uint32_t(_box.y()));
    add(std::uint64_t(std::uint32_t(_box.width())) << 32 | std::uint32_t(_box.height()));
    add(std::uint64_t(std::uint32_t(_shift.x())) << 32 | std::uint32_t(_shift.y()));
    for (const auto& entry : _tiles)
        add(entry.second->generation);
    return h;
}

bool PixelMask::sharesTilesWith(const PixelMask& other) const
{
    // The sizes must agree first, as std::equal takes the second range to be as long as the first.
    // The values compared are pointers, not pixels, and the boxes are left to the caller.
    if (_shift != other._shift || _tiles.size() != other._tiles.size())
        return false;
    return std::equal(_tiles.begin(), _tiles.end(), other._tiles.begin(),
        [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}

} // namespace markora
