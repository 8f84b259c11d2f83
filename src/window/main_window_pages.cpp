// Pages of multi-page images (z-slices, time points): the page bar under the canvas and the
// page keys. Each page is an image of its own for labelling, opened as its page path.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/image_pages.h"
#include "core/native_image.h"
#include "widgets/page_bar.h"
#include "widgets/qt_helpers.h"
#include "window/window_helpers.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace markora {

void MainWindow::buildPageControls()
{
    d->pageBar = new PageBar(this);
    d->pageToolBar = new QToolBar(tr("Pages"), this);
    d->pageToolBar->setObjectName(QStringLiteral("pageToolBar"));
    d->pageToolBar->setMovable(false);
    d->pageToolBar->addWidget(d->pageBar);
    addToolBar(Qt::BottomToolBarArea, d->pageToolBar);
    d->pageToolBar->hide();
    connect(d->pageBar, &PageBar::pageRequested, this, guarded([this](int page) { goToPage(page); }));

    const auto pageAction = [this](QAction*& action, const char* name, const char* setting, const QString& text,
                                const QString& icon, const QString& tip, int step) {
        const QStringList keys = detail::configuredShortcuts(d->_config, setting);
        action = newAction(
            this, text, guarded([this, step] { goToPage(shownPage() + step); }), keys, icon, tip, false, false);
        action->setObjectName(QString::fromLatin1(name));
        d->configuredShortcuts.emplace_back(QString::fromLatin1(setting), action);
        addAction(action);
        if (menus.image)
            menus.image->addAction(action);
    };
    if (menus.image)
        menus.image->addSeparator();
    pageAction(actions.openNextPage, "openNextPage", "next_page", tr("Next Page"), QStringLiteral("next"),
        tr("Show the next page (z or t) of a multi-page image"), 1);
    pageAction(actions.openPrevPage, "openPrevPage", "prev_page", tr("Previous Page"), QStringLiteral("prev"),
        tr("Show the previous page (z or t) of a multi-page image"), -1);
}

int MainWindow::currentPage() const
{
    return d->pageCount > 1 ? shownPage() : 0;
}

int MainWindow::pageCount() const
{
    return d->pageCount;
}

void MainWindow::goToPage(int page)
{
    if (d->pageCount < 2 || page < 1 || page > d->pageCount || !d->imagePath || page == shownPage())
        return;
    if (!mayContinue()) {
        d->pageBar->showPage(shownPage(), d->pageCount); // the slider goes back to the page shown
        return;
    }
    const QString target = page_path(d->pageFile, page);
    carryViewTo(target);
    loadFile(target);
}

void MainWindow::carryViewTo(const QString& page)
{
    // Slices of one stack are compared with each other: a page seen for the first time opens
    // where the user looks now, zoomed, scrolled and windowed alike.
    const QString shown = d->filename.value_or(QString());
    const auto carry = [&](auto& memory) {
        if (const auto it = memory.find(shown); it != memory.end() && !memory.count(page))
            memory[page] = it->second;
    };
    // A fit mode fits the new page by itself; only a zoom the user chose is carried.
    if (d->zoomMode == MANUAL_ZOOM)
        carry(d->zoom_values);
    for (auto& [orientation, values] : d->scroll_values)
        carry(values);
    carry(d->brightnessContrast_values);
    carry(d->channelSettings_values);
}

int MainWindow::shownPage() const
{
    const std::optional<ImagePage> page = d->imagePath ? split_page_path(*d->imagePath) : std::nullopt;
    return page ? page->page : 1;
}

void MainWindow::showPages()
{
    d->pageCount = d->native && d->imagePath ? d->native->pages : 0;
    d->pageFile = d->imagePath ? page_file(*d->imagePath) : QString();
    const bool paged = d->pageCount > 1;
    if (paged)
        d->pageBar->showPage(shownPage(), d->pageCount);
    d->pageToolBar->setVisible(paged);
    actions.openNextPage->setEnabled(paged && shownPage() < d->pageCount);
    actions.openPrevPage->setEnabled(paged && shownPage() > 1);
}

void MainWindow::hidePages()
{
    d->pageCount = 0;
    d->pageFile.clear();
    d->pageToolBar->hide();
    actions.openNextPage->setEnabled(false);
    actions.openPrevPage->setEnabled(false);
}

} // namespace markora
