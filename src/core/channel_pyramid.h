#pragma once
// A pyramid shown through per-channel display settings (channel_display.h): a tile is
// composed for the screen from the image's own samples when it is asked for. The samples are
// levels held in memory for a decoded image (native_image.h), or the native tiles of another
// pyramid (an image shown from disk). A change of settings makes a new pyramid that shares the
// samples, so only the tiles in view are composed again.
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
    /// Shows the native tiles of `source` under default settings read from its smallest level
    /// of at least 1 megapixel.
    explicit ChannelPyramid(std::shared_ptr<const ImagePyramid> source);
    /// The same samples under other settings (one per channel).
    std::shared_ptr<const ChannelPyramid> withSettings(ChannelSettings settings) const;

    const ChannelSettings& settings() const { return _settings; }
    int channels() const { return CV_MAT_CN(nativeType()); }
    /// The decoded image; null for samples read from another pyramid.
    const NativeImage* image() const { return _levels->image.get(); }
    /// The smallest level of at least 1 megapixel (the full image when it is smaller): what
    /// Auto and the histograms read.
    const cv::Mat& sampleLevel() const { return _levels->sample; }
    /// Whether the samples of sampleLevel() are unsigned 32-bit integers in CV_32S.
    bool sampleUnsigned32() const { return _levels->sampleUnsigned32; }
    /// The samples of the full-size pixel (x, y), inside the image, as doubles.
    std::vector<double> samplesAt(int x, int y) const;

    QImage tile(const TileIndex& tile) const override;
    Likeness likeness(const ImagePyramid& other) const override;
    bool composesParts() const override { return true; }
    /// Composes the samples of `area` alone, straight into `pixels` (RGB32).
    void composeTilePart(const TileIndex& tile, const QRect& area, QImage& pixels) const override;
    /// The tile's own samples (32-bit integers of reduced levels as floats).
    cv::Mat nativeTile(const TileIndex& tile) const override;
    cv::Mat nativeTileView(const TileIndex& tile) const override;
    int nativeType() const override { return _levels->type; }
    /// Samples read from a pyramid on disk are as slow as its tiles; composing them is not.
    bool slowTiles() const override { return _levels->source && _levels->source->slowTiles(); }
    bool tileHeld(const TileIndex& tile) const override { return !_levels->source || _levels->source->tileHeld(tile); }
    /// The whole image composed at full size; a null image for samples read from another pyramid.
    QImage composite() const;
    QImage fullImage() const override { return composite(); }

private:
    struct Levels
    {
        std::shared_ptr<const NativeImage> image;
        std::shared_ptr<const ImagePyramid> source;
        std::vector<cv::Mat> reduced; ///< levels 1 and on; 32-bit integers and 8-bit signed as floats
        cv::Mat sample;
        bool sampleUnsigned32 = false;
        int type = CV_8UC1;
    };
    ChannelPyramid(std::shared_ptr<const Levels> levels, ChannelSettings settings, const ChannelComposer& previous);
    /// The samples of a tile: a view into memory, or a tile of the source.
    cv::Mat tileSamples(const TileIndex& tile) const;
    bool tileUnsigned32(const TileIndex& tile) const;

    std::shared_ptr<const Levels> _levels;
    ChannelSettings _settings;
    ChannelComposer _composer; ///< the tables of _settings, made once
};

} // namespace markora
