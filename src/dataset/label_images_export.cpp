#include "dataset/label_images_export.h"

#include "core/channel_display.h"
#include "core/colormap.h"
#include "core/file_io.h"
#include "core/image.h"
#include "core/image_pages.h"
#include "core/label_file.h"
#include "core/native_image.h"
#include "dataset/deflate_png.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>

namespace markora {

namespace {

std::string text(const QString& s)
{
    return s.toStdString();
}

} // namespace

/// A path as the bytes the system knows it by, so that messages name the very file.
std::string path_text(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

/// Class names of a labels file, one per line, the first the background (value 0).
LabelNameToValue read_labels(const QString& path)
{
    QFile file;
    QString why;
    if (!open_regular_file(file, path, why))
        throw std::runtime_error("Cannot read " + path_text(path) + ": " + text(why));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read " + path_text(path) + ": " + text(file.errorString()));
    LabelNameToValue labels;
    int line_number = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        ++line_number;
        QString name = QString::fromUtf8(line).trimmed();
        if (line_number == 1 && name.startsWith(QChar(0xFEFF)))
            name = name.mid(1).trimmed();
        if (name.isEmpty())
            continue;
        const int value = static_cast<int>(labels.size());
        if (!labels.emplace(name, value).second)
            throw std::runtime_error(path_text(path) + ":" + std::to_string(line_number) + ": the class \"" + text(name)
                + "\" is listed twice");
    }
    if (labels.empty())
        throw std::runtime_error(path_text(path) + " lists no class");
    return labels;
}

void write_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, bytes))
        why = file.errorString();
    else if (commit_atomically(file, why))
        return;
    throw std::runtime_error("Cannot write " + path_text(path) + ": " + text(why));
}

QByteArray labels_text(const LabelNameToValue& labels)
{
    std::map<int, QString> by_value;
    for (const auto& [name, value] : labels)
        by_value.emplace(value, name);
    QByteArray out;
    for (const auto& [value, name] : by_value)
        out += QByteArray::number(value) + ' ' + name.toUtf8() + '\n';
    return out;
}

namespace {

bool is_png(const QByteArray& data)
{
    return data.startsWith("\x89PNG\r\n\x1a\n");
}

/// Qt's PNG writer takes a quality of 0 to 100 and compresses at zlib level (100 − quality) · 9 / 91;
/// this is the quality that gives `level`.
int png_quality(int level)
{
    return 100 - (level * 91 + 8) / 9;
}

/// Encodes `image` as PNG at zlib level `level` straight into `path`, atomically.
void save_png(const QString& path, const QImage& image, int level)
{
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly)) {
        why = file.errorString();
    } else {
        QImageWriter writer(&file, "png");
        writer.setQuality(png_quality(level));
        if (!writer.write(image)) {
            why = writer.errorString();
            file.cancelWriting();
        } else if (commit_atomically(file, why)) {
            return;
        }
    }
    throw std::runtime_error("Cannot write " + path_text(path) + ": " + text(why));
}

/// The picture of a label file, decoded once: `image`, and `png` when the data is a PNG that
/// image.png can take as it is (empty when image.png has to be encoded).
struct SourceImage
{
    QImage image;
    QByteArray png;
};

/// A TIFF of more than 8-bit RGB: image.png holds its samples where a PNG can (16 bits, up to
/// four channels), and otherwise the composite the window shows on opening it.
SourceImage native_source_image(const NativeImage& native)
{
    SourceImage source;
    source.image = composed_channels(
        native.pixels, native.unsigned32, default_settings(native.pixels, native.unsigned32, native.alpha));
    if (native.fits_png())
        source.png = img_pil_to_data(native.png_image());
    return source;
}

SourceImage source_image(const QString& file, const LabelFile& label_file)
{
    if (label_file.imageData) {
        const QByteArray& data = *label_file.imageData;
        return {img_data_to_pil(data), is_png(data) ? data : QByteArray()};
    }
    // The label file names its image: read as LabelFile::load_image_file reads it (turned
    // upright by its EXIF orientation), without encoding it again only to decode it here.
    const QString path = QDir(QFileInfo(file).path()).filePath(label_file.imagePath.value_or(QString()));
    const auto failed = [&path](const QString& why) {
        return std::runtime_error("Failed opening image file: " + path_text(path) + ": " + text(why));
    };
    if (label_file.page) {
        if (const std::optional<QString> why = page_out_of_range(path, *label_file.page))
            throw failed(*why);
        try {
            return native_source_image(decode_native_image(path, *label_file.page - 1));
        } catch (const std::exception& e) {
            throw failed(QString::fromUtf8(e.what()));
        }
    }
    QFile image_file;
    QString why;
    if (!open_regular_file(image_file, path, why))
        throw failed(why);
    const QByteArray bytes = image_file.readAll();
    if (image_file.error() != QFileDevice::NoError)
        throw failed(image_file.errorString());
    QImage image;
    try {
        if (wants_native_data(bytes) && !is_png(bytes))
            return native_source_image(decode_native_data(bytes));
        image = img_data_to_pil(bytes);
    } catch (const std::exception& e) {
        throw failed(QString::fromUtf8(e.what()));
    }
    const std::optional<int> orientation = exif_orientation(bytes);
    const bool turned = orientation && *orientation >= 2 && *orientation <= 8;
    if (turned)
        image = apply_orientation(image, orientation);
    return {image, is_png(bytes) && !turned ? bytes : QByteArray()};
}

/// `image` as a `width` × `height` image of `format`, keeping its memory when it already is one.
void reuse_image(QImage& image, int width, int height, QImage::Format format, const QString& path)
{
    if (image.width() != width || image.height() != height || image.format() != format)
        image = QImage(width, height, format);
    if (image.isNull())
        throw std::runtime_error(
            "Cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " image for " + path_text(path));
}

/// Palette indices in the label colours, −1 stored as 255 as lblsave stores it: the label image
/// `values` (−1 to 254), or with `lut` given, the values lut[v] (−1 to 254) of its values.
void to_palette(const cv::Mat& values, QImage& image, const QString& path, const std::vector<int>* lut = nullptr)
{
    reuse_image(image, values.cols, values.rows, QImage::Format_Indexed8, path);
    if (image.colorCount() == 0)
        image.setColorTable(label_color_table());
    for (int row = 0; row < values.rows; ++row) {
        const int* from = values.ptr<int>(row);
        uchar* to = image.scanLine(row);
        if (lut) {
            const int* map = lut->data();
            for (int col = 0; col < values.cols; ++col)
                to[col] = static_cast<uchar>(map[from[col]]);
        } else {
            for (int col = 0; col < values.cols; ++col)
                to[col] = static_cast<uchar>(from[col]);
        }
    }
}

/// Instance numbers (0 to 65535) as 16-bit grey, for images with more instances than a palette holds.
void to_grey16(const cv::Mat& values, QImage& image, const QString& path)
{
    reuse_image(image, values.cols, values.rows, QImage::Format_Grayscale16, path);
    for (int row = 0; row < values.rows; ++row) {
        const int* from = values.ptr<int>(row);
        auto* to = reinterpret_cast<quint16*>(image.scanLine(row));
        for (int col = 0; col < values.cols; ++col)
            to[col] = static_cast<quint16>(from[col]);
    }
}

// Values a palette PNG holds: −1 (stored as 255) to 254; instance numbers beyond 254 go to a
// 16-bit grey PNG instead.
constexpr double MIN_PALETTE_VALUE = -1;
constexpr double MAX_PALETTE_VALUE = 254;
constexpr double MAX_GREY16_VALUE = 65535;

} // namespace

LabelImageBufferPool::Lease::Lease(LabelImageBufferPool& pool, std::unique_ptr<LabelImageBuffers> buffers)
    : _pool(pool)
    , _buffers(std::move(buffers))
{
}

LabelImageBufferPool::Lease::~Lease()
{
    const std::lock_guard<std::mutex> lock(_pool._mutex);
    _pool._free.push_back(std::move(_buffers));
}

LabelImageBufferPool::Lease LabelImageBufferPool::take()
{
    std::unique_ptr<LabelImageBuffers> buffers;
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        if (!_free.empty()) {
            buffers = std::move(_free.back());
            _free.pop_back();
        }
    }
    if (!buffers)
        buffers = std::make_unique<LabelImageBuffers>();
    return Lease(*this, std::move(buffers));
}

/// The folder the outputs of `file` go to: the file's name without its extension, inside `out`.
QString output_folder(const QDir& out, const QString& file)
{
    const QString stem = QFileInfo(file).completeBaseName();
    if (stem.isEmpty() || stem == QLatin1String(".") || stem == QLatin1String("..") || stem.contains(QLatin1Char('/'))
        || stem.contains(QLatin1Char('\\')))
        throw std::runtime_error("the file name gives no usable output folder name (\"" + path_text(stem) + "\")");
    return out.filePath(stem);
}

/// Throws unless `path`, with every symbolic link on its way followed (as the writers do),
/// stays inside the output folder `out`.
void require_inside(const QDir& out, const QString& path)
{
    QString root = out.canonicalPath();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QFileInfo info(path);
    QString resolved;
    if (info.exists()) {
        resolved = info.canonicalFilePath();
    } else if (!info.isSymLink()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!folder.isEmpty())
            resolved = QDir(folder).filePath(info.fileName());
    }
    if (resolved.isEmpty() || !resolved.startsWith(root))
        throw std::runtime_error("the output path " + path_text(path) + " leads outside the output folder");
}

struct LabelImageExport::Data
{
    QDir out;
    QString dir;
    int png_level = DEFAULT_PNG_LEVEL;
    LabelImageBuffers own;
    LabelImageBuffers* buffers = nullptr;
    SourceImage source;
    // The file's labels in order of first appearance; the class image holds their position + 1
    // (0 where no shape lies) until `classes` knows their values.
    std::vector<QString> local_labels;
    double instances = 0;
    std::exception_ptr read_failure; ///< the label file or its image could not be read
    std::exception_ptr draw_failure; ///< a shape could not be drawn
    LabelNameToValue labels; ///< the class map after this file
    std::vector<int> values; ///< class value of each position in the class image
    bool classified = false;
};

LabelImageExport::LabelImageExport(const QString& file, const QDir& out, const LabelImageOptions& options)
    : d(std::make_unique<Data>())
{
    if (options.png_level < MIN_PNG_LEVEL || options.png_level > MAX_PNG_LEVEL)
        throw std::invalid_argument("the PNG level must be 0 to 9, not " + std::to_string(options.png_level));
    d->out = out;
    d->png_level = options.png_level;
    d->buffers = options.buffers ? options.buffers : &d->own;
    d->dir = output_folder(out, file);
    // The containment check resolves the output folder, so it has to exist first.
    if (!QDir().mkpath(out.absolutePath()))
        throw std::runtime_error("cannot create the folder " + path_text(out.absolutePath()));
    require_inside(out, d->dir);

    LabelFile label_file;
    try {
        label_file.load(file, LabelFile::ImageFile::Leave);
        d->source = source_image(file, label_file);
        label_file.check_left_image_size(d->source.image.size());
    } catch (...) {
        d->read_failure = std::current_exception();
        return;
    }
    LabelNameToValue positions;
    for (const ShapeRecord& shape : label_file.shapes) {
        if (positions.emplace(shape.label, static_cast<int>(positions.size()) + 1).second)
            d->local_labels.push_back(shape.label);
    }
    try {
        const QImage& image = d->source.image;
        shapes_to_label(
            {image.height(), image.width()}, label_file.shapes, positions, d->buffers->cls, d->buffers->ins);
        cv::minMaxIdx(d->buffers->ins, nullptr, &d->instances);
    } catch (...) {
        d->draw_failure = std::current_exception();
    }
}

LabelImageExport::~LabelImageExport() = default;

const QString& LabelImageExport::folder() const
{
    return d->dir;
}

LabelNameToValue LabelImageExport::classes(const LabelNameToValue& labels, const std::string& labels_source)
{
    if (d->read_failure)
        std::rethrow_exception(d->read_failure);
    LabelNameToValue file_labels = labels;
    for (const QString& label : d->local_labels) {
        if (file_labels.count(label))
            continue;
        if (!labels_source.empty())
            throw std::runtime_error("the label \"" + text(label) + "\" is not listed in " + labels_source);
        file_labels.emplace(label, static_cast<int>(file_labels.size()));
    }
    if (d->draw_failure)
        std::rethrow_exception(d->draw_failure);

    // Everything that can refuse the file is decided before its first output is written. A
    // value a palette cannot hold refuses the file only where it shows in the class image.
    std::vector<int> values {0};
    bool out_of_range = false;
    for (const QString& label : d->local_labels) {
        const int value = file_labels.at(label);
        values.push_back(value);
        out_of_range = out_of_range || value < MIN_PALETTE_VALUE || value > MAX_PALETTE_VALUE;
    }
    if (out_of_range) {
        std::vector<char> shown(values.size(), 0);
        const cv::Mat& cls = d->buffers->cls;
        for (int row = 0; row < cls.rows; ++row) {
            const int* position = cls.ptr<int>(row);
            for (int col = 0; col < cls.cols; ++col)
                shown[static_cast<std::size_t>(position[col])] = 1;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (shown[i] && values[i] > MAX_PALETTE_VALUE)
                throw std::runtime_error("a class value above 254 does not fit an 8-bit palette PNG");
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (shown[i] && values[i] < MIN_PALETTE_VALUE)
                throw std::runtime_error("a class value below -1 does not fit an 8-bit palette PNG");
        }
    }
    if (d->instances > MAX_GREY16_VALUE)
        throw std::runtime_error("more than 65535 instances do not fit a 16-bit PNG");
    d->values = std::move(values);
    d->labels = file_labels;
    d->classified = true;
    return file_labels;
}

void LabelImageExport::write()
{
    if (!d->classified)
        throw std::logic_error("LabelImageExport::write needs the class values first");
    if (!QDir().mkpath(d->dir))
        throw std::runtime_error("cannot create the folder " + path_text(d->dir));
    const QDir target(d->dir);
    const QString image_png = target.filePath(QStringLiteral("image.png"));
    const QString class_png = target.filePath(QStringLiteral("class.png"));
    const QString instance_png = target.filePath(QStringLiteral("instance.png"));
    const QString labels_txt = target.filePath(QStringLiteral("labels.txt"));
    for (const QString& output : {d->dir, image_png, class_png, instance_png, labels_txt})
        require_inside(d->out, output);
    if (!d->source.png.isEmpty())
        write_atomically(image_png, d->source.png);
    else if (const std::optional<QByteArray> png = deflate_png(d->source.image, d->png_level))
        write_atomically(image_png, *png);
    else
        save_png(image_png, d->source.image, d->png_level);
    LabelImageBuffers& buffers = *d->buffers;
    to_palette(buffers.cls, buffers.class_png, class_png, &d->values);
    save_png(class_png, buffers.class_png, d->png_level);
    if (d->instances <= MAX_PALETTE_VALUE)
        to_palette(buffers.ins, buffers.instance_png, instance_png);
    else
        to_grey16(buffers.ins, buffers.instance_png, instance_png);
    save_png(instance_png, buffers.instance_png, d->png_level);
    write_atomically(labels_txt, labels_text(d->labels));
}

LabelNameToValue export_label_images(const QString& file, const QDir& out, const LabelNameToValue& labels,
    const std::string& labels_source, const LabelImageOptions& options)
{
    LabelImageExport job(file, out, options);
    LabelNameToValue file_labels = job.classes(labels, labels_source);
    job.write();
    return file_labels;
}

} // namespace markora
