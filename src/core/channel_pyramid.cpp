#include "core/channel_pyramid.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace markora {

namespace {

/// The depths cv::resize averages; others are reduced as floats.
bool resizable(int depth)
{
    return depth == CV_8U || depth == CV_16U || depth == CV_16S || depth == CV_32F || depth == CV_64F;
}

cv::Mat asFloat(const cv::Mat& pixels, bool unsigned32)
{
    cv::Mat floats;
    if (pixels.depth() == CV_32S && unsigned32) {
        // OpenCV would read the bits as signed: values from 2^31 on are lifted back.
        pixels.convertTo(floats, CV_64F);
        cv::Mat negative = floats < 0;
        cv::add(floats, cv::Scalar::all(4294967296.0), floats, negative);
        floats.convertTo(floats, CV_32F);
        return floats;
    }
    pixels.convertTo(floats, CV_32F);
    return floats;
}

constexpr qint64 SAMPLE_PIXELS = qint64(1) << 20;

} // namespace

ChannelPyramid::ChannelPyramid(std::shared_ptr<const NativeImage> image)
    : ImagePyramid(image->size())
{
    auto levels = std::make_shared<Levels>();
    levels->image = std::move(image);
    const NativeImage& native = *levels->image;
    try {
        cv::Mat above = native.pixels;
        if (levelCount() > 1 && !resizable(above.depth()))
            above = asFloat(above, native.unsigned32);
        for (int level = 1; level < levelCount(); ++level) {
            cv::Mat halved;
            cv::resize(above, halved, cv::Size(levelSize(level).width(), levelSize(level).height()), 0, 0,
                       cv::INTER_AREA);
            levels->reduced.push_back(halved);
            above = halved;
        }
    } catch (const cv::Exception&) {
        throw std::runtime_error("not enough memory for the image pyramid");
    }
    for (int level = 0; level < levelCount(); ++level) {
        const QSize size = levelSize(level);
        if (qint64(size.width()) * size.height() >= SAMPLE_PIXELS || level == 0)
            levels->sample = level;
    }
    _levels = std::move(levels);
    _settings = default_settings(native, sampleLevel());
}

ChannelPyramid::ChannelPyramid(std::shared_ptr<const Levels> levels, ChannelSettings settings)
    : ImagePyramid(levels->image->size())
    , _levels(std::move(levels))
    , _settings(std::move(settings))
{
}

std::shared_ptr<const ChannelPyramid> ChannelPyramid::withSettings(ChannelSettings settings) const
{
    if (settings.size() != image().channels())
        throw std::invalid_argument("one display setting per channel is needed");
    return std::shared_ptr<const ChannelPyramid>(new ChannelPyramid(_levels, std::move(settings)));
}

const cv::Mat& ChannelPyramid::levelPixels(int level) const
{
    return level == 0 ? image().pixels : _levels->reduced.at(size_t(level - 1));
}

const cv::Mat& ChannelPyramid::sampleLevel() const
{
    return levelPixels(_levels->sample);
}

bool ChannelPyramid::sampleUnsigned32() const
{
    return _levels->sample == 0 && image().unsigned32;
}

QImage ChannelPyramid::tile(const TileIndex& tile) const
{
    const QRect pixels = tilePixels(tile);
    const cv::Mat part = levelPixels(tile.level)(cv::Rect(pixels.x(), pixels.y(), pixels.width(), pixels.height()));
    return composed_channels(part, tile.level == 0 && image().unsigned32, _settings);
}

QImage ChannelPyramid::composite() const
{
    return composed_channels(image().pixels, image().unsigned32, _settings);
}

} // namespace markora
