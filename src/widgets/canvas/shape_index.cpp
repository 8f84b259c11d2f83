#include "widgets/canvas/shape_index.h"

#include "widgets/canvas/canvas.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace markora::detail {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, int>;

/// Node capacity: measured best for 10k-100k shape boxes among 8, 16 and 32.
using Params = bgi::rstar<16>;
/// Shapes appended to a smaller index are inserted one by one; more, and it is packed afresh.
constexpr int MAX_INSERTED = 64;

Box toBox(const QRectF& r)
{
    return Box(Point(r.left(), r.top()), Point(r.right(), r.bottom()));
}

bool finite(const QRectF& r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom());
}

void insertSorted(std::vector<int>& v, int value)
{
    const auto at = std::lower_bound(v.begin(), v.end(), value);
    if (at == v.end() || *at != value)
        v.insert(at, value);
}

void eraseSorted(std::vector<int>& v, int value)
{
    const auto at = std::lower_bound(v.begin(), v.end(), value);
    if (at != v.end() && *at == value)
        v.erase(at);
}

} // namespace

bool hasZeroLengthEdge(const Shape& shape)
{
    const QVector<QPointF>& pts = shape.points;
    const int n = pts.size();
    for (int i = 0; i < n; ++i) {
        const QPointF& a = pts[(i + n - 1) % n];
        const QPointF& b = pts[i];
        if (a.x() == b.x() && a.y() == b.y())
            return true;
    }
    return false;
}

struct ShapeIndex::Tree
{
    bgi::rtree<Value, Params> rtree;
};

ShapeIndex::ShapeIndex()
    : _tree(std::make_unique<Tree>())
{
}

ShapeIndex::~ShapeIndex() = default;

void ShapeIndex::clear()
{
    _shapes = QList<ShapePtr>();
    _tree->rtree.clear();
    _position.clear();
    _bounds.clear();
    _inTree.clear();
    _unbounded.clear();
    _anywhere.clear();
    _valid = false;
}

void ShapeIndex::sync(const QList<ShapePtr>& shapes)
{
    if (_valid && shapes == _shapes) {
        // Equal content in a different list object: adopt it so the next check is free again.
        _shapes = shapes;
        return;
    }
    const int old = _shapes.size();
    bool appended = _valid && shapes.size() > old;
    for (int i = 0; appended && i < old; ++i)
        appended = shapes.at(i) == _shapes.at(i);
    _shapes = shapes;
    // Packing them all is far faster than inserting more shapes than are already indexed.
    if (!appended || shapes.size() - old > std::max(old, MAX_INSERTED)) {
        rebuild();
        return;
    }
    for (int i = old; i < _shapes.size(); ++i) {
        if (!_position.emplace(_shapes.at(i).get(), i).second) {
            // A shape listed twice: positions by shape would be ambiguous, so start over.
            rebuild();
            return;
        }
        insert(i);
    }
}

void ShapeIndex::insert(int position)
{
    const Shape& shape = *_shapes.at(position);
    QRectF bounds;
    bool inTree = false;
    if (!shape.points.isEmpty()) {
        bounds = pointBounds(shape);
        if (finite(bounds))
            _tree->rtree.insert(Value(toBox(bounds), position));
        inTree = finite(bounds);
        if (!inTree)
            insertSorted(_unbounded, position);
        if (shape.canAddPoint() && hasZeroLengthEdge(shape))
            insertSorted(_anywhere, position);
    }
    if (_bounds.size() <= size_t(position)) {
        _bounds.resize(size_t(position) + 1);
        _inTree.resize(size_t(position) + 1);
    }
    _bounds[size_t(position)] = bounds;
    _inTree[size_t(position)] = inTree;
}

void ShapeIndex::rebuild()
{
    _tree->rtree.clear();
    _position.clear();
    _unbounded.clear();
    _anywhere.clear();
    _duplicates = false;
    _bounds.assign(size_t(_shapes.size()), QRectF());
    _inTree.assign(size_t(_shapes.size()), 0);
    _position.reserve(size_t(_shapes.size()));
    std::vector<Value> values;
    values.reserve(size_t(_shapes.size()));
    for (int i = 0; i < _shapes.size(); ++i) {
        const Shape& shape = *_shapes.at(i);
        if (!_position.emplace(&shape, i).second)
            _duplicates = true; // both rows stay indexed; update rebuilds to refresh both
        if (shape.points.isEmpty())
            continue;
        const QRectF bounds = pointBounds(shape);
        _bounds[size_t(i)] = bounds;
        _inTree[size_t(i)] = finite(bounds);
        if (_inTree[size_t(i)])
            values.emplace_back(toBox(bounds), i);
        else
            _unbounded.push_back(i);
        if (shape.canAddPoint() && hasZeroLengthEdge(shape))
            _anywhere.push_back(i);
    }
    // The packing constructor builds a better tree far faster than inserting one by one.
    bgi::rtree<Value, Params> packed(values.begin(), values.end());
    _tree->rtree.swap(packed);
    _valid = true;
}

void ShapeIndex::update(const Shape* shape)
{
    if (!_valid || !shape)
        return;
    const auto found = _position.find(shape);
    if (found == _position.end())
        return;
    if (_duplicates) {
        rebuild();
        return;
    }
    const int position = found->second;
    if (_inTree[size_t(position)])
        _tree->rtree.remove(Value(toBox(_bounds[size_t(position)]), position));
    eraseSorted(_unbounded, position);
    eraseSorted(_anywhere, position);
    insert(position);
}

std::optional<int> ShapeIndex::positionOf(const Shape* shape) const
{
    if (!_valid || _duplicates)
        return std::nullopt;
    const auto found = _position.find(shape);
    if (found == _position.end())
        return std::nullopt;
    return found->second;
}

std::vector<int> ShapeIndex::query(const QRectF& area) const
{
    std::vector<int> found;
    if (!_valid)
        return found;
    // The positions straight from the tree: a hover asks this on every pointer move.
    found.reserve(64 + _unbounded.size());
    _tree->rtree.query(bgi::intersects(toBox(area)),
        boost::make_function_output_iterator([&found](const Value& v) { found.push_back(v.second); }));
    if (found.size() > size_t(_shapes.size()) / 16) {
        // A view of most shapes (a zoomed-out view): marking positions beats sorting them.
        std::vector<char> marked(size_t(_shapes.size()), 0);
        for (const int i : found)
            marked[size_t(i)] = 1;
        for (const int i : _unbounded)
            marked[size_t(i)] = 1;
        found.clear();
        for (size_t i = 0; i < marked.size(); ++i)
            if (marked[i])
                found.push_back(int(i));
        return found;
    }
    found.insert(found.end(), _unbounded.begin(), _unbounded.end());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace markora::detail
