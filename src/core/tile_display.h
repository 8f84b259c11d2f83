#pragma once
// The plain 8-bit display of pixels at their own depth: what a view paints while no display
// controls are set. 8-bit channels show as they are; deeper ones are stretched linearly so that
// the image's lowest value is black and its highest white, so a 12-bit image stored in 16 bits
// neither looks black nor clips.
#include <QImage>

#include <opencv2/core.hpp>

namespace markora {

/// The values shown from black to white, and whether the last channel is alpha (with the value
/// of an opaque pixel).
struct DisplayRange
{
    double low = 0;
    double high = 255;
    bool alpha = false;
    double opaque = 255;
};

/// The lowest and highest value of `pixels`' colour channels (the alpha channel left out when
/// `alpha`); 0 to 255 for 8-bit pixels, which are shown as they are.
DisplayRange plain_range(const cv::Mat& pixels, bool alpha, double opaque);

/// `pixels` (1 to n channels, any depth) as RGB32, or ARGB32 premultiplied with alpha: one colour
/// channel shows as grey, three or more as R, G, B from the first three.
QImage display_image(const cv::Mat& pixels, const DisplayRange& range);

} // namespace markora
