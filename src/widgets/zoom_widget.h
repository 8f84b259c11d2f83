#pragma once
// The zoom box of the tool bar: the zoom in percent, 1 to 1000.
#include <QSpinBox>

namespace markora {

class ZoomWidget : public QSpinBox
{
    Q_OBJECT

public:
    explicit ZoomWidget(int value = 100, QWidget* parent = nullptr);

    /// Wide enough for "1000" in the widget's font, as high as a plain spin box.
    QSize minimumSizeHint() const override;
};

} // namespace markora
