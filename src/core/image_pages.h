#pragma once
// The pages of a multi-page TIFF (z-slices, time points) as images of their own. The window
// names page N of `stack.tif` by the page path `stack.tif#N` (N from 1) wherever it names an
// image: the file list, the recent files, the title. Each page has a label file of its own,
// `stack_p000N.json`, which says `"page": N`.
#include <QString>

#include <optional>

namespace markora {

/// Digits of the page number in a page's label file name.
constexpr int PAGE_DIGITS = 4;

/// One page of an image file.
struct ImagePage
{
    QString file;
    int page = 1; ///< from 1
};

/// Whether pages of `path` are told apart at all: a .tif or .tiff name, in any case.
bool may_have_pages(const QString& path);
/// `file#page`, the name of page `page` (from 1) of `file`.
QString page_path(const QString& file, int page);
/// The file and page a page path names; nullopt for any other path (a TIFF name followed by
/// '#' and a page number from 1).
std::optional<ImagePage> split_page_path(const QString& path);
/// The image file a path names: the file of a page path, else the path itself.
QString page_file(const QString& path);
/// The label file of page `page` given the label file of its image: `<stem>_p0002.json` for
/// `<stem>.json` and page 2.
QString page_label_path(const QString& label_path, int page);
/// The pages of a multi-page TIFF, read from its directories only; 1 for any other file
/// (names other than .tif/.tiff are not opened).
int image_page_count(const QString& path);
/// Why `file` has no page `page` (from 1): "page 5 is out of range: FILE has 3 pages"; nullopt
/// when it has. Reads the file's directories only.
std::optional<QString> page_out_of_range(const QString& file, int page);

} // namespace markora
