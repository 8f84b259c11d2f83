/*
 * Turns the samples of a decoded image, or the native tiles of another pyramid, into screen tiles
 * coloured by per-channel settings. Both public constructors gather the samples into a Levels
 * block, choose a sample level, derive default settings from it and build the composer's tables.
 * The block is then shared read-only, so withSettings makes a new pyramid at the cost of tables
 * alone. A tile request goes through tileSamples, which picks the memory level or the source, and
 * then through the composer.
 */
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
        // Doubles hold 32-bit integers exactly, so the lift comes before the rounding to float:
        // the bits 0xFFFFFFFF read as -1 and become 4294967295.
        cv::Mat negative = floats < 0;
        cv::add(floats, cv::Scalar::all(4294967296.0), floats, negative);
        floats.convertTo(floats, CV_32F);
        return floats;
    }
    pixels.convertTo(floats, CV_32F);
    return floats;
}

constexpr qint64 SAMPLE_PIXELS = qint64(1) << 20;

/// The smallest level of at least SAMPLE_PIXELS, or level 0.
int sampleLevelOf(const ImagePyramid& pyramid)
{
    int chosen = 0;
    // The last level that is large enough wins, which relies on sizes shrinking as the level
    // rises. With halving from 4096 x 4096, level 2 (1024 x 1024, exactly 2^20) is chosen and
    // level 3 is too small.
    for (int level = 0; level < pyramid.levelCount(); ++level) {
        const QSize size = pyramid.levelSize(level);
        if (qint64(size.width()) * size.height() >= SAMPLE_PIXELS)
            chosen = level;
    }
    return chosen;
}

/// A whole level put together from the source's native tiles.
cv::Mat levelOf(const ImagePyramid& source, int level)
{
    const QSize size = source.levelSize(level);
    cv::Mat whole(size.height(), size.width(), source.nativeType(), cv::Scalar::all(0));
    // The view is given in full-size coordinates whichever level is read.
    for (const TileIndex& tile : source.tilesInView(level, QRectF(QPointF(0, 0), QSizeF(source.size())))) {
        const QRect pixels = source.tilePixels(tile);
        const cv::Mat samples = source.nativeTileView(tile);
        // copyTo writes into `whole` only when type and size match; otherwise it would allocate a
        // separate buffer. Tiles that fail the test stay zero.
        if (samples.type() == whole.type() && samples.cols == pixels.width() && samples.rows == pixels.height())
            samples.copyTo(whole(cv::Rect(pixels.x(), pixels.y(), pixels.width(), pixels.height())));
    }
    return whole;
}

} // namespace

ChannelPyramid::ChannelPyramid(std::shared_ptr<const NativeImage> image)
    : ImagePyramid(image->size())
{
    auto levels = std::make_shared<Levels>();
    levels->image = std::move(image);
    const NativeImage& native = *levels->image;
    levels->type = native.pixels.type();
    try {
        cv::Mat above = native.pixels;
        // Only the input to the reduction is converted; level 0 keeps its native samples.
        if (levelCount() > 1 && !resizable(above.depth()))
            above = asFloat(above, native.unsigned32);
        for (int level = 1; level < levelCount(); ++level) {
            cv::Mat halved;
            cv::resize(
                above, halved, cv::Size(levelSize(level).width(), levelSize(level).height()), 0, 0, cv::INTER_AREA);
            // Level n is stored at index n - 1. The push shares the buffer with `halved`, so no
            // pixels are copied.
            levels->reduced.push_back(halved);
            above = halved;
        }
    } catch (const cv::Exception&) {
        throw std::runtime_error("not enough memory for the image pyramid");
    }
    const int sample = sampleLevelOf(*this);
    levels->sample = sample == 0 ? native.pixels : levels->reduced.at(size_t(sample - 1));
    // Reduced levels of unsigned 32-bit images are already lifted floats, so the flag holds for
    // level 0 alone.
    levels->sampleUnsigned32 = sample == 0 && native.unsigned32;
    _settings = default_settings(levels->sample, levels->sampleUnsigned32, native.alpha);
    _composer = ChannelComposer(levels->type, _settings);
    _levels = std::move(levels);
}

ChannelPyramid::ChannelPyramid(std::shared_ptr<const ImagePyramid> source)
    : ImagePyramid(source->size())
{
    auto levels = std::make_shared<Levels>();
    levels->type = source->nativeType();
    // The sample must be read before `source` is moved away on the next statement.
    levels->sample = levelOf(*source, sampleLevelOf(*source));
    levels->source = std::move(source);
    _settings = default_settings(levels->sample, false, false);
    _composer = ChannelComposer(levels->type, _settings);
    _levels = std::move(levels);
}

// The base reads `levels` before it is moved, and the composer reads _levels and _settings, so
// those two must stay declared ahead of _composer in the class.
ChannelPyramid::ChannelPyramid(
    std::shared_ptr<const Levels> levels, ChannelSettings settings, const ChannelComposer& previous)
    : ImagePyramid(levels->image ? levels->image->size() : levels->source->size())
    , _levels(std::move(levels))
    , _settings(std::move(settings))
    , _composer(_levels->type, _settings, previous)
{
}

std::shared_ptr<const ChannelPyramid> ChannelPyramid::withSettings(ChannelSettings settings) const
{
    if (settings.size() != channels())
        throw std::invalid_argument("one display setting per channel is needed");
    return std::shared_ptr<const ChannelPyramid>(new ChannelPyramid(_levels, std::move(settings), _composer));
}

ImagePyramid::Likeness ChannelPyramid::likeness(const ImagePyramid& other) const
{
    const auto* channels = dynamic_cast<const ChannelPyramid*>(&other);
    // Sharing the same Levels block proves that the samples are identical, so only the settings
    // are left to compare.
    if (!channels || channels->_levels != _levels)
        return ImagePyramid::likeness(other);
    return channels->_settings == _settings ? Likeness::Pixels : Likeness::Geometry;
}

cv::Mat ChannelPyramid::tileSamples(const TileIndex& tile) const
{
    if (_levels->source)
        return _levels->source->nativeTileView(tile);
    const QRect pixels = tilePixels(tile);
    const cv::Mat& level = tile.level == 0 ? _levels->image->pixels : _levels->reduced.at(size_t(tile.level - 1));
    return level(cv::Rect(pixels.x(), pixels.y(), pixels.width(), pixels.height()));
}

bool ChannelPyramid::tileUnsigned32(const TileIndex& tile) const
{
    return tile.level == 0 && _levels->image && _levels->image->unsigned32;
}

std::vector<double> ChannelPyramid::samplesAt(int x, int y) const
{
    NativeImage view;
    int row = y;
    int column = x;
    if (_levels->image) {
        view.pixels = _levels->image->pixels;
        view.unsigned32 = _levels->image->unsigned32;
    } else {
        // Integer division picks the level 0 tile, and the remainder is the place inside it: were
        // TILE_SIZE 256, x = 600 would give column 2, offset 88.
        const TileIndex tile {0, x / TILE_SIZE, y / TILE_SIZE};
        view.pixels = _levels->source->nativeTileView(tile);
        row = y - tile.row * TILE_SIZE;
        column = x - tile.column * TILE_SIZE;
    }
    std::vector<double> samples;
    // A position outside the samples, or a tile that came back empty, gives an empty vector.
    if (row < 0 || column < 0 || row >= view.pixels.rows || column >= view.pixels.cols)
        return samples;
    for (int c = 0; c < view.channels(); ++c)
        samples.push_back(view.sample(row, column, c));
    return samples;
}

QImage ChannelPyramid::tile(const TileIndex& tile) const
{
    const cv::Mat samples = tileSamples(tile);
    if (samples.empty() || samples.channels() != _settings.size()) {
        // A tile the source cannot read shows black, as the source shows it.
        QImage black(tilePixels(tile).size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    return _composer.composed(samples, tileUnsigned32(tile));
}

void ChannelPyramid::composeTilePart(const TileIndex& tile, const QRect& area, QImage& pixels) const
{
    const cv::Mat samples = tileSamples(tile);
    const QRect part = area.intersected(pixels.rect());
    if (part.isEmpty())
        return;
    if (samples.empty() || samples.channels() != _settings.size() || pixels.format() != QImage::Format_RGB32
        || samples.cols != pixels.width() || samples.rows != pixels.height()) {
        ImagePyramid::composeTilePart(tile, area, pixels);
        return;
    }
    // A window onto the part of the tile's own buffer: the composition writes there directly.
    QImage target(pixels.bits() + qsizetype(part.y()) * pixels.bytesPerLine() + qsizetype(part.x()) * 4, part.width(),
        part.height(), pixels.bytesPerLine(), QImage::Format_RGB32);
    // Samples and target cover the same rectangle. With 1024 bytes per line, a part at (10, 2)
    // starts at byte 2 * 1024 + 10 * 4 = 2088, and keeping the full stride makes each row land in
    // its place.
    _composer.compose(samples(cv::Rect(part.x(), part.y(), part.width(), part.height())), tileUnsigned32(tile), target);
}

cv::Mat ChannelPyramid::nativeTile(const TileIndex& tile) const
{
    // The clone gives the caller a buffer of its own, whereas nativeTileView may alias level
    // memory shared between pyramids and must not be written to.
    return tileSamples(tile).clone();
}

cv::Mat ChannelPyramid::nativeTileView(const TileIndex& tile) const
{
    return tileSamples(tile);
}

QImage ChannelPyramid::composite() const
{
    if (!_levels->image)
        return QImage();
    return _composer.composed(_levels->image->pixels, _levels->image->unsigned32);
}

} // namespace markora
