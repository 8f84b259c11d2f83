#include "dataset/label_images_export.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/label_file.h"
#include "dataset/label_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <map>
#include <stdexcept>

namespace markora {

namespace {

// Qt's PNG writer maps quality 80 to zlib level 1.
constexpr int PNG_FAST_QUALITY = 80;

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

/// The image as PNG: PNG data as it is, anything else encoded with fast compression (photos
/// hardly shrink further, and the default level makes large images slow to export).
static QByteArray png_data(const QByteArray& img_data, const QImage& image)
{
    if (img_data.startsWith("\x89PNG\r\n\x1a\n"))
        return img_data;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(PNG_FAST_QUALITY);
    if (!writer.write(image))
        throw std::runtime_error("Cannot encode the image as PNG: " + text(writer.errorString()));
    return bytes;
}

static double max_value(const cv::Mat& lbl)
{
    double max = 0;
    cv::minMaxIdx(lbl, nullptr, &max);
    return max;
}

// Instance numbers beyond a palette's 254 colours go to a 16-bit grey PNG instead.
constexpr double MAX_PALETTE_VALUE = 254;
constexpr double MAX_GREY16_VALUE = 65535;

/// The instance label image as a 16-bit grey PNG, for images with more instances than a palette holds.
static void save_grey16(const QString& path, const cv::Mat& ins)
{
    QImage image(ins.cols, ins.rows, QImage::Format_Grayscale16);
    if (image.isNull())
        throw std::runtime_error("Cannot make the image for " + text(path));
    for (int row = 0; row < ins.rows; ++row) {
        const int* from = ins.ptr<int>(row);
        auto* to = reinterpret_cast<quint16*>(image.scanLine(row));
        for (int col = 0; col < ins.cols; ++col)
            to[col] = static_cast<quint16>(from[col]);
    }
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG"))
        why = file.errorString();
    else if (commit_atomically(file, why))
        return;
    throw std::runtime_error("Cannot write " + path_text(path) + ": " + text(why));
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

LabelNameToValue export_label_images(const QString& file, const QDir& out, const LabelNameToValue& labels,
                                     const std::string& labels_source)
{
    const QString dir = output_folder(out, file);
    // The containment check resolves the output folder, so it has to exist first.
    if (!QDir().mkpath(out.absolutePath()))
        throw std::runtime_error("cannot create the folder " + path_text(out.absolutePath()));
    require_inside(out, dir);
    const LabelFile label_file(file);
    if (!label_file.imageData)
        throw std::runtime_error("the label file holds no image");
    const QImage image = img_data_to_pil(*label_file.imageData);

    LabelNameToValue file_labels = labels;
    for (const ShapeRecord& shape : label_file.shapes) {
        if (file_labels.count(shape.label))
            continue;
        if (!labels_source.empty())
            throw std::runtime_error("the label \"" + text(shape.label) + "\" is not listed in " + labels_source);
        file_labels.emplace(shape.label, static_cast<int>(file_labels.size()));
    }
    const auto [cls, ins] = shapes_to_label({image.height(), image.width()}, label_file.shapes, file_labels);
    // Everything that can refuse the file is decided before its first output is written.
    if (max_value(cls) > MAX_PALETTE_VALUE)
        throw std::runtime_error("a class value above 254 does not fit an 8-bit palette PNG");
    const double instances = max_value(ins);
    if (instances > MAX_GREY16_VALUE)
        throw std::runtime_error("more than 65535 instances do not fit a 16-bit PNG");

    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create the folder " + path_text(dir));
    const QDir target(dir);
    const QString image_png = target.filePath(QStringLiteral("image.png"));
    const QString class_png = target.filePath(QStringLiteral("class.png"));
    const QString instance_png = target.filePath(QStringLiteral("instance.png"));
    const QString labels_txt = target.filePath(QStringLiteral("labels.txt"));
    for (const QString& output : {dir, image_png, class_png, instance_png, labels_txt})
        require_inside(out, output);
    write_atomically(image_png, png_data(*label_file.imageData, image));
    lblsave(class_png, cls);
    if (instances <= MAX_PALETTE_VALUE)
        lblsave(instance_png, ins);
    else
        save_grey16(instance_png, ins);
    write_atomically(labels_txt, labels_text(file_labels));
    return file_labels;
}

} // namespace markora
