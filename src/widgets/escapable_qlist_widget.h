#pragma once
// A list whose selection is cleared by Escape or by a click below the rows.
#include <QListWidget>

namespace markora {

class EscapableQListWidget : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace markora
