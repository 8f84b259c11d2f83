/*
 * A centred percent box without arrow buttons, whose minimum width is measured from the digits of
 * its maximum.
 */
#include "widgets/zoom_widget.h"

#include <QFontMetrics>

namespace markora {

ZoomWidget::ZoomWidget(int value, QWidget* parent)
    : QSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Comes before setValue: a new spin box ends at 99 and would cut 100 down.
    setRange(1, 1000);
    setSuffix(QStringLiteral(" %"));
    setValue(value);
    setToolTip(tr("Zoom Level"));
    setStatusTip(toolTip());
    setAlignment(Qt::AlignCenter);
}

QSize ZoomWidget::minimumSizeHint() const
{
    const int height = QSpinBox::minimumSizeHint().height();
    const int width = fontMetrics().horizontalAdvance(QString::number(maximum()));
    return QSize(width, height);
}

} // namespace markora
