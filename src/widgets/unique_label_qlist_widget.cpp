/*
 * Keeps a label twice per row: plain under Qt::UserRole for lookups, and as a QLabel for display,
 * so escaping and the colour mark never affect a match.
 */
#include "widgets/unique_label_qlist_widget.h"

#include <QLabel>
#include <QListWidgetItem>

#include <stdexcept>

namespace markora {

QListWidgetItem* UniqueLabelQListWidget::findItemByLabel(const QString& label) const
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* it = item(row);
        if (it->data(Qt::UserRole).toString() == label)
            return it;
    }
    return nullptr;
}

QListWidgetItem* UniqueLabelQListWidget::createItemFromLabel(const QString& label)
{
    if (findItemByLabel(label))
        throw std::invalid_argument(QStringLiteral("Item for label '%1' already exists").arg(label).toStdString());
    auto* it = new QListWidgetItem;
    it->setData(Qt::UserRole, label);
    return it;
}

void UniqueLabelQListWidget::setItemLabel(QListWidgetItem* item, const QString& label, std::optional<QColor> color)
{
    auto* qlabel = new QLabel;
    if (!color) {
        qlabel->setText(label);
    } else {
        QString escaped = label.toHtmlEscaped();
        // toHtmlEscaped leaves single quotes alone, so they are replaced here: it's becomes
        // it&#x27;s.
        escaped.replace(QLatin1Char('\''), QStringLiteral("&#x27;"));
        const QString hex = QString::asprintf("%02x%02x%02x", color->red(), color->green(), color->blue());
        // The two-argument arg() fills both places in one pass, so a label that itself contains %2
        // stays as it is.
        qlabel->setText(QStringLiteral("%1 <font color=\"#%2\">\u25CF</font>").arg(escaped, hex));
    }
    qlabel->setAlignment(Qt::AlignBottom);
    // The item has no display text of its own, so the row takes its size from the QLabel.
    item->setSizeHint(qlabel->sizeHint());
    setItemWidget(item, qlabel);
}

} // namespace markora
