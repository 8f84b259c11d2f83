#include "widgets/page_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <utility>

namespace markora {

PageBar::PageBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageBar"));
    auto* title = new QLabel(tr("Page"), this);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("pageSlider"));
    // Keys stay with the canvas; the page keys of the window step through the pages.
    _slider->setFocusPolicy(Qt::NoFocus);
    // A page is an image of its own to load: dragging asks for the page where the drag ends.
    _slider->setTracking(false);
    _slider->setPageStep(1);
    _number = new QLabel(this);
    _number->setObjectName(QStringLiteral("pageNumber"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(title);
    layout->addWidget(_slider, 1);
    layout->addWidget(_number);
    showPage(1, 1);

    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_noRequest)
            emit pageRequested(value);
    });
    connect(_slider, &QSlider::sliderMoved, this,
        [this](int value) { _number->setText(QStringLiteral("%1 / %2").arg(value).arg(pages())); });
}

void PageBar::showPage(int page, int pages)
{
    const bool was = std::exchange(_noRequest, true);
    pages = std::max(1, pages);
    _slider->setRange(1, pages);
    _slider->setValue(std::clamp(page, 1, pages));
    _noRequest = was;
    _number->setText(QStringLiteral("%1 / %2").arg(_slider->value()).arg(pages));
    // Room for the widest number, so the slider keeps its length from page to page.
    _number->setMinimumWidth(_number->fontMetrics().horizontalAdvance(QStringLiteral("%1 / %1").arg(pages)));
}

int PageBar::page() const
{
    return _slider->value();
}

int PageBar::pages() const
{
    return _slider->maximum();
}

QString PageBar::pageText() const
{
    return _number->text();
}

} // namespace markora
