#pragma once
// An image's own pixels as its file stores them: 8, 16 or 32-bit integers or 32-bit floats, one
// to eight channels, one page of a multi-page file. Microscopy, medical and remote-sensing
// images carry their detail in those bits; the screen shows an 8-bit composite of them
// (channel_display.h), the pixel values and the exchanges read these.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>

namespace markora {

/// NumPy's name for samples of an OpenCV depth; OpenCV has no unsigned 32-bit depth, so such
/// samples are held as CV_32S and named by `unsigned32`.
const char* depth_dtype_name(int depth, bool unsigned32 = false);

struct NativeImage
{
    /// H x W with C interleaved channels (CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F).
    cv::Mat pixels;
    /// CV_32S holds the bits of unsigned 32-bit samples (OpenCV has no unsigned 32-bit type).
    bool unsigned32 = false;
    /// The last channel is opacity (a PNG or TIFF with alpha).
    bool alpha = false;
    int page = 0; ///< from 0
    int pages = 1; ///< pages of the same size and type in the file

    QSize size() const { return {pixels.cols, pixels.rows}; }
    int channels() const { return pixels.channels(); }
    /// NumPy's name of the sample type: "uint8", "uint16", "float32"…
    const char* dtype() const;
    /// Whether a PNG holds these pixels bit for bit: 8 or 16-bit unsigned, 1 to 4 channels.
    bool fits_png() const;
    /// One sample as a double (unsigned 32-bit read as such).
    double sample(int row, int column, int channel) const;
    /// The pixels as a 16-bit or 8-bit image for a PNG (fits_png() only): grey, grey with
    /// alpha as RGBA, RGB or RGBA.
    QImage png_image() const;
};

/// Whether the window and the dataset layer read this image through decode_native_image: a
/// TIFF whose samples are not 8-bit, or not 1, 3 or 4 channels, or that has several pages;
/// a PNG of 16 bits. Reads the header only; false for what cannot be read (the ordinary
/// decoder reports why).
bool wants_native_decode(const QString& path);

/// Page `page` (from 0) of the file in its own sample type and channels, through libvips;
/// planar TIFFs come out interleaved. Throws ImageTooLarge above the pixel limit before
/// decoding, std::runtime_error with the reason for anything unreadable or a page out of range.
NativeImage decode_native_image(const QString& path, int page = 0);

/// The number of pages of the same size and sample type as the first (a pyramidal TIFF's
/// reduced levels are no pages); 1 for a file libvips cannot read.
int native_page_count(const QString& path);

/// Whether encoded image data is read through decode_native_data: a TIFF as wants_native_decode
/// says for files. Reads the header only.
bool wants_native_data(const QByteArray& data);
/// Page `page` of encoded image data (a TIFF, a PNG…) in its own sample type and channels;
/// throws as decode_native_image does.
NativeImage decode_native_data(const QByteArray& data, int page = 0);
/// What a label file may embed of encoded image data: the data itself, unless it is data
/// decode_native_data reads, which is embedded as the PNG of its samples when a PNG holds them
/// and not at all (nullopt) otherwise.
std::optional<QByteArray> embeddable_image_data(const QByteArray& data);

/// The pixels as a TIFF of one page, samples and channels as they are (deflate-compressed);
/// throws std::runtime_error when libvips cannot write them.
QByteArray encode_tiff(const NativeImage& native);

/// The native pixels of a decoded 16-bit QImage (Grayscale16, RGBX64, RGBA64); nullopt for
/// any 8-bit format.
std::optional<NativeImage> native_of_deep_image(const QImage& image);

} // namespace markora
