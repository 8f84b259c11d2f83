/*
 * Asks for an old label, a new name and a scope, and hands them back as one Answer. The
 * constructor fills the fields and then connects both texts to updateOkButton, which keeps OK in
 * step with what is typed. popUp runs the dialog, reads the fields once it is accepted and applies
 * the same conditions again before returning anything.
 */
#include "widgets/rename_label_dialog.h"

#include "widgets/qt_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

namespace markora {

RenameLabelDialog::RenameLabelDialog(
    const QStringList& labels, const QString& proposed, const QString& folder, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("重命名标签"));

    oldLabel = new QComboBox(this);
    oldLabel->setObjectName(QStringLiteral("oldLabel"));
    oldLabel->setEditable(true);
    // A label used only in other files of the folder can be typed; typing adds no entry.
    oldLabel->setInsertPolicy(QComboBox::NoInsert);
    oldLabel->addItems(labels);
    // The match is exact and case-sensitive: a proposed "Cat" does not select an entry "cat" but
    // goes into the edit field as typed text.
    if (!proposed.isEmpty()) {
        const int at = oldLabel->findText(proposed, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0)
            oldLabel->setCurrentIndex(at);
        else
            oldLabel->setEditText(proposed);
    } else {
        oldLabel->setEditText(labels.isEmpty() ? QString() : labels.first());
    }

    newLabel = new QLineEdit(this);
    newLabel->setObjectName(QStringLiteral("newLabel"));
    QRegExpValidator* validator = labelValidator();
    // labelValidator returns an object without a parent and setValidator takes no ownership, so
    // the field is made its owner and deletes it.
    validator->setParent(newLabel);
    newLabel->setValidator(validator);

    wholeFolder = new QCheckBox(tr("在打开的文件夹的所有标签文件中重命名"), this);
    wholeFolder->setObjectName(QStringLiteral("wholeFolder"));
    wholeFolder->setEnabled(!folder.isEmpty());
    wholeFolder->setToolTip(folder.isEmpty() ? tr("没有打开文件夹") : QDir::toNativeSeparators(folder));

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(tr("原标签"), oldLabel);
    form->addRow(tr("新标签"), newLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(wholeFolder);
    layout->addWidget(buttonBox);

    connect(oldLabel, &QComboBox::editTextChanged, this, [this] { updateOkButton(); });
    connect(newLabel, &QLineEdit::textChanged, this, [this] { updateOkButton(); });
    // The fields were filled before the connections existed, so the first state of OK has to be
    // set here.
    updateOkButton();
    newLabel->setFocus();
}

void RenameLabelDialog::updateOkButton()
{
    const QString from = oldLabel->currentText();
    // Trimmed as in popUp, so renaming "cat" to "cat " counts as no change and leaves OK disabled.
    const QString to = newLabel->text().trimmed();
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!from.isEmpty() && !to.isEmpty() && from != to);
}

std::optional<RenameLabelDialog::Answer> RenameLabelDialog::popUp()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Answer answer;
    answer.oldLabel = oldLabel->currentText();
    answer.newLabel = newLabel->text().trimmed();
    // The tick counts only while the box is enabled, that is, when a folder was given.
    answer.wholeFolder = wholeFolder->isEnabled() && wholeFolder->isChecked();
    // accept() can also be called without the OK button, so an empty or unchanged name is turned
    // into "no answer" here too.
    if (answer.oldLabel.isEmpty() || answer.newLabel.isEmpty() || answer.oldLabel == answer.newLabel)
        return std::nullopt;
    return answer;
}

} // namespace markora
