#pragma once
// The pyramid of an image with its own pixels (native_image.h): each level keeps the samples,
// and a tile is composed for the screen when it is asked for, under the pyramid's channel
// settings. A change of settings makes a new pyramid that shares the levels, so only the tiles
// in view are composed again.
#include "core/channel_display.h"
#include "core/image_pyramid.h"
#include "core/native_image.h"

#include <memory>
#include <vector>

namespace markora {

class ChannelPyramid final : public ImagePyramid
{
public:
    /// Builds the reduced levels of `image` (area averaging) and shows it under its default
    /// settings. Throws std::runtime_error when memory runs out.
    explicit ChannelPyramid(std::shared_ptr<const NativeImage> image);
    /// The same levels under other settings (one per channel).
    std::shared_ptr<const ChannelPyramid> withSettings(ChannelSettings settings) const;

    const NativeImage& image() const { return *_levels->image; }
    const ChannelSettings& settings() const { return _settings; }
    /// The smallest level of at least 1 megapixel (the full image when it is smaller): what
    /// Auto and the histograms read.
    const cv::Mat& sampleLevel() const;
    /// Whether the samples of sampleLevel() are unsigned 32-bit integers in CV_32S.
    bool sampleUnsigned32() const;

    QImage tile(const TileIndex& tile) const override;
    /// The whole image composed at full size.
    QImage composite() const;
    QImage fullImage() const override { return composite(); }

private:
    struct Levels
    {
        std::shared_ptr<const NativeImage> image;
        std::vector<cv::Mat> reduced; ///< levels 1 and on; 32-bit integers and 8-bit signed as floats
        int sample = 0;
    };
    ChannelPyramid(std::shared_ptr<const Levels> levels, ChannelSettings settings);
    const cv::Mat& levelPixels(int level) const;

    std::shared_ptr<const Levels> _levels;
    ChannelSettings _settings;
};

} // namespace markora
