/*
 * Runs a modal prompt in which a text field, a history list and a column of check boxes keep each
 * other up to date through signals. Picking a history row writes its text into the field, and a
 * change of that text rebuilds the check boxes from the patterns that match it. The state lives in
 * the widgets themselves: popUp fills them, blocks in exec and reads the answer back from them.
 * The order in which the constructor and popUp set things up therefore matters, because a text
 * change runs the flag code at once.
 */
#include "widgets/label_dialog.h"

#include "core/config_value.h"
#include "core/logger.h"
#include "widgets/qt_helpers.h"

#include <QCheckBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace markora {

namespace {

QString toQString(const std::string& s)
{
    return QString::fromStdString(s);
}

/// Matches `pattern` at the start of a text; the rest of the text may follow.
QRegularExpression startAnchored(const QString& pattern)
{
    // The group ties the anchor to the whole pattern: "cat|dog" becomes "\A(?:cat|dog)". Without
    // it the anchor would bind to the first branch alone, and "hotdog" would match through "dog".
    return QRegularExpression(QStringLiteral("\\A(?:%1)").arg(pattern));
}

} // namespace

// ---- LabelQLineEdit ----

void LabelQLineEdit::setListWidget(QListWidget* list_widget)
{
    this->list_widget = list_widget;
}

void LabelQLineEdit::keyPressEvent(QKeyEvent* event)
{
    // The list moves its current row on these keys, and labelSelected then writes that row's text
    // back into this field. Until a list is set, the keys take the normal path.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && list_widget) {
        QCoreApplication::sendEvent(list_widget, event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- LabelDialog ----

LabelDialog::LabelDialog(const QString& text, QWidget* parent, const QStringList& labels, bool sort_labels,
    bool show_text_field, const QString& completion, const Json& fit_to_content, const Json& flags)
    : QDialog(parent)
{
    // Anything but an object leaves the struct's defaults in place; the fallback values passed
    // here are the same ones.
    if (fit_to_content.is_object()) {
        _fit_to_content.row = config::flag(config::member(fit_to_content, "row"), false);
        _fit_to_content.column = config::flag(config::member(fit_to_content, "column"), true);
    }

    edit = new LabelQLineEdit(this);
    edit->setPlaceholderText(text.isNull() ? tr("Enter object label") : text);
    QRegExpValidator* validator = labelValidator();
    // setValidator does not take ownership, so the field is made the parent and the validator goes
    // when the field does.
    validator->setParent(edit);
    edit->setValidator(validator);
    connect(edit, &QLineEdit::editingFinished, this, &LabelDialog::postProcess);
    connect(edit, &QLineEdit::textChanged, this, &LabelDialog::updateFlags);

    edit_group_id = new QLineEdit(this);
    edit_group_id->setPlaceholderText(tr("Group ID"));
    // Digits only; leading zeros are free, the value itself must fit a group ID (9 digits).
    edit_group_id->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("0*\\d{0,9}")), edit_group_id));

    auto* layout = new QVBoxLayout(this);
    if (show_text_field) {
        auto* layoutEdit = new QHBoxLayout;
        layoutEdit->addWidget(edit, 6);
        layoutEdit->addWidget(edit_group_id, 2);
        layout->addLayout(layoutEdit);
    } else {
        // Hidden fields stay children of the dialog, so popUp still fills them and reads its
        // answer from them.
        edit->hide();
        edit_group_id->hide();
    }

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->button(QDialogButtonBox::Ok)->setIcon(newIcon(QStringLiteral("done")));
    buttonBox->button(QDialogButtonBox::Cancel)->setIcon(newIcon(QStringLiteral("undo")));
    // Ok goes through validate, not straight to accept, so a blank label keeps the dialog open.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &LabelDialog::validate);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);

    labelList = new QListWidget(this);
    if (_fit_to_content.row)
        labelList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (_fit_to_content.column)
        labelList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows can be dragged by hand just when sorting is off; otherwise the next sortItems in
    // addLabelHistory would undo the order the user made.
    _sort_labels = sort_labels;
    labelList->addItems(labels);
    if (_sort_labels)
        labelList->sortItems();
    else
        labelList->setDragDropMode(QAbstractItemView::InternalMove);
    connect(labelList, &QListWidget::currentItemChanged, this,
        [this](QListWidgetItem* current, QListWidgetItem*) { labelSelected(current); });
    connect(labelList, &QListWidget::itemDoubleClicked, this, &LabelDialog::labelDoubleClicked);
    edit->setListWidget(labelList);
    layout->addWidget(labelList);

    if (flags.is_object()) {
        for (const auto& [pattern, names] : flags.items()) {
            const QString qpattern = toQString(pattern);
            if (!startAnchored(qpattern).isValid())
                LOG_WARNING(QStringLiteral("Invalid flag pattern '%1' is ignored").arg(qpattern));
            QStringList qnames;
            if (names.is_array()) {
                for (const Json& name : names)
                    if (name.is_string())
                        qnames.append(toQString(name.get<std::string>()));
            }
            // An invalid pattern is stored too, so the warning comes once, here, and flagNamesFor
            // passes over the entry without a word. Names that are not strings were dropped above.
            _flags.emplace_back(qpattern, qnames);
        }
    }
    // The layout must exist before the first flag call and before the field's first text change,
    // since deleteFlags and getFlags use it unchecked.
    flagsLayout = new QVBoxLayout;
    resetFlags();
    layout->addItem(flagsLayout);

    auto* completer = new QCompleter(this);
    if (completion == QLatin1String("startswith")) {
        completer->setCompletionMode(QCompleter::InlineCompletion);
    } else if (completion == QLatin1String("contains")) {
        completer->setCompletionMode(QCompleter::PopupCompletion);
        completer->setFilterMode(Qt::MatchContains);
    } else {
        // The QDialog base is complete by now, so its destructor deletes the child widgets made
        // above when this leaves the constructor.
        throw std::invalid_argument(QStringLiteral("Unsupported completion: %1").arg(completion).toStdString());
    }
    // The completer works on the list's own model, so labels added to the history later are
    // proposed without further steps.
    completer->setModel(labelList->model());
    edit->setCompleter(completer);
}

void LabelDialog::addLabelHistory(const QString& label)
{
    // Case counts here, so "Cat" and "cat" can both become rows. The search in popUp ignores case
    // and would then report them as duplicates.
    if (!labelList->findItems(label, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        return;
    labelList->addItem(label);
    if (_sort_labels)
        labelList->sortItems();
}

void LabelDialog::labelSelected(QListWidgetItem* item)
{
    // The item is null when the list loses its current row; the field then keeps its text.
    if (item)
        edit->setText(item->text());
}

void LabelDialog::validate()
{
    if (!edit->text().trimmed().isEmpty())
        accept();
}

void LabelDialog::labelDoubleClicked(QListWidgetItem*)
{
    validate();
}

void LabelDialog::postProcess()
{
    edit->setText(edit->text().trimmed());
}

// ---- Flags ----

QStringList LabelDialog::flagNamesFor(const QString& label) const
{
    QStringList names;
    for (const auto& [pattern, flagNames] : _flags) {
        const QRegularExpression re = startAnchored(pattern);
        // With "cat" giving [wild, small] and "c" giving [small, old], the label "cat" yields
        // wild, small, old: a repeated name keeps its first place.
        if (!re.isValid() || !re.match(label).hasMatch())
            continue;
        for (const QString& name : flagNames)
            if (!names.contains(name))
                names.append(name);
    }
    return names;
}

void LabelDialog::resetFlags(const QString& label)
{
    Json flags = Json::object();
    for (const QString& name : flagNamesFor(label))
        flags[name.toStdString()] = false;
    setFlags(flags);
}

void LabelDialog::updateFlags(const QString& label_new)
{
    // Taken before setFlags deletes the boxes, which are the one place the values are kept. A name
    // that drops out loses its value: tick a flag given for "cat", shorten the text to "ca" and
    // type the "t" again, and it is back unchecked.
    const Json flagsOld = getFlags();
    Json flagsNew = Json::object();
    for (const QString& name : flagNamesFor(label_new)) {
        const std::string key = name.toStdString();
        const auto it = flagsOld.find(key);
        flagsNew[key] = it != flagsOld.end() && it->is_boolean() && it->get<bool>();
    }
    setFlags(flagsNew);
}

void LabelDialog::deleteFlags()
{
    // Backwards, so that taking an entry out does not shift the ones still to be visited.
    for (int i = flagsLayout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = flagsLayout->itemAt(i);
        QWidget* widget = item ? item->widget() : nullptr;
        if (!widget)
            continue;
        flagsLayout->removeWidget(widget);
        // The layout does not own the box, so removing it from there is not enough to free it.
        delete widget;
    }
}

void LabelDialog::setFlags(const Json& flags)
{
    deleteFlags();
    // Checked after the deletion, so a null argument simply clears the boxes.
    if (!flags.is_object())
        return;
    for (const auto& [name, value] : flags.items()) {
        auto* box = new QCheckBox(toQString(name), this);
        box->setChecked(value.is_boolean() && value.get<bool>());
        flagsLayout->addWidget(box);
        // Boxes are also made while the dialog is open, as the user types, and a child added to a
        // visible parent starts out hidden.
        box->show();
    }
}

Json LabelDialog::getFlags() const
{
    Json flags = Json::object();
    for (int i = 0; i < flagsLayout->count(); ++i) {
        QLayoutItem* item = flagsLayout->itemAt(i);
        if (auto* box = qobject_cast<QCheckBox*>(item ? item->widget() : nullptr))
            flags[box->text().toStdString()] = box->isChecked();
    }
    return flags;
}

std::optional<int> LabelDialog::getGroupId() const
{
    const QString text = edit_group_id->text();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Typed text has at most nine significant digits, and 999999999 fits an int. Text set by code
    // bypasses the validator, so a group ID of -1 given to popUp comes back as no ID.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// ---- Asking ----

QPoint LabelDialog::keptInside(const QPoint& at, const QSize& size, const QRect& area)
{
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0 with width 1920, a
    // window 400 wide asked for at 1800 goes to min(1800, 1920 - 400) = 1520. One 2000 wide gives
    // -80, and the outer max brings it back to 0.
    const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

LabelDialog::Answer LabelDialog::popUp(
    std::optional<QString> text, bool move, const Json& flags, std::optional<int> group_id)
{
    // Measured on every call because the history grows. The first row's height stands for all:
    // five rows of 18 give 92, and an empty list gives 2.
    if (_fit_to_content.row)
        labelList->setMinimumHeight(labelList->sizeHintForRow(0) * labelList->count() + 2);
    if (_fit_to_content.column)
        labelList->setMinimumWidth(labelList->sizeHintForColumn(0) + 2);

    if (!text)
        text = edit->text();
    // Flags go in before the text. If setText changes the text, updateFlags rebuilds the boxes and
    // carries over the values set here for names the patterns give; if the text is the same, the
    // boxes stay as set.
    if (flags.is_object() && !flags.empty())
        setFlags(flags);
    else
        resetFlags(*text);
    edit->setText(*text);
    edit->setSelection(0, text->length());
    if (group_id)
        edit_group_id->setText(QString::number(*group_id));
    else
        edit_group_id->clear();

    const QList<QListWidgetItem*> items = labelList->findItems(*text, Qt::MatchFixedString);
    if (!items.isEmpty()) {
        if (items.size() > 1)
            LOG_WARNING(QStringLiteral("Label list has duplicate '%1'").arg(*text));
        labelList->setCurrentItem(items.first());
        const int row = labelList->row(items.first());
        edit->completer()->setCurrentRow(row);
    }
    edit->setFocus(Qt::PopupFocusReason);
    if (move) {
        const QPoint at = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(at);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // The rows and boxes have just changed, so the size must be brought up to date before the
        // position is worked out from it.
        adjustSize();
        // The frame the window manager adds is not known before the first show: a margin for it.
        const QSize frame = frameGeometry().size().expandedTo(size() + QSize(2 * FRAME_MARGIN, 3 * FRAME_MARGIN));
        // The bool parameter hides QWidget::move, hence "this->". A 300 by 200 dialog is placed as
        // if it were at least 332 by 248.
        this->move(screen ? keptInside(at, frame, screen->availableGeometry()) : at);
    }

    // An accepted answer has an object in flags, even if empty, and may still lack a group ID;
    // whether text is set tells acceptance from cancelling.
    if (exec() == QDialog::Accepted)
        return Answer {edit->text(), getFlags(), getGroupId()};
    return Answer {};
}

} // namespace markora
