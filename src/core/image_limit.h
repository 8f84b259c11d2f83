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
/// The largest image the window shows from disk: 2^32 pixels (a 65536-pixel square).
constexpr std::int64_t MAX_DISK_VIEW_PIXELS = std::int64_t(1) << 32;

/// True when the window shows an image of `size` from a pyramid on disk.
bool shown_from_disk(const QSize& size);
/// Throws ImageTooLarge when `size` is too big even to be shown from disk.
void check_disk_view_pixels(const QSize& size);

} // namespace markora
