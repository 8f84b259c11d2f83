/*
 * Turns matrices of varied depth into 8-bit QImages in two steps: plain_range measures the values
 * to stretch, and display_image applies them. Keeping the range apart lets one range serve several
 * calls. Both separate alpha through the same split, so alpha never affects the stretch of the
 * colours.
 */
#include "core/tile_display.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace markora {

namespace {

int colourChannels(const cv::Mat& pixels, bool alpha)
{
    // A lone channel counts as colour even when `alpha` is set.
    return pixels.channels() - (alpha && pixels.channels() > 1 ? 1 : 0);
}

/// The colour channels, at most three, and the alpha channel apart.
void split(const cv::Mat& pixels, bool alpha, std::vector<cv::Mat>& colour, cv::Mat& opacity)
{
    std::vector<cv::Mat> channels;
    cv::split(pixels, channels);
    const int count = colourChannels(pixels, alpha);
    if (alpha && pixels.channels() > 1)
        opacity = channels.back();
    // Two colour channels show only the first, as grey, because display_image handles either one
    // or three.
    colour.assign(channels.begin(), channels.begin() + (count >= 3 ? 3 : 1));
}

} // namespace

DisplayRange plain_range(const cv::Mat& pixels, bool alpha, double opaque)
{
    DisplayRange range;
    range.alpha = alpha && pixels.channels() > 1;
    range.opaque = opaque;
    if (pixels.depth() == CV_8U || pixels.empty())
        return range;
    std::vector<cv::Mat> colour;
    cv::Mat opacity;
    split(pixels, range.alpha, colour, opacity);
    // The first channel replaces the default 0 to 255, which would otherwise widen the measured
    // range.
    bool first = true;
    for (const cv::Mat& channel : colour) {
        double low = 0;
        double high = 0;
        cv::minMaxLoc(channel, &low, &high);
        range.low = first ? low : std::min(range.low, low);
        range.high = first ? high : std::max(range.high, high);
        first = false;
    }
    // Infinite limits would make the gain and offset unusable, so a 0 to 1 range stands in.
    if (!std::isfinite(range.low) || !std::isfinite(range.high)) {
        range.low = 0;
        range.high = 1;
    }
    return range;
}

QImage display_image(const cv::Mat& pixels, const DisplayRange& range)
{
    std::vector<cv::Mat> colour;
    cv::Mat opacity;
    split(pixels, range.alpha, colour, opacity);
    // A flat image would divide by zero: it shows as its value clipped to 0..255.
    const double span = range.high > range.low ? range.high - range.low : 255.0;
    // With low 100 and high 4095 the gain is 255 / 3995, about 0.064, and the offset about -6.4,
    // so 100 maps to 0 and 4095 to 255.
    const double gain = pixels.depth() == CV_8U ? 1.0 : 255.0 / span;
    const double offset = pixels.depth() == CV_8U ? 0.0 : -range.low * gain;
    for (cv::Mat& channel : colour)
        channel.convertTo(channel, CV_8U, gain, offset);
    if (colour.size() == 1)
        colour.assign(3, colour.front());
    if (!opacity.empty())
        opacity.convertTo(opacity, CV_8U, 255.0 / range.opaque);
    else
        opacity = cv::Mat(pixels.rows, pixels.cols, CV_8U, cv::Scalar(255));
    // QImage's 32-bit formats hold B, G, R, A in memory on this little-endian platform.
    QImage image(pixels.cols, pixels.rows, range.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // This wraps the QImage's own memory. Size and type must match what merge produces, or OpenCV
    // would allocate a new buffer and leave the image unfilled.
    cv::Mat target(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    const std::vector<cv::Mat> ordered {colour[2], colour[1], colour[0], opacity};
    cv::merge(ordered, target);
    return range.alpha ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : image;
}

} // namespace markora
