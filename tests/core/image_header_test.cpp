// Image sizes from headers: the size the decoded, upright pixels have, found without decoding.
#include "core/image.h"
#include "core/image_header.h"
#include "core/image_limit.h"
#include "core/label_file.h"

#include "support/image_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;
using namespace markora::test;

namespace {

const QString EXIF_FIXTURES = QStringLiteral(MARKORA_FIXTURES_DIR "/exif");

/// The size of the pixels the window shows for the file: decoded and turned upright.
QSize decodedUprightSize(const QString& path)
{
    // Files kept as JPEG are decoded from their own bytes, the others straight to pixels. Neither
    // result is checked before it is dereferenced, so the file must be one that decodes.
    if (LabelFile::keeps_jpeg(path))
        return img_data_to_pil(*LabelFile::load_image_file(path)).size();
    return LabelFile::load_image_pixels(path, nullptr)->size();
}

/// A JPEG whose segments before the frame header hold `bytes` of comments.
QByteArray withComments(QByteArray jpeg, int bytes)
{
    // The length field 0xFFF0 counts its own two bytes, so 0xFFF0 - 2 bytes of comment follow and
    // a segment takes 65522 bytes in all. Each goes in at offset 2, right after the start-of-image
    // marker. For 300 * 1024 bytes the loop adds five of them, 327610 bytes.
    const QByteArray segment = QByteArray("\xFF\xFE\xFF\xF0", 4) + QByteArray(0xFFF0 - 2, 'c');
    for (int added = 0; added < bytes; added += segment.size())
        jpeg.insert(2, segment);
    return jpeg;
}

} // namespace

// The full decode serves as the reference for both header functions. The noise is 37 by 21, with
// unequal sides, so a forgotten quarter turn shows up as swapped numbers.
TEST(ImageHeader, fileSizeIsTheSizeOfTheUprightDecodedPixels)
{
    QTemporaryDir dir;
    QStringList files;
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const char* ext : {"jpg", "png"})
            files << EXIF_FIXTURES + QStringLiteral("/orientation_%1.%2").arg(orientation).arg(ext);
    // EXIF defines orientations 1 to 8, so 9 is a value out of range.
    files << EXIF_FIXTURES + "/orientation_9.png" << EXIF_FIXTURES + "/no_exif.png";
    const QImage noise = noiseImage(37, 21);
    for (const char* format : {"tiff", "bmp", "webp"})
        files << writeFile(dir, QStringLiteral("noise.%1").arg(format), encoded(noise, format));
    files << writeFile(dir, "noise.gif", gifOf(37, 21));
    // Turned by EXIF; with the frame header beyond the first quarter megabyte of the file.
    const QByteArray jpeg = encoded(noise, "JPEG", 90);
    files << writeFile(dir, "turned.jpg", withOrientation(jpeg, 6));
    files << writeFile(dir, "late_frame.jpg", withComments(withOrientation(jpeg, 8), 300 * 1024));

    for (const QString& file : files) {
        const QSize expected = decodedUprightSize(file);
        // Without this check, two invalid sizes would compare equal and the file would seem to
        // pass.
        ASSERT_TRUE(expected.isValid()) << file.toStdString();
        EXPECT_EQ(image_file_size(file), expected) << file.toStdString();
        EXPECT_EQ(declared_image_file_size(file), expected) << file.toStdString();
    }
}

TEST(ImageHeader, onlyTheHeaderIsReadSoPixelsCutShortAreLeftToTheDecoder)
{
    QTemporaryDir dir;
    const QByteArray jpeg = withOrientation(encoded(noiseImage(64, 40), "JPEG", 90), 6);
    QByteArray png = encoded(noiseImage(64, 40), "PNG");
    // The JPEG is cut 40 bytes from its start-of-scan marker and the PNG 20 bytes from its first
    // IDAT. The headers that give size and orientation come before these points and stay whole.
    const QString cutJpeg = writeFile(dir, "cut.jpg", jpeg.left(jpeg.indexOf("\xFF\xDA") + 40));
    const QString cutPng = writeFile(dir, "cut.png", png.left(png.indexOf("IDAT") + 20));

    // Orientation 6 is a quarter turn, so the 64 by 40 JPEG is reported as 40 by 64. The PNG
    // carries no turn and keeps its sides.
    EXPECT_EQ(image_file_size(cutJpeg), QSize(40, 64));
    EXPECT_EQ(image_file_size(cutPng), QSize(64, 40));
    for (const QString& file : {cutJpeg, cutPng})
        EXPECT_FALSE(LabelFile::load_image_file(file)) << "decoding refuses " << file.toStdString();
    EXPECT_EQ(img_data_header_size(jpeg.left(jpeg.size() / 2)), QSize(64, 40)) << "as stored, not turned";
}

TEST(ImageHeader, filesWithoutAReadableHeaderOrAboveTheLimitAreRefused)
{
    QTemporaryDir dir;
    QByteArray damaged = encoded(noiseImage(8, 8), "PNG");
    // The width takes bytes 16 to 19, high byte first. Flipping 0x40 in byte 17 adds 4194304, so a
    // width of 8 would read as 4194312 if the checksum were ignored.
    damaged[17] = static_cast<char>(damaged[17] ^ 0x40); // a width bit, under the IHDR CRC
    const struct
    {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"empty.png", QByteArray()},
        {"text.jpg", "not an image at all"},
        {"damaged.png", damaged},
        {"signature_only.png", QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"marker_only.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4)},
    };
    for (const auto& file : refused) {
        const QString path = writeFile(dir, file.name, file.bytes);
        // For the same bad file one function throws, while the other returns an invalid size and
        // leaves the check to its caller.
        EXPECT_THROW(image_file_size(path), std::runtime_error) << file.name;
        EXPECT_FALSE(declared_image_file_size(path).isValid()) << file.name;
    }
    EXPECT_THROW(image_file_size(dir.filePath("absent.png")), std::runtime_error);
    EXPECT_THROW(image_file_size(dir.path()), std::runtime_error) << "a folder";

    // The limit stands for a size read from the header as for a decoded one.
    const QString bomb = writeFile(dir, "bomb.png", pngDeclaring(50000, 50000));
    EXPECT_THROW(image_file_size(bomb), ImageTooLarge);
    // The limit also holds for image data in memory. declared_image_file_size below does not apply
    // it and reports the size as written.
    EXPECT_THROW(img_data_header_size(jpegDeclaring(60000, 60000)), ImageTooLarge);
    EXPECT_EQ(declared_image_file_size(bomb), QSize(50000, 50000)) << "what a big-image view needs";
}
