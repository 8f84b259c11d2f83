#pragma once
// The modal dialog that asks for a shape's label, group ID and flags. The window builds one
// at start-up and reuses it; between calls it keeps the history, the last text and the flags.
#include "core/json.h"

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QDialogButtonBox;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;

namespace markora {

/// The label field: Up and Down go to `list_widget` (the label history) while the focus stays.
class LabelQLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    void setListWidget(QListWidget* list_widget);

    QListWidget* list_widget = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class LabelDialog : public QDialog
{
    Q_OBJECT

public:
    /// Pixels allowed for the window frame on each side (twice that for the title bar) when the
    /// dialog is kept on the screen before it has been shown with its frame.
    static constexpr int FRAME_MARGIN = 16;

    /// Which way the label history sizes itself to its content when popping up.
    struct FitToContent
    {
        bool row = false; ///< minimum height for all rows, no horizontal scroll bar
        bool column = true; ///< minimum width for the widest row, no vertical scroll bar
    };

    /// The answers of popUp; all three unset (flags null) when the user cancelled.
    struct Answer
    {
        std::optional<QString> text;
        Json flags = nullptr; ///< ordered object of flag name -> bool, in check-box order
        std::optional<int> group_id;
    };

    /// `text` is the label field's placeholder; a null text means "Enter object label".
    /// `fit_to_content` is null or an object with booleans "row" and "column".
    /// `flags` is null or the label_flags map: pattern -> list of flag names.
    /// Throws std::invalid_argument "Unsupported completion: {}" for a completion other than
    /// "startswith" or "contains".
    explicit LabelDialog(const QString& text = QString(), QWidget* parent = nullptr, const QStringList& labels = {},
        bool sort_labels = true, bool show_text_field = true, const QString& completion = QStringLiteral("startswith"),
        const Json& fit_to_content = nullptr, const Json& flags = nullptr);

    /// Adds `label` to the history unless a row holds exactly that text.
    void addLabelHistory(const QString& label);

    /// Where a window of `size` goes to open at `at` (its top-left corner) and stay whole inside
    /// `area`: moved left and up as far as needed, never past the area's top-left corner.
    static QPoint keptInside(const QPoint& at, const QSize& size, const QRect& area);

    /// Shows the dialog modally at the mouse cursor (when `move`), kept on the screen that holds
    /// the cursor, and returns its answers.
    /// Without `text` the last label entered is proposed; without (or with empty) `flags`
    /// the flags that the patterns give for the text are shown unchecked.
    Answer popUp(std::optional<QString> text = std::nullopt, bool move = true, const Json& flags = nullptr,
        std::optional<int> group_id = std::nullopt);

    // ---- Flags ----
    /// The flags shown, name -> checked, in check-box order (an object, possibly empty).
    Json getFlags() const;
    /// Replaces the check boxes by one per entry of the ordered object `flags`.
    void setFlags(const Json& flags);
    /// Shows the flags that the patterns give for `label`, all unchecked.
    void resetFlags(const QString& label = QString());
    /// Shows the flags for `label_new`, keeping the values of the boxes of the same names.
    void updateFlags(const QString& label_new);
    void deleteFlags();

    /// The group ID field as a number, or nothing when it is empty ("007" gives 7).
    std::optional<int> getGroupId() const;

    // ---- Slots ----
    /// Accepts the dialog when the trimmed label is not empty; otherwise it stays open.
    void validate();
    /// Trims the label field's text.
    void postProcess();
    void labelSelected(QListWidgetItem* item);
    void labelDoubleClicked(QListWidgetItem* item);

    // ---- Fields ----
    LabelQLineEdit* edit = nullptr;
    QLineEdit* edit_group_id = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QListWidget* labelList = nullptr;
    QVBoxLayout* flagsLayout = nullptr;

    /// Flag pattern -> flag names, in the configuration's order.
    std::vector<std::pair<QString, QStringList>> _flags;
    bool _sort_labels = true;
    FitToContent _fit_to_content;

private:
    /// The flag names of every pattern matching the start of `label`, each once, in order.
    QStringList flagNamesFor(const QString& label) const;
};

} // namespace markora
