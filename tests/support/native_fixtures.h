#pragma once
// Images of more than 8 bits written for the tests by libvips and libtiff, from matrices the
// tests keep to compare what the program reads against what was written.
#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <cstring>
#include <stdexcept>
#include <vector>

// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <tiffio.h>

namespace markora::test {

inline VipsBandFormat vipsFormat(int depth)
{
    switch (depth) {
    case CV_8U:
        return VIPS_FORMAT_UCHAR;
    case CV_16U:
        return VIPS_FORMAT_USHORT;
    case CV_16S:
        return VIPS_FORMAT_SHORT;
    case CV_32S:
        return VIPS_FORMAT_INT;
    case CV_32F:
        return VIPS_FORMAT_FLOAT;
    default:
        throw std::invalid_argument("no fixture of that depth");
    }
}

/// `pixels` (continuous) as a libvips image; unref it.
inline VipsImage* vipsImageOf(const cv::Mat& pixels)
{
    VIPS_INIT("markora-tests");
    const cv::Mat packed = pixels.isContinuous() ? pixels : pixels.clone();
    return vips_image_new_from_memory_copy(packed.data, packed.total() * packed.elemSize(), packed.cols, packed.rows,
        packed.channels(), vipsFormat(packed.depth()));
}

/// Writes `pixels` as a TIFF (interleaved) or PNG, by the name's extension.
inline void writeWithVips(const cv::Mat& pixels, const QString& path)
{
    VipsImage* image = vipsImageOf(pixels);
    const QByteArray name = path.toUtf8();
    const int bits = pixels.depth() == CV_16U ? 16 : 8;
    const int failed = path.endsWith(".png") ? vips_pngsave(image, name.constData(), "bitdepth", bits, nullptr)
                                             : vips_tiffsave(image, name.constData(), nullptr);
    g_object_unref(image);
    if (failed)
        throw std::runtime_error(vips_error_buffer());
}

/// Writes the pages (all of one size and type) as one multi-page TIFF.
inline void writePages(const std::vector<cv::Mat>& pages, const QString& path)
{
    cv::Mat tall;
    cv::vconcat(pages, tall);
    VipsImage* image = vipsImageOf(tall);
    vips_image_set_int(image, "page-height", pages.front().rows);
    const int failed = vips_tiffsave(image, path.toUtf8().constData(), nullptr);
    g_object_unref(image);
    if (failed)
        throw std::runtime_error(vips_error_buffer());
}

/// Writes 16-bit `pixels` as a TIFF with each channel in a plane of its own, in strips of
/// several rows (which libvips 8.14 reads wrongly).
inline void writePlanarTiff(const cv::Mat& pixels, const QString& path)
{
    TIFF* tiff = TIFFOpen(path.toUtf8().constData(), "w");
    if (!tiff)
        throw std::runtime_error("cannot write the planar TIFF");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.cols));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(pixels.rows));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(pixels.channels()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_SEPARATE));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(5));
    const std::vector<uint16_t> extra(size_t(pixels.channels() - 1), uint16_t(EXTRASAMPLE_UNSPECIFIED));
    if (!extra.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    std::vector<cv::Mat> planes;
    cv::split(pixels, planes);
    for (int plane = 0; plane < int(planes.size()); ++plane)
        for (int row = 0; row < pixels.rows; ++row)
            TIFFWriteScanline(tiff, planes[size_t(plane)].ptr(row), uint32_t(row), uint16_t(plane));
    TIFFClose(tiff);
}

/// True when both matrices have the same size, type and every sample bit for bit.
inline bool sameSamples(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), size_t(a.cols) * a.elemSize()) != 0)
            return false;
    return true;
}

/// A 12-bit ramp stored in 16 bits: every value 0-4095 along the rows.
inline cv::Mat twelveBitRamp(int width, int height, int channels = 1)
{
    cv::Mat ramp(height, width, CV_16UC(channels));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < channels; ++k)
                ramp.ptr<ushort>(r)[c * channels + k] = ushort((r * width + c + k * 1000) % 4096);
    return ramp;
}

} // namespace markora::test
