#pragma once
// What an export or import could not carry over as it was: counts per shape type and reason,
// with the first few files, so that nothing is lost without the user learning of it.
#include <QString>
#include <QStringList>

#include <map>
#include <tuple>
#include <vector>

namespace markora {

class ExchangeReport
{
public:
    enum class Reason
    {
        Dropped,
        Converted,
        BoxOnly,
        Kept
    };

    /// Files named per entry in the text; the count always covers all of them.
    static constexpr int FIRST_FILES = 5;

    /// One kind of shape that was not carried over as it was, for callers that show the report
    /// their own way.
    struct Line
    {
        Reason reason;
        QString shape_type;
        QString detail;
        int shapes;
        QStringList files; ///< every file, in order, once
    };
    explicit ExchangeReport(QString title = {})
        : _title(std::move(title))
    {
    }

    /// One shape of `file` could not be carried over as it was; `detail` says how and why.
    void add(Reason reason, const QString& shape_type, const QString& detail, const QString& file);
    void failed(const QString& file, const QString& message);
    void written(int shapes)
    {
        ++_files;
        _shapes += shapes;
    }
    /// A line of a report made elsewhere (by another process exporting a shard) added to this one.
    void add_line(const Line& line);
    void add_written(int files, int shapes)
    {
        _files += files;
        _shapes += shapes;
    }
    /// Entries and counts of `other` added to this report (other's files come after).
    void merge(const ExchangeReport& other);

    bool any_dropped() const;
    bool any_failed() const { return !_failures.empty(); }
    int files_written() const { return _files; }
    int shapes_written() const { return _shapes; }
    /// Shapes counted for (reason, shape type), over all details.
    int count(Reason reason, const QString& shape_type) const;
    const std::vector<std::pair<QString, QString>>& failures() const { return _failures; }
    bool cancelled() const { return _cancelled; }
    void set_cancelled() { _cancelled = true; }

    /// The entries in the order text() lists them.
    std::vector<Line> lines() const;
    const QString& title() const { return _title; }
    static QString reason_name(Reason reason);

    /// The report as lines of text, the title first.
    QString text() const;
    /// Writes text() atomically; throws std::runtime_error when it cannot.
    void save(const QString& path) const;

private:
    struct Entry
    {
        int shapes = 0;
        QStringList files; ///< every file, in order, once
    };
    QString _title;
    std::map<std::tuple<Reason, QString, QString>, Entry> _entries;
    std::vector<std::pair<QString, QString>> _failures;
    int _files = 0;
    int _shapes = 0;
    bool _cancelled = false;
};

/// Exit status of the command line for a report: 1 when a file failed, else 3 when a shape was
/// dropped, else 0.
int exit_status(const ExchangeReport& report);

} // namespace markora
