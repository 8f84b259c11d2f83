#pragma once
// The dialog of Edit > Rename label: the label to rename, its new name, and whether every
// label file of the opened folder takes the change, not only the current image.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace markora {

class RenameLabelDialog : public QDialog
{
    Q_OBJECT

public:
    struct Answer
    {
        QString oldLabel;
        QString newLabel; ///< without surrounding white space, as the label dialog keeps labels
        bool wholeFolder = false; ///< every label file of the opened folder, not the current image
    };

    /// `labels` are offered as the label to rename (any other can be typed), `proposed` first
    /// when given. `folder` is the opened folder; when empty the folder tick box is disabled.
    RenameLabelDialog(
        const QStringList& labels, const QString& proposed, const QString& folder, QWidget* parent = nullptr);

    /// Runs the dialog modally; none when cancelled.
    std::optional<Answer> popUp();

    QComboBox* oldLabel = nullptr;
    QLineEdit* newLabel = nullptr;
    QCheckBox* wholeFolder = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

private:
    /// OK only for a label and a new name that differs from it.
    void updateOkButton();
};

} // namespace markora
