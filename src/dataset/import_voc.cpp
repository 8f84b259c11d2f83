// A Pascal VOC folder turned back into label files, one per Annotations/*.xml.
#include "dataset/exchange.h"
#include "dataset/exchange_common.h"
#include "dataset/import_common.h"
#include "dataset/label_images_export.h"

#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>

namespace markora {

namespace {

using namespace detail;
using Reason = ExchangeReport::Reason;

/// An object's members that label files keep as further members of the shape, with the value
/// that means nothing (and is not kept).
const std::pair<const char*, const char*> KEPT_MEMBERS[]
    = {{"pose", "Unspecified"}, {"truncated", "0"}, {"difficult", "0"}, {"occluded", "0"}};

// One object as read, before any shape is made from it. Once read_object returns, an empty refusal
// guarantees that box is set, and add_shapes dereferences box on the strength of that.
struct VocObject
{
    QString name;
    std::optional<QRectF> box;
    std::vector<std::pair<QString, QRectF>> parts;
    Json members = Json::object();
    QString refusal; ///< why the object cannot be read, when it cannot
};

/// A `<bndbox>` as a rectangle in image coordinates (VOC counts pixels from 1 and includes the
/// last one); sets `refusal` and gives nothing for a box that is not four finite numbers.
std::optional<QRectF> read_box(QXmlStreamReader& xml, QString& refusal)
{
    // A bad value does not end the loop: the reader has to reach the closing bndbox tag, or the
    // caller would go on inside the box.
    std::map<QString, double> values;
    while (xml.readNextStartElement()) {
        const QString tag = xml.name().toString();
        const QString text = xml.readElementText().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok)
            refusal = QStringLiteral("the box value %1 is no number").arg(tag);
        else if (!std::isfinite(value))
            refusal = QStringLiteral("a box value that is not finite");
        values[tag] = value;
    }
    for (const char* key : {"xmin", "ymin", "xmax", "ymax"})
        if (!values.count(QLatin1String(key)) && refusal.isEmpty())
            refusal = QStringLiteral("a box without %1").arg(QLatin1String(key));
    // The refusal may also stem from an earlier box of the same object; then even a complete box
    // gives nothing.
    if (!refusal.isEmpty())
        return std::nullopt;
    // Both edges move by 1: xmin 11 and xmax 60 become 10 and 59.
    return QRectF(QPointF(values[QStringLiteral("xmin")] - 1, values[QStringLiteral("ymin")] - 1),
        QPointF(values[QStringLiteral("xmax")] - 1, values[QStringLiteral("ymax")] - 1));
}

// Reads one part of an object. Its box reports into the object's own refusal, so a bad part box
// refuses the whole object, while a part with no box at all is passed over.
void read_part(QXmlStreamReader& xml, VocObject& object)
{
    QString name;
    std::optional<QRectF> box;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("name"))
            name = xml.readElementText().trimmed();
        else if (xml.name() == QLatin1String("bndbox"))
            box = read_box(xml, object.refusal);
        else
            xml.skipCurrentElement();
    }
    if (box)
        object.parts.emplace_back(name, *box);
}

Json member_value(const QString& text)
{
    // Whole numbers become JSON integers, so "1" is stored as 1, while "Left" and "1.5" stay text.
    bool whole = false;
    const int value = text.toInt(&whole);
    return whole ? Json(value) : Json(text.toStdString());
}

// Each branch has to consume its element up to the end tag, by reading its text or children or by
// skipping it; otherwise the loop would take nested elements for members of the object.
VocObject read_object(QXmlStreamReader& xml)
{
    VocObject object;
    while (xml.readNextStartElement()) {
        const QString tag = xml.name().toString();
        if (tag == QLatin1String("name")) {
            object.name = xml.readElementText().trimmed();
        } else if (tag == QLatin1String("bndbox")) {
            object.box = read_box(xml, object.refusal);
        } else if (tag == QLatin1String("part")) {
            read_part(xml, object);
        } else {
            const auto kept = std::find_if(std::begin(KEPT_MEMBERS), std::end(KEPT_MEMBERS),
                [&](const auto& member) { return tag == QLatin1String(member.first); });
            if (kept == std::end(KEPT_MEMBERS)) {
                xml.skipCurrentElement();
                continue;
            }
            const QString text = xml.readElementText().trimmed();
            // Defaults are left out: truncated 0 adds nothing, truncated 1 adds the member with
            // the number 1.
            if (!text.isEmpty() && text != QLatin1String(kept->second))
                object.members[kept->first] = member_value(text);
        }
    }
    if (!object.box && object.refusal.isEmpty())
        object.refusal = QStringLiteral("an object without a box");
    return object;
}

struct VocFile
{
    QString filename;
    std::vector<VocObject> objects;
};

VocFile read_annotation(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    VocFile file;
    // The first call steps into the root element, whatever its name; the inner loop then visits
    // its direct children.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("filename"))
                file.filename = xml.readElementText().trimmed();
            else if (xml.name() == QLatin1String("object"))
                file.objects.push_back(read_object(xml));
            else
                xml.skipCurrentElement();
        }
    }
    // readNextStartElement returns false both at the end and on an error, so broken XML shows only
    // here.
    if (xml.hasError())
        throw std::runtime_error("bad XML: " + xml.errorString().toStdString());
    if (file.filename.isEmpty())
        throw std::runtime_error("no filename");
    require_inside_dataset(file.filename);
    return file;
}

/// The object's box, and each part as a box of its own labelled OBJECT-PART, in one group.
void add_shapes(
    const VocObject& object, int& groups, std::vector<ImportShape>& shapes, ExchangeReport& report, const QString& file)
{
    // Drops this object alone; the file's other objects still become shapes.
    if (!object.refusal.isEmpty()) {
        report.add(Reason::Dropped, QStringLiteral("object"), object.refusal, file);
        return;
    }
    // An object with parts takes the next number from the file's counter, one without takes none.
    // A person with a head and a hand gives person, person-head and person-hand, all in group 1 if
    // it is the first such object.
    const std::optional<int> group = object.parts.empty() ? std::nullopt : std::optional<int>(++groups);
    const auto box = [&](const QString& label, const QRectF& rect) {
        return ImportShape {label, {rect.topLeft(), rect.bottomRight()}, QStringLiteral("rectangle"), group};
    };
    shapes.push_back(box(object.name, *object.box));
    // Has to follow the push of the object's box directly, since after the loop below back() could
    // be a part; parts carry no members.
    shapes.back().members = object.members;
    for (auto it = object.members.begin(); it != object.members.end(); ++it)
        report.add(Reason::Kept, QStringLiteral("object"),
            QStringLiteral("%1 as a member of the shape").arg(QString::fromStdString(it.key())), file);
    for (const auto& [name, rect] : object.parts) {
        shapes.push_back(box(object.name + QLatin1Char('-') + name, rect));
        report.add(Reason::Converted, QStringLiteral("part"),
            QStringLiteral("a rectangle OBJECT-PART in the object's group"), file);
    }
}

} // namespace

// Handles each XML file on its own: read_annotation parses it whole, add_shapes fills the shapes,
// and one label file is written. A missing Annotations folder throws, but an error within one file
// is only reported and the next file follows.
ExchangeReport import_voc(const QString& given_root, const QString& given_out, const ImportOptions& options)
{
    const QDir base(absolute(given_root));
    const QDir annotations(base.filePath(QStringLiteral("Annotations")));
    if (!annotations.exists())
        throw std::runtime_error(path_text(base.path()) + " has no Annotations folder, so it is no VOC folder");
    const QDir out_dir = make_dir(absolute(given_out));
    ExchangeReport report(QStringLiteral("voc import"));
    const QStringList files = annotations.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QString& xml_name : files) {
        try {
            const VocFile voc = read_annotation(read_file(annotations.filePath(xml_name)));
            const QString image_file = base.filePath(QStringLiteral("JPEGImages/") + voc.filename);
            if (!QFileInfo(image_file).isFile())
                throw std::runtime_error("image not found: " + path_text(image_file));
            std::vector<ImportShape> shapes;
            // Starts again for each XML file, so group ids are unique only within one label file.
            int groups = 0;
            for (const VocObject& object : voc.objects)
                add_shapes(object, groups, shapes, report, xml_name);
            // The label file takes its name from the XML file, not from the filename element.
            const QString stem = QFileInfo(xml_name).completeBaseName();
            // Adds one entry per shape, parts included, when an object mask image exists for this
            // stem.
            if (QFileInfo(base.filePath(QStringLiteral("SegmentationObject/") + stem + QStringLiteral(".png")))
                    .isFile())
                for (std::size_t k = 0; k < shapes.size(); ++k)
                    report.add(Reason::BoxOnly, QStringLiteral("mask"),
                        QStringLiteral("object masks are read as boxes"), xml_name);
            write_label_file(out_dir, out_dir.filePath(stem + LabelFile::suffix), image_file, upright_size(image_file),
                shapes, options);
            report.written(static_cast<int>(shapes.size()));
        } catch (const std::exception& e) {
            report.failed(xml_name, QString::fromStdString(e.what()));
        }
    }
    return report;
}

} // namespace markora
