/*
 * Turns masks into 1-bit grey PNG data in memory and back through libpng. The public functions set
 * up buffers and a job record, then call writePng or readPng, which return false on failure and
 * leave the message in the job. Only then is a MaskPngError thrown, outside the functions that
 * libpng's jumps land in. Pixels travel in bands of rows, so one band at a time is unpacked.
 * Decoding a mask goes through the header twice, first for the size and then for the pixels.
 */
#include "core/mask_png.h"

#include "core/image_limit.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace markora {

namespace {

constexpr png_uint_32 MAX_SIDE = 1u << 20;
// 16 MiB.
constexpr std::size_t BAND_BYTES = std::size_t(1) << 24;

// libpng reports errors by longjmp; these functions keep only trivially destructible locals
// between setjmp and the calls that may jump, and hand C++ objects in through pointers made
// before.

struct Sink
{
    QByteArray* out;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->out->append(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

// The bytes go straight to memory, so there is nothing to flush. With a null in its place libpng
// would install its own stdio flush, which takes the io pointer for a FILE.
void noFlush(png_structp)
{
}

// `at` never passes `size`, so the remainder computed in readBytes cannot wrap.
struct Source
{
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // png_error does not return, so a short source never reaches the copy.
    if (source->size - source->at < length)
        png_error(png, "the PNG data ends early");
    std::memcpy(data, source->data + source->at, length);
    source->at += length;
}

struct ErrorText
{
    char text[200];
};

void recordError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    // A long message is cut to 199 characters and its terminator. It is copied before the jump so
    // that the caller can still read it once libpng's structures are gone.
    std::snprintf(error->text, sizeof error->text, "%s", message);
    // libpng requires its error handler not to return.
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp)
{
}

/// Packs a row of 0/1 bytes into PNG's 1-bit form, most significant bit first.
void packRow(const std::uint8_t* bytes, int width, std::uint8_t* packed)
{
    const int whole = width / 8;
    for (int i = 0; i < whole; ++i) {
        const std::uint8_t* b = bytes + i * 8;
        packed[i] = std::uint8_t((b[0] != 0) << 7 | (b[1] != 0) << 6 | (b[2] != 0) << 5 | (b[3] != 0) << 4
            | (b[4] != 0) << 3 | (b[5] != 0) << 2 | (b[6] != 0) << 1 | (b[7] != 0));
    }
    // The leftover pixels fill the last byte from the top bit down: at width 10 the ninth and
    // tenth go to bits 7 and 6, and the other six bits stay 0.
    if (width % 8) {
        std::uint8_t last = 0;
        for (int k = 0; k < width % 8; ++k)
            last |= std::uint8_t((bytes[whole * 8 + k] != 0) << (7 - k));
        packed[whole] = last;
    }
}

// mask_to_png fills this by position, so the order of the fields matters.
struct WriteJob
{
    const PixelMask* mask;
    Sink sink;
    ErrorText error;
    std::vector<std::uint8_t>* packed;
    cv::Mat* band; ///< the rows being written, owned by the caller so that a jump leaks nothing
};

bool writePng(WriteJob* job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job->error, recordError, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called; a later libpng error comes back here with 1 and takes the
    // same clean-up as a missing info struct. png and info are not changed between setjmp and such
    // an error, so their values still hold after the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &job->sink, appendBytes, noFlush);
    const QRect box = job->mask->box();
    png_set_IHDR(png, info, png_uint_32(box.width()), png_uint_32(box.height()), 1, PNG_COLOR_TYPE_GRAY,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // QRect's bottom() is the last row itself, hence <= here and + 1 in the band height. With
    // tiles of 256, rows 10 to 309 make bands of 256 and 44 rows.
    for (int top = box.top(); top <= box.bottom(); top += PixelMask::TILE) {
        *job->band
            = job->mask->toMat(QRect(box.left(), top, box.width(), std::min(PixelMask::TILE, box.bottom() + 1 - top)));
        for (int r = 0; r < job->band->rows; ++r) {
            packRow(job->band->ptr<std::uint8_t>(r), box.width(), job->packed->data());
            png_write_row(png, job->packed->data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// State shared by readPng and its caller, who finds width and height here afterwards. band, target
// and buffer may stay null only when headerOnly is set.
struct ReadJob
{
    Source source {};
    ErrorText error {};
    bool headerOnly = false;
    png_uint_32 width = 0, height = 0;
    /// Called with each band of rows (CV_8UC1, non-zero inside) and its first row.
    void (*band)(ReadJob*, const cv::Mat&, int) = nullptr;
    void* target = nullptr;
    std::vector<std::uint8_t>* buffer = nullptr;
};

bool readPng(ReadJob* job)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->error, recordError, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &job->source, readBytes);
    // Lifts libpng's default limit of a million pixels a side, which is below MAX_SIDE, so that
    // the size check further down decides.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &job->width, &job->height, &depth, &colour, &interlace, nullptr, nullptr);
    // From here on png_error jumps back to the setjmp above, which frees the structures and
    // returns false.
    if (colour != PNG_COLOR_TYPE_GRAY || depth > 8)
        png_error(png, "a mask must be a grey PNG of 1 to 8 bits");
    // Each row is read once, in order from the top, which an interlaced file does not allow.
    if (interlace != PNG_INTERLACE_NONE)
        png_error(png, "a mask PNG must not be interlaced");
    // A small file can declare a huge image: no mask is larger than the largest image shown.
    if (job->width > MAX_SIDE || job->height > MAX_SIDE
        || std::uint64_t(job->width) * job->height > std::uint64_t(MAX_DISK_VIEW_PIXELS))
        png_error(png, "the mask PNG is larger than any image Markora shows");
    if (job->headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    // Has pixels of 1, 2 or 4 bits unpacked to one byte each, so that a row takes exactly `width`
    // bytes. Values are not scaled; anything but 0 counts as inside. This must be set before
    // png_read_update_info.
    png_set_packing(png);
    png_read_update_info(png, info);
    const int width = int(job->width), height = int(job->height);
    // Bands of whole tile rows, but never more than BAND_BYTES of buffer for a very wide mask.
    const int bandRows = std::max(1, std::min(PixelMask::TILE, int(BAND_BYTES / std::max(1, width))));
    // One allocation serves all bands, and the caller owns it, so an error jump skips no
    // destructor.
    job->buffer->assign(std::size_t(width) * bandRows, 0);
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        for (int r = 0; r < rows; ++r)
            png_read_row(png, job->buffer->data() + std::size_t(r) * width, nullptr);
        // The Mat only wraps the buffer, which the next band overwrites, so the callback must be
        // done with the pixels when it returns.
        job->band(job, cv::Mat(rows, width, CV_8UC1, job->buffer->data()), top);
    }
    // Reads on to the end chunk, so data cut off after the last row still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct BandTarget
{
    PixelMask* mask;
    QPoint topLeft;
};

// Row `top` of the PNG lands `top` rows below the mask's top-left corner.
void paintBand(ReadJob* job, const cv::Mat& band, int top)
{
    auto* target = static_cast<BandTarget*>(job->target);
    target->mask->paintMat(band, target->topLeft + QPoint(0, top), true);
}

// The job points into the bytes of `png`, which must stay alive and unchanged while the job is
// used.
ReadJob readJob(const QByteArray& png, bool headerOnly)
{
    ReadJob job;
    job.source = {reinterpret_cast<const unsigned char*>(png.constData()), std::size_t(png.size()), 0};
    job.error.text[0] = '\0';
    job.headerOnly = headerOnly;
    return job;
}

// The text is empty if libpng failed without reporting an error, as when a struct could not be
// created; a general message then takes its place.
[[noreturn]] void fail(const ErrorText& error)
{
    throw MaskPngError(error.text[0] ? std::string(error.text) : std::string("the mask is not a PNG image"));
}

// The length is tested first so that the comparison does not read past the end. Nothing is
// consumed: libpng starts at byte 0 and reads the signature itself.
void checkSignature(const QByteArray& png)
{
    if (png.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(png.constData()), 0, 8) != 0)
        throw MaskPngError("the mask is not a PNG image");
}

} // namespace

QByteArray mask_to_png(const PixelMask& mask)
{
    if (mask.isNull())
        throw MaskPngError("an empty box has no PNG");
    QByteArray out;
    out.reserve(64 + mask.box().width() / 8);
    // Rounded up to whole bytes: width 10 needs (10 + 7) / 8 = 2.
    std::vector<std::uint8_t> packed(std::size_t(mask.box().width() + 7) / 8);
    cv::Mat band;
    WriteJob job {&mask, {&out}, {}, &packed, &band};
    job.error.text[0] = '\0';
    if (!writePng(&job))
        fail(job.error);
    return out;
}

QSize mask_png_size(const QByteArray& png)
{
    checkSignature(png);
    ReadJob job = readJob(png, true);
    if (!readPng(&job))
        fail(job.error);
    return QSize(int(job.width), int(job.height));
}

PixelMask mask_from_png(const QByteArray& png, QPoint topLeft)
{
    checkSignature(png);
    // The mask needs its box before the first band arrives, so the size is read in a pass of its
    // own. That pass also applies the format and size checks before anything is allocated for the
    // pixels.
    const QSize size = mask_png_size(png);
    PixelMask mask(QRect(topLeft, size));
    BandTarget target {&mask, topLeft};
    std::vector<std::uint8_t> buffer;
    ReadJob job = readJob(png, false);
    job.band = paintBand;
    job.target = &target;
    job.buffer = &buffer;
    // On failure the throw discards the partly painted mask, so callers get a whole mask or an
    // exception.
    if (!readPng(&job))
        fail(job.error);
    return mask;
}

} // namespace markora
