#pragma once
// The largest image, in pixels, that is decoded whole in memory. A small file can declare a
// huge size (a "decompression bomb"), so every decoder compares the declared size with this
// limit before it allocates anything. The one place the limit lives.
#include <QSize>

#include <cstdint>
#include <stdexcept>

namespace markora {

/// 2^30 pixels: 4 GiB as 32-bit pixels, far above any camera photo.
constexpr std::int64_t DEFAULT_MAX_IMAGE_PIXELS = std::int64_t(1) << 30;

/// An image whose declared size is above the limit; refused before decoding.
class ImageTooLarge : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The limit in force (configuration key `max_image_pixels`); safe to read from any thread.
std::int64_t max_image_pixels();
/// Sets the limit; values below 1 are refused with std::invalid_argument.
void set_max_image_pixels(std::int64_t pixels);

/// Throws ImageTooLarge when `size` holds more pixels than the limit.
void check_image_pixels(const QSize& size);

/// The window shows images above this many pixels (or above the limit, if lower) from a pyramid
/// on disk instead of decoding them whole: 2^27 pixels, 512 MiB as 32-bit pixels.
constexpr std::int64_t WHOLE_IMAGE_VIEW_PIXELS = std::int64_t(1) << 27;
/// 2^32 pixels (a 65536-pixel square): the largest mask image decoded.
constexpr std::int64_t MAX_DISK_VIEW_PIXELS = std::int64_t(1) << 32;
/// The largest image whose pyramid the window builds on disk: 2^36 pixels (a 262144-pixel square),
/// read in strips with bounded memory. A TIFF that holds its own reduced levels is read as it is,
/// whatever its size.
constexpr std::int64_t MAX_BUILT_PYRAMID_PIXELS = std::int64_t(1) << 36;

/// True when the window shows an image of `size` from a pyramid on disk.
bool shown_from_disk(const QSize& size);
/// Throws ImageTooLarge when `size` is too big for its pyramid to be built on disk.
void check_pyramid_build_pixels(const QSize& size);

} // namespace markora
