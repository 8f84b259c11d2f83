/*
 * Tallies what an export or import dropped, converted or failed on, and turns the tally into text
 * and an exit code. Entries sit in a sorted map keyed by reason, shape type and detail, so lines()
 * and text() list them by reason in enum order, then by type and detail. Adding a shape, taking in
 * a finished line and merging a whole report end in the same entries. They compare a file just
 * with the last one in the entry's list, so a file's shapes must arrive in a row for it to be
 * named once.
 */
#include "dataset/exchange_report.h"

#include "dataset/label_images_export.h"

#include <stdexcept>

namespace markora {

namespace {

QString reason_text(ExchangeReport::Reason reason)
{
    switch (reason) {
    case ExchangeReport::Reason::Dropped:
        return QStringLiteral("dropped");
    case ExchangeReport::Reason::Converted:
        return QStringLiteral("converted");
    case ExchangeReport::Reason::BoxOnly:
        return QStringLiteral("box only");
    case ExchangeReport::Reason::Kept:
        return QStringLiteral("kept");
    }
    // Reached just for a value outside the enum. With no default label, a compiler can warn when a
    // new reason is left out of the switch.
    return {};
}

QString plural(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QString ExchangeReport::reason_name(Reason reason)
{
    return reason_text(reason);
}

std::vector<ExchangeReport::Line> ExchangeReport::lines() const
{
    std::vector<Line> lines;
    for (const auto& [key, entry] : _entries)
        lines.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), entry.shapes, entry.files});
    return lines;
}

void ExchangeReport::add(Reason reason, const QString& shape_type, const QString& detail, const QString& file)
{
    // The first use of a key creates an entry with 0 shapes. Ten shapes of one file under the same
    // key then raise the count to 10 but name the file once.
    Entry& entry = _entries[{reason, shape_type, detail}];
    ++entry.shapes;
    if (entry.files.isEmpty() || entry.files.back() != file)
        entry.files.append(file);
}

void ExchangeReport::add_line(const Line& line)
{
    Entry& entry = _entries[{line.reason, line.shape_type, line.detail}];
    entry.shapes += line.shapes;
    for (const QString& file : line.files)
        if (entry.files.isEmpty() || entry.files.back() != file)
            entry.files.append(file);
}

void ExchangeReport::failed(const QString& file, const QString& message)
{
    _failures.emplace_back(file, message);
}

// The title stays this report's own, and the result counts as cancelled when either report was.
void ExchangeReport::merge(const ExchangeReport& other)
{
    for (const auto& [key, entry] : other._entries) {
        Entry& mine = _entries[key];
        mine.shapes += entry.shapes;
        for (const QString& file : entry.files)
            if (mine.files.isEmpty() || mine.files.back() != file)
                mine.files.append(file);
    }
    _failures.insert(_failures.end(), other._failures.begin(), other._failures.end());
    _files += other._files;
    _shapes += other._shapes;
    _cancelled = _cancelled || other._cancelled;
}

bool ExchangeReport::any_dropped() const
{
    // The count is checked as well, since add_line() can create an entry with 0 shapes.
    for (const auto& [key, entry] : _entries)
        if (std::get<0>(key) == Reason::Dropped && entry.shapes > 0)
            return true;
    return false;
}

int ExchangeReport::count(Reason reason, const QString& shape_type) const
{
    int n = 0;
    for (const auto& [key, entry] : _entries)
        if (std::get<0>(key) == reason && std::get<1>(key) == shape_type)
            n += entry.shapes;
    return n;
}

QString ExchangeReport::text() const
{
    QString out = _title;
    if (!out.isEmpty())
        out += QStringLiteral(": ");
    // Chained arg() calls fill the lowest marker left, so their order must follow the numbers.
    out += QStringLiteral("%1 written, %2 failed, %3 written%4\n")
               .arg(plural(_files, "file", "files"))
               .arg(_failures.size())
               .arg(plural(_shapes, "shape", "shapes"))
               .arg(_cancelled ? QStringLiteral(" (cancelled)") : QString());
    if (_entries.empty())
        out += QStringLiteral("Every shape was carried over as it was.\n");
    for (const auto& [key, entry] : _entries) {
        const auto& [reason, type, detail] = key;
        // With 7 files the first 5 are named and an ellipsis follows, while the count still says
        // 7.
        QStringList first = entry.files.mid(0, FIRST_FILES);
        if (entry.files.size() > FIRST_FILES)
            first.append(QStringLiteral("…"));
        // One arg() call fills the six markers together, so a "%1" inside a detail or a file name
        // stays as it is.
        out += QStringLiteral("%1: %2: %3 in %4 (%5): %6\n")
                   .arg(reason_name(reason), type,
                       type == QLatin1String("image") ? plural(entry.shapes, "image", "images")
                                                      : plural(entry.shapes, "shape", "shapes"),
                       plural(entry.files.size(), "file", "files"), detail, first.join(QStringLiteral(", ")));
    }
    for (const auto& [file, message] : _failures)
        out += QStringLiteral("failed: %1: %2\n").arg(file, message);
    return out;
}

void ExchangeReport::save(const QString& path) const
{
    write_atomically(path, text().toUtf8());
}

// A cancelled run gives 1 even when no file failed, and 1 wins over the 3 for dropped shapes.
int exit_status(const ExchangeReport& report)
{
    if (report.any_failed() || report.cancelled())
        return 1;
    return report.any_dropped() ? 3 : 0;
}

} // namespace markora
