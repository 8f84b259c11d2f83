#pragma once
// Vertex markers pre-rendered as small images. Building every shape's markers into one path of
// circles and stroking it with an antialiased pen costs most of a repaint with thousands of
// shapes. Under a plain scale + translate a marker looks the same as a small pre-rendered image,
// so each one is stamped from this cache instead. Markers are rendered at sub-pixel offsets so
// that stamps land where the path would.
#include <QImage>
#include <QPoint>
#include <QRgb>

namespace markora::detail {

constexpr int MARKER_PHASES = 8; ///< per axis: eighth-of-a-pixel placement
constexpr double MARKER_MAX_EXTENT = 96.0; ///< device pixels; larger markers take the path

/// Everything a marker's pixels depend on.
struct MarkerKey
{
    int form; ///< Shape::P_SQUARE or Shape::P_ROUND
    double size; ///< marker side or diameter in device pixels
    double penSize; ///< pen width in device pixels
    QRgb pen;
    QRgb fill;
    bool outline; ///< the pen outline, else the filled inside
    int phaseX; ///< sub-pixel placement, 0 to MARKER_PHASES - 1
    int phaseY;

    bool operator==(const MarkerKey& o) const
    {
        return form == o.form && size == o.size && penSize == o.penSize && pen == o.pen && fill == o.fill
            && outline == o.outline && phaseX == o.phaseX && phaseY == o.phaseY;
    }
};

struct Marker
{
    QImage image;
    QPoint origin; ///< where the marker's centre sits inside the image, phase excluded
};

/// The marker for `key`, rendered on first use. The reference stays valid until the next call.
const Marker& marker(const MarkerKey& key);

} // namespace markora::detail
