#pragma once
// Encoded images made in the tests: JPEGs with an EXIF orientation, and "bombs" whose header
// declares far more pixels than their few bytes hold.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

namespace markora::test {

inline QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return data;
}

/// Colour noise: every pixel differs from its neighbours, so any lossy step shows.
inline QImage noiseImage(int width, int height, quint32 seed = 11)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, rng.generate() | 0xFF000000u);
    return image;
}

/// The JPEG with an EXIF APP1 segment right after its start marker whose one entry is the
/// Orientation tag (274) with `orientation`.
inline QByteArray withOrientation(QByteArray jpeg, int orientation)
{
    const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0,
        0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return jpeg;
}

/// A `width` x `height` GIF of grey noise. Qt writes no GIF: the pixels go out as 9-bit LZW
/// literal codes, with a clear code before the code table would need a tenth bit.
inline QByteArray gifOf(int width, int height)
{
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](int value) {
        gif.append(static_cast<char>(value & 0xFF));
        gif.append(static_cast<char>(value >> 8));
    };
    put16(width);
    put16(height);
    gif.append(static_cast<char>(0xF7)); // a global table of 256 colours
    gif.append(2, '\0');
    for (int i = 0; i < 256; ++i)
        gif.append(3, static_cast<char>(i));
    gif.append(',');
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    gif.append('\0');
    gif.append(static_cast<char>(8)); // LZW minimum code size

    QByteArray codes;
    std::uint32_t bits = 0;
    int count = 0;
    const auto putCode = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += 9;
        while (count >= 8) {
            codes.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    QRandomGenerator rng(5);
    for (int i = 0; i < width * height; ++i) {
        if (i % 250 == 0)
            putCode(256);
        putCode(static_cast<int>(rng.bounded(256u)));
    }
    putCode(257);
    if (count > 0)
        codes.append(static_cast<char>(bits & 0xFF));
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(static_cast<char>(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

inline std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void putBigEndian(QByteArray& bytes, int at, std::uint32_t value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * (length - 1 - i)));
}

/// A PNG of a few dozen bytes whose header declares `width` x `height` pixels.
inline QByteArray pngDeclaring(int width, int height)
{
    QByteArray png = encoded(noiseImage(4, 4), "PNG");
    // Signature (8), then the IHDR chunk: length (4), type (4), width (4), height (4), ..., CRC.
    putBigEndian(png, 16, static_cast<std::uint32_t>(width), 4);
    putBigEndian(png, 20, static_cast<std::uint32_t>(height), 4);
    putBigEndian(png, 29, crc32(png.mid(12, 17)), 4);
    return png;
}

/// A small JPEG whose frame header declares `width` x `height` pixels (at most 65535 each).
inline QByteArray jpegDeclaring(int width, int height)
{
    QByteArray jpeg = encoded(noiseImage(16, 16), "JPEG", 90);
    const int frame = jpeg.indexOf("\xFF\xC0");
    // Marker (2), length (2), precision (1), height (2), width (2).
    putBigEndian(jpeg, frame + 5, static_cast<std::uint32_t>(height), 2);
    putBigEndian(jpeg, frame + 7, static_cast<std::uint32_t>(width), 2);
    return jpeg;
}

/// Writes `bytes` into the file `name` of `dir` and gives its path.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace markora::test
