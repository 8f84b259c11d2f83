/*
 * Converts between an image file, the `file#N` names of its pages and the label file of a page.
 * split_page_path does the parsing, and page_file returns a path it refuses unchanged. Names that
 * may_have_pages rejects are neither split nor opened to count pages.
 */
#include "core/image_pages.h"

#include "core/native_image.h"

namespace markora {

namespace {

const QChar kPageMark = QLatin1Char('#');

} // namespace

bool may_have_pages(const QString& path)
{
    return path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

QString page_path(const QString& file, int page)
{
    return file + kPageMark + QString::number(page);
}

std::optional<ImagePage> split_page_path(const QString& path)
{
    const int mark = path.lastIndexOf(kPageMark);
    // Needs a name before the last '#' and one to nine digits after it; nine digits stay below
    // 10^9, so `page` cannot overflow an int.
    if (mark <= 0 || mark + 1 == path.size() || path.size() - mark > 10)
        return std::nullopt;
    const QString file = path.left(mark);
    if (!may_have_pages(file))
        return std::nullopt;
    int page = 0;
    for (int i = mark + 1; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        page = page * 10 + (c.unicode() - '0');
    }
    // Page 0 names nothing, but leading zeros pass: "a.tif#007" gives page 7.
    if (page < 1)
        return std::nullopt;
    return ImagePage {file, page};
}

QString page_file(const QString& path)
{
    const std::optional<ImagePage> page = split_page_path(path);
    return page ? page->file : path;
}

QString page_label_path(const QString& label_path, int page)
{
    const int dot = label_path.lastIndexOf(QLatin1Char('.'));
    const int slash = label_path.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a folder: "/a.b/stack" has no extension, so the
    // suffix goes at the very end.
    const int stemEnd = dot > slash ? dot : label_path.size();
    return label_path.left(stemEnd) + QStringLiteral("_p%1").arg(page, PAGE_DIGITS, 10, QLatin1Char('0'))
        + label_path.mid(stemEnd);
}

int image_page_count(const QString& path)
{
    return may_have_pages(path) ? native_page_count(path) : 1;
}

std::optional<QString> page_out_of_range(const QString& file, int page)
{
    const int pages = image_page_count(file);
    if (page >= 1 && page <= pages)
        return std::nullopt;
    return pages == 1 ? QStringLiteral("page %1 is out of range: %2 has one page").arg(page).arg(file)
                      : QStringLiteral("page %1 is out of range: %2 has %3 pages").arg(page).arg(file).arg(pages);
}

} // namespace markora
