/*
 * Encodes an 8-bit RGB or grey image as a PNG held in memory. deflate_png takes the rows one by
 * one through samplesOf and filterRow, collects the filtered bytes of the whole image, compresses
 * them in a single libdeflate call and wraps the result with appendChunk. Two row buffers change
 * places after each row, because a filter predicts from the unfiltered samples of the row above.
 */
#include "dataset/deflate_png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace markora {

namespace {

constexpr int COLOUR_GREY = 0;
constexpr int COLOUR_RGB = 2;
constexpr int FILTERS = 5; // None, Sub, Up, Average, Paeth

struct CompressorDeleter
{
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

void putBigEndian(unsigned char* to, std::uint32_t value)
{
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

/// Appends a chunk: length, type, data and the CRC of type and data.
void appendChunk(QByteArray& png, const char type[4], const unsigned char* data, std::size_t size)
{
    unsigned char length[4];
    putBigEndian(length, static_cast<std::uint32_t>(size));
    png.append(reinterpret_cast<const char*>(length), 4);
    // Kept as an offset and not as a pointer, since the appends that follow may move the buffer.
    const int start = png.size();
    png.append(type, 4);
    if (size)
        png.append(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto* typed = reinterpret_cast<const unsigned char*>(png.constData() + start);
    unsigned char crc[4];
    // The CRC covers the 4 type bytes and the data but not the length, as PNG requires, so it
    // starts at the type.
    putBigEndian(crc, libdeflate_crc32(0, typed, 4 + size));
    png.append(reinterpret_cast<const char*>(crc), 4);
}

/// One row of the image as PNG samples: R, G, B for colour, the byte for grey.
void samplesOf(const QImage& image, int y, int channels, unsigned char* to)
{
    const uchar* from = image.constScanLine(y);
    const int width = image.width();
    if (image.format() == QImage::Format_RGB32) {
        const auto* pixels = reinterpret_cast<const QRgb*>(from);
        for (int x = 0; x < width; ++x) {
            to[3 * x] = static_cast<unsigned char>(qRed(pixels[x]));
            to[3 * x + 1] = static_cast<unsigned char>(qGreen(pixels[x]));
            to[3 * x + 2] = static_cast<unsigned char>(qBlue(pixels[x]));
        }
    } else {
        // Copies only the sample bytes: QImage pads its scan lines to 4 bytes, so an RGB888 row 3
        // pixels wide has 9 bytes of samples in a line of 12.
        std::memcpy(to, from, static_cast<std::size_t>(width) * channels);
    }
}

int paeth(int left, int up, int upLeft)
{
    // With left 10, up 20 and upper left 15 the estimate is 15, so the upper left wins with
    // distance 0. Ties go to left, then up; a PNG reader breaks them in that order, so another
    // order would corrupt the pixels.
    const int p = left + up - upLeft;
    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
    return pa <= pb && pa <= pc ? left : (pb <= pc ? up : upLeft);
}

/// The five filtered forms of `row` (previous row `up`, zeros for the first) into `out`, each
/// `length` bytes; returns the filter whose bytes, taken as signed, sum to the least.
int filterRow(const unsigned char* row, const unsigned char* up, std::size_t length, int bpp,
    std::array<unsigned char*, FILTERS> out)
{
    std::array<std::uint64_t, FILTERS> cost {};
    for (std::size_t i = 0; i < length; ++i) {
        const int x = row[i], b = up[i];
        // The first pixel of a row has nothing to its left, so its left and upper left neighbours
        // count as 0.
        const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
        const int c = i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
        const unsigned char values[FILTERS] = {
            static_cast<unsigned char>(x),
            static_cast<unsigned char>(x - a),
            static_cast<unsigned char>(x - b),
            static_cast<unsigned char>(x - ((a + b) >> 1)),
            static_cast<unsigned char>(x - paeth(a, b, c)),
        };
        for (int f = 0; f < FILTERS; ++f) {
            out[f][i] = values[f];
            // A byte of 255 stands for a difference of -1 and so costs 1, not 255.
            cost[f] += static_cast<std::uint64_t>(std::abs(static_cast<signed char>(values[f])));
        }
    }
    // On equal costs the lowest filter number wins, as min_element returns the first minimum.
    return static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
}

} // namespace

std::optional<QByteArray> deflate_png(const QImage& image, int level)
{
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_RGB888 && format != QImage::Format_Grayscale8)
        return std::nullopt;
    if (image.isNull())
        return std::nullopt;
    const int channels = format == QImage::Format_Grayscale8 ? 1 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * channels;
    const std::size_t height = static_cast<std::size_t>(image.height());

    // Filtered rows, each after its filter byte: the zlib stream's uncompressed data.
    std::vector<unsigned char> filtered;
    std::vector<unsigned char> rows(2 * rowBytes), forms(FILTERS * rowBytes);
    try {
        filtered.resize((rowBytes + 1) * height);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("not enough memory to encode the PNG");
    }
    unsigned char* previous = rows.data();
    unsigned char* current = rows.data() + rowBytes;
    std::fill(previous, previous + rowBytes, 0);
    std::array<unsigned char*, FILTERS> out;
    for (int f = 0; f < FILTERS; ++f)
        out[f] = forms.data() + f * rowBytes;
    for (std::size_t y = 0; y < height; ++y) {
        samplesOf(image, static_cast<int>(y), channels, current);
        const int best = filterRow(current, previous, rowBytes, channels, out);
        // Each row takes one byte more than its samples: an RGB row of 100 pixels fills 301 bytes,
        // the first being the filter number.
        unsigned char* to = filtered.data() + y * (rowBytes + 1);
        to[0] = static_cast<unsigned char>(best);
        std::memcpy(to + 1, out[best], rowBytes);
        std::swap(previous, current);
    }

    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        throw std::invalid_argument("libdeflate has no level " + std::to_string(level));
    std::vector<unsigned char> compressed;
    try {
        compressed.resize(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("not enough memory to encode the PNG");
    }
    const std::size_t size = libdeflate_zlib_compress(
        compressor.get(), filtered.data(), filtered.size(), compressed.data(), compressed.size());
    // libdeflate returns 0 when the output does not fit. The upper limit keeps the int sizes used
    // for the QByteArray from overflowing.
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
        throw std::runtime_error("the PNG would be larger than 1 GiB");
    filtered = {};

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Beyond the compressed data come 57 bytes: 8 of signature, 12 of framing for each of 3 chunks
    // and 13 of header. The 64 cover them without a second allocation.
    png.reserve(static_cast<int>(size) + 64);
    // The last three bytes stay 0: the standard compression method, the standard filter method and
    // no interlacing.
    unsigned char header[13] = {};
    putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    putBigEndian(header + 4, static_cast<std::uint32_t>(image.height()));
    header[8] = 8; // bits per sample
    header[9] = static_cast<unsigned char>(channels == 1 ? COLOUR_GREY : COLOUR_RGB);
    appendChunk(png, "IHDR", header, sizeof header);
    appendChunk(png, "IDAT", compressed.data(), size);
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace markora
