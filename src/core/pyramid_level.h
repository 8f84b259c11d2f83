#pragma once
// One level of a pyramid on disk, read a rectangle at a time from any thread. Two kinds serve:
// a page of a file (a pyramidal TIFF's reduced copies, or a tiled image that is its own full-size
// level), opened the first time it is read, so that a first view opens only the page it shows;
// and a folder of tiles, one file each, as libvips' Deep Zoom writer leaves them, which is how
// the cache keeps the levels it builds.
#include <QRect>
#include <QString>

#include <opencv2/core.hpp>

#include <mutex>

typedef struct _VipsImage VipsImage;

namespace markora::detail {

class PyramidLevel
{
public:
    virtual ~PyramidLevel() = default;
    QSize size() const { return _size; }
    /// The pixels of `rect` (inside size()) at the image's own type and channels. Throws
    /// std::runtime_error with the reason when they cannot be read.
    virtual cv::Mat read(const QRect& rect) const = 0;
    /// True when the last channel is opacity (libvips' rule); reads the level's header if needed.
    virtual bool alpha() const = 0;
    /// The OpenCV type of the pixels read(); reads the level's header if needed.
    virtual int type() const = 0;

protected:
    explicit PyramidLevel(QSize size)
        : _size(size)
    {
    }

private:
    QSize _size;
};

/// A page of a file (`page` -1 for a file of one image), of a size known beforehand.
class FilePageLevel final : public PyramidLevel
{
public:
    FilePageLevel(const QString& path, int page, QSize size);
    ~FilePageLevel() override;
    cv::Mat read(const QRect& rect) const override;
    bool alpha() const override;
    int type() const override;

private:
    VipsImage* opened() const;

    QString _path;
    int _page;
    mutable std::mutex _mutex;
    mutable VipsImage* _image = nullptr; ///< guarded by _mutex until set, then read only
};

/// The tiles of one level in `folder`, named COLUMN_ROW.SUFFIX, each `tileSide` square but at the
/// level's right and bottom edges.
class TileFolderLevel final : public PyramidLevel
{
public:
    TileFolderLevel(const QString& folder, const QString& suffix, int tileSide, QSize size);
    cv::Mat read(const QRect& rect) const override;
    bool alpha() const override;
    int type() const override;

private:
    /// The tile file's image, its header read.
    VipsImage* openTile(int column, int row) const;
    cv::Mat readTile(int column, int row) const;

    QString _folder;
    QString _suffix;
    int _tileSide;
};

} // namespace markora::detail
