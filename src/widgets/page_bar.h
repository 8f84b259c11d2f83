#pragma once
// The strip under the canvas while a multi-page image (a z-stack, a time series) is open: a
// page slider and "N / M". It only shows and asks; the window decides which page is shown.
#include <QWidget>

class QLabel;
class QSlider;

namespace markora {

class PageBar : public QWidget
{
    Q_OBJECT

public:
    explicit PageBar(QWidget* parent = nullptr);

    /// Shows page `page` of `pages` (from 1) without asking for it.
    void showPage(int page, int pages);
    int page() const;
    int pages() const;
    /// The text beside the slider, "2 / 3".
    QString pageText() const;

signals:
    /// The user moved the slider to `page` (from 1).
    void pageRequested(int page);

private:
    QSlider* _slider = nullptr;
    QLabel* _number = nullptr;
    bool _noRequest = false; ///< set while the bar itself moves the slider
};

} // namespace markora
