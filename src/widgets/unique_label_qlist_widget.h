#pragma once
// The distinct labels known since start-up, one row each with the label's colour mark.
// A row keeps its label under Qt::UserRole; what it shows is a QLabel item widget.
#include "widgets/escapable_qlist_widget.h"

#include <QColor>
#include <QString>

#include <optional>

class QListWidgetItem;

namespace markora {

class UniqueLabelQListWidget : public EscapableQListWidget
{
    Q_OBJECT

public:
    using EscapableQListWidget::EscapableQListWidget;

    /// The first row holding exactly `label` (case-sensitive), or nullptr.
    QListWidgetItem* findItemByLabel(const QString& label) const;

    /// A new row item (not yet in the list) holding `label`; the caller adds it and then calls
    /// setItemLabel. Throws std::invalid_argument "Item for label '{}' already exists".
    QListWidgetItem* createItemFromLabel(const QString& label);

    /// Shows `label` in the row; with a colour, HTML-escaped and followed by the colour mark.
    void setItemLabel(QListWidgetItem* item, const QString& label, std::optional<QColor> color = std::nullopt);
};

} // namespace markora
