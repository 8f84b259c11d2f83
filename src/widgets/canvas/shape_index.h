#pragma once
// Where the canvas's shapes are: an R-tree of their bounds, so that hover, clicks, selection
// by area and painting look only at the shapes near a point or inside a view instead of
// walking every shape (a hundred thousand in a dense scene).
#include "core/shape.h"

#include <QList>
#include <QRectF>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace markora::detail {

class ShapeIndex
{
public:
    ShapeIndex();
    ~ShapeIndex();
    ShapeIndex(const ShapeIndex&) = delete;
    ShapeIndex& operator=(const ShapeIndex&) = delete;

    /// Brings the index up to `shapes` (painting order). Free when `shapes` is the very list
    /// indexed last (Qt's lists share their data until one of them changes); shapes appended
    /// to that list are inserted one by one; any other change rebuilds the whole tree.
    void sync(const QList<ShapePtr>& shapes);
    /// The points of `shape` changed; a shape not indexed is ignored.
    void update(const Shape* shape);
    /// The position of `shape` in the list synced last; none for a shape not indexed or listed
    /// twice.
    std::optional<int> positionOf(const Shape* shape) const;
    /// Forgets everything: the next sync rebuilds.
    void clear();

    /// Positions in the synced list, ascending, of the shapes whose bounds meet `area`
    /// (edges included, so zero-width boxes count), plus the shapes whose bounds are unusable
    /// (not finite): callers test those exactly like any other candidate.
    std::vector<int> query(const QRectF& area) const;
    /// Positions, ascending, of polygons and line strips with a zero-length edge: their
    /// nearest edge lies at distance 0 from every point, so they answer a hover anywhere.
    const std::vector<int>& hitAnywhere() const { return _anywhere; }

    /// Number of shapes indexed.
    int size() const { return _shapes.size(); }

private:
    struct Tree;
    void insert(int position);
    void rebuild();

    QList<ShapePtr> _shapes; // the list as last synced; shares its data with the canvas's
    std::unique_ptr<Tree> _tree;
    std::unordered_map<const Shape*, int> _position;
    std::vector<QRectF> _bounds; // per position, as in the tree
    std::vector<char> _inTree; // per position: _bounds is in the tree
    std::vector<int> _unbounded; // ascending positions without usable bounds
    std::vector<int> _anywhere; // ascending, see hitAnywhere
    bool _valid = false;
    bool _duplicates = false; // a shape listed twice: update rebuilds
};

/// Whether a zero-length edge (equal consecutive vertices, or a single vertex) makes the
/// shape's nearest edge lie at distance 0 from every position.
bool hasZeroLengthEdge(const Shape& shape);

} // namespace markora::detail
