#pragma once
// Qt's own colour chooser with an alpha channel and a button that restores a given default.
#include <QColor>
#include <QColorDialog>
#include <QString>

#include <optional>

class QAbstractButton;
class QDialogButtonBox;

namespace markora {

class ColorDialog : public QColorDialog
{
    Q_OBJECT

public:
    explicit ColorDialog(QWidget* parent = nullptr);

    /// Runs the dialog modally; the chosen colour, or nothing when cancelled. `default_` is the
    /// colour that Restore Defaults brings back.
    std::optional<QColor> getColor(std::optional<QColor> value = std::nullopt, const QString& title = QString(),
        std::optional<QColor> default_ = std::nullopt);

    /// Restore Defaults shows the remembered default (when there is one); the dialog stays open.
    void checkRestore(QAbstractButton* button);

    std::optional<QColor> default_; ///< set by each getColor call
    QDialogButtonBox* bb = nullptr; ///< the colour dialog's own button box
};

} // namespace markora
