/*
 * A colour dialog with an alpha channel and a button that restores a default colour, which
 * getColor sets for each call before running the dialog modally.
 */
#include "widgets/color_dialog.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

namespace markora {

ColorDialog::ColorDialog(QWidget* parent)
    : QColorDialog(parent)
{
    setOption(QColorDialog::ShowAlphaChannel);
    // Only Qt's own dialog has a button box among its widgets to which a button can be added.
    setOption(QColorDialog::DontUseNativeDialog);
    default_.reset();

    QLayoutItem* item = layout() ? layout()->itemAt(1) : nullptr;
    bb = item ? qobject_cast<QDialogButtonBox*>(item->widget()) : nullptr;
    if (!bb)
        bb = findChild<QDialogButtonBox*>();
    if (bb) {
        bb->addButton(QDialogButtonBox::RestoreDefaults);
        connect(bb, &QDialogButtonBox::clicked, this, &ColorDialog::checkRestore);
    }
}

std::optional<QColor> ColorDialog::getColor(
    std::optional<QColor> value, const QString& title, std::optional<QColor> default_)
{
    // A null title or an absent value leaves the previous title or colour in place.
    this->default_ = default_;
    if (!title.isNull())
        setWindowTitle(title);
    if (value)
        setCurrentColor(*value);
    if (exec() == QDialog::Accepted)
        return currentColor();
    return std::nullopt;
}

void ColorDialog::checkRestore(QAbstractButton* button)
{
    // clicked reports every button; Restore Defaults has the reset role, so OK and Cancel pass by.
    if (bb && bb->buttonRole(button) == QDialogButtonBox::ResetRole && default_)
        setCurrentColor(*default_);
}

} // namespace markora
