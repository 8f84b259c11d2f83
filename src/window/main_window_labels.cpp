// Labelling shapes and label colours: the new-shape dialog, label edits, the rows of the shape
// list, the unique labels with their colours, shapes from label files and the image flags.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/colormap.h"
#include "core/config_value.h"
#include "core/shape_record.h"
#include "core/skeleton.h"
#include "dataset/file_jobs.h"
#include "dataset/label_document.h"
#include "dataset/label_rewrite.h"
#include "dataset/relabel.h"
#include "widgets/canvas/canvas.h"
#include "widgets/label_dialog.h"
#include "widgets/label_list_widget.h"
#include "widgets/rename_label_dialog.h"
#include "widgets/unique_label_qlist_widget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <malloc.h>
#include <stdexcept>
#include <vector>

namespace markora {

namespace {

/// HTML escaping of the five characters that can break rich text.
QString htmlEscape(const QString& text)
{
    QString out;
    // The size of the input is only the least the result can need: each escaped character grows,
    // "<" from one character to four, and the string then reallocates by itself.
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#x27;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

/// The label, with the group ID in parentheses when there is one.
QString baseText(const Shape& shape)
{
    // A shape without a label reads as an empty text, so with group 3 the row shows only " (3)".
    const QString label = shape.label.value_or(QString());
    if (shape.group_id)
        return QStringLiteral("%1 (%2)").arg(label, QString::number(*shape.group_id));
    return label;
}

/// The escaped base text followed by a mark in the shape's label colour.
QString rowText(const Shape& shape)
{
    const QColor color = shape.fillColor();
    return QStringLiteral("%1 <font color=\"#%2%3%4\">\u25CF</font>")
        .arg(htmlEscape(baseText(shape)))
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'));
}

/// Label files with at least this many shapes leave enough free heap to hand back.
constexpr int RECORDS_WORTH_TRIMMING = 10000;

/// Opacity of a shape's fill in its label colour, and of the fill while it is selected.
constexpr int FILL_ALPHA = 128;
constexpr int SELECT_FILL_ALPHA = 155;

/// A label colour of the configuration: its red, green and blue (label colours are opaque).
std::optional<QColor> configRgb(const Json& value)
{
    const std::optional<QColor> color = config::color(value);
    if (!color)
        return std::nullopt;
    // Rebuilding the colour from three components sets its alpha to 255 whatever the configuration
    // gave; setShapeColors() applies the fill alphas itself.
    return QColor(color->red(), color->green(), color->blue());
}

// The pattern must match from the first character but need not reach the end: "cat" matches
// "category" and not "bobcat". A pattern that does not compile matches no label, so one bad key in
// the configuration only loses its own flags.
bool matchesAtStart(const QString& pattern, const QString& label)
{
    const QRegularExpression re(pattern);
    if (!re.isValid())
        return false;
    return re.match(label, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption).hasMatch();
}

} // namespace

// The colour follows the "shape_color" setting. With "auto" it comes from the label's row among
// the unique labels, and a label without a row is given one here, so asking for a colour can
// change that list. With "manual" it comes from "label_colors". Where neither gives a colour, the
// default colour applies, then green.
QColor MainWindow::_get_rgb_by_label(const QString& label)
{
    const Json& shapeColor = config::member(d->_config, "shape_color");
    if (shapeColor.is_string() && shapeColor.get<std::string>() == "auto") {
        QListWidgetItem* item = d->uniqLabelList->findItemByLabel(label);
        if (!item) {
            item = d->uniqLabelList->createItemFromLabel(label);
            d->uniqLabelList->addItem(item);
            // The nested call finds the row just added and so goes no deeper. Adding the row has
            // to come first, or the call would repeat without end.
            d->uniqLabelList->setItemLabel(item, label, _get_rgb_by_label(label));
        }
        long long shift = 0;
        const Json& shiftValue = config::member(d->_config, "shift_auto_shape_color");
        if (shiftValue.is_number_integer())
            shift = shiftValue.get<long long>();
        const ColorMap& colormap = label_colormap();
        const long long size = static_cast<long long>(colormap.size());
        // The added 1 makes the first row, with no shift, take entry 1 of the map and not entry 0.
        const long long labelId = d->uniqLabelList->row(item) + 1 + shift;
        // The remainder of a negative number is negative in C++, so the size is added and the
        // remainder taken again. With 256 entries, an ID of -3 gives -3, then 253; an ID of 258
        // gives 2, then 258, then 2.
        const Rgb& rgb = colormap[static_cast<std::size_t>(((labelId % size) + size) % size)];
        return QColor(rgb[0], rgb[1], rgb[2]);
    }
    // A label that "label_colors" does not list, or lists with a value that is no colour, falls
    // through to the default below.
    if (shapeColor.is_string() && shapeColor.get<std::string>() == "manual") {
        const Json& labelColors = config::member(d->_config, "label_colors");
        if (labelColors.is_object()) {
            const auto it = labelColors.find(label.toStdString());
            if (it != labelColors.end()) {
                if (const auto rgb = configRgb(*it))
                    return *rgb;
            }
        }
    }
    if (const auto rgb = configRgb(config::member(d->_config, "default_shape_color")))
        return *rgb;
    return QColor(0, 255, 0);
}

// With automatic colours the lookup may add the shape's label to the unique labels, so callers
// that test for a missing row afterwards will then find one.
void MainWindow::_update_shape_color(const ShapePtr& shape)
{
    setShapeColors(*shape, _get_rgb_by_label(shape->label.value_or(QString())));
}

// Changes only the shape's colour fields. Row texts carry the fill colour too, so a caller must
// build them after this call, and the canvas has to be repainted separately.
void MainWindow::setShapeColors(Shape& shape, const QColor& rgb)
{
    const QColor white(255, 255, 255);
    shape.line_color = rgb;
    shape.vertex_fill_color = rgb;
    shape.hvertex_fill_color = white;
    shape.fill_color = QColor(rgb.red(), rgb.green(), rgb.blue(), FILL_ALPHA);
    shape.select_line_color = white;
    shape.select_fill_color = QColor(rgb.red(), rgb.green(), rgb.blue(), SELECT_FILL_ALPHA);
}

void MainWindow::addLabel(const ShapePtr& shape)
{
    addLabels({shape});
}

// Gives each shape its colours and a row in the shape list, and makes sure its label is among the
// unique labels. Everything looked up per label is kept in two tables for the length of the call,
// and the rows are handed to the list in one batch.
void MainWindow::addLabels(const QList<ShapePtr>& shapes)
{
    // An empty list must stop here, or the actions that need shapes would be enabled without any.
    if (shapes.isEmpty())
        return;
    // A label file holds a few labels for many shapes: each label is looked up once. A label's
    // colour may depend on the unique labels' rows, so a new row forgets the colours known.
    // Rows of the same label and group share one text.
    QHash<QString, QColor> colors;
    QHash<QPair<QString, qint64>, QString> texts;
    QList<LabelListWidgetItem*> rows;
    rows.reserve(shapes.size());
    for (const ShapePtr& shape : shapes) {
        const QString label = shape->label.value_or(QString());
        auto color = colors.constFind(label);
        if (color == colors.constEnd()) {
            if (!d->uniqLabelList->findItemByLabel(label)) {
                QListWidgetItem* row = d->uniqLabelList->createItemFromLabel(label);
                d->uniqLabelList->addItem(row);
                d->uniqLabelList->setItemLabel(row, label, _get_rgb_by_label(label));
                // A row text contains its colour mark, so the texts go stale together with the
                // colours. Shapes already handled in this call keep what they were given.
                colors.clear();
                texts.clear();
            }
            d->labelDialog->addLabelHistory(label);
            // The iterator from the search above is no longer usable once the table was cleared or
            // grows, so it is replaced by the one the insertion returns.
            color = colors.insert(label, _get_rgb_by_label(label));
        }
        // The colours have to be set before rowText(), which reads the shape's fill colour for its
        // mark.
        setShapeColors(*shape, *color);
        // LLONG_MIN stands for "no group". Using 0 would make an ungrouped shape share the text of
        // group 0, which shows "(0)".
        const QPair<QString, qint64> textKey(label, shape->group_id ? qint64(*shape->group_id) : LLONG_MIN);
        auto text = texts.constFind(textKey);
        if (text == texts.constEnd())
            text = texts.insert(textKey, rowText(*shape));
        rows.append(new LabelListWidgetItem(*text, shape));
    }
    d->labelList->addItems(rows);
    // A row starts checked, and its shape shown (a shape carried over may have been hidden).
    for (const ShapePtr& shape : shapes)
        d->canvas->setShapeVisible(shape, true);
    for (QAction* action : actions.onShapesPresent) {
        if (action)
            action->setEnabled(true);
    }
}

void MainWindow::loadShapes(const QList<ShapePtr>& shapes, bool replace, std::optional<ShapeChange> change)
{
    // The flag is up only while the rows are added and the selection cleared, and is down again
    // before the canvas receives the shapes. The shapes have their colours by then.
    d->_noSelectionSlot = true;
    addLabels(shapes);
    d->labelList->clearSelection();
    d->_noSelectionSlot = false;
    d->canvas->loadShapes(shapes, replace, change);
}

// Turns stored records into shapes and passes them to loadShapes() together. A record without
// points is dropped, so the list can end up shorter than the records.
void MainWindow::loadLabels(const QVector<ShapeRecord>& records)
{
    const Json& labelFlags = config::member(d->_config, "label_flags");
    QList<ShapePtr> shapes;
    for (const ShapeRecord& record : records) {
        if (record.points.isEmpty())
            continue;
        const ShapePtr shape = toShape(record);
        // Flags are merged in two steps: every pattern of "label_flags" that matches the label
        // adds its names as false, then the record's own flags overwrite them. If "car" lists
        // "occluded" and "parked" and the record has occluded = true, the shape ends with occluded
        // true and parked false.
        Json flags = Json::object();
        if (labelFlags.is_object()) {
            for (const auto& [pattern, names] : labelFlags.items()) {
                if (!names.is_array() || !matchesAtStart(QString::fromStdString(pattern), record.label))
                    continue;
                for (const Json& name : names) {
                    if (name.is_string() && !flags.contains(name.get<std::string>()))
                        flags[name.get<std::string>()] = false;
                }
            }
        }
        for (const auto& [name, value] : shape->flags.items())
            flags[name] = value;
        shape->flags = std::move(flags);
        shapes.append(shape);
    }
    loadShapes(shapes);
    if (records.size() >= RECORDS_WORTH_TRIMMING) {
        // The records and the parse of a big file, freed once this load's event ends, leave
        // tens of megabytes of free heap behind that the process keeps unless handed back.
        QTimer::singleShot(0, this, [] { malloc_trim(0); });
    }
}

// Rebuilds the check list that imageFlags() reads back. The old items go first, so a value that is
// not an object leaves no flags at all.
void MainWindow::loadFlags(const Json& flags)
{
    d->flag_widget->clear();
    if (!flags.is_object())
        return;
    for (const auto& [name, value] : flags.items()) {
        auto* item = new QListWidgetItem(QString::fromStdString(name));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A flag with a value other than true or false, such as 1 or "yes", shows as unchecked.
        const bool checked = value.is_boolean() ? value.get<bool>() : false;
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        d->flag_widget->addItem(item);
    }
}

// With "validate_label" absent or null any label passes. With any other value, whatever it is, the
// label must equal one of the unique labels exactly, including case.
bool MainWindow::validateLabel(const QString& label) const
{
    const auto it = d->_config.find("validate_label");
    if (it == d->_config.end() || it->is_null())
        return true;
    for (int i = 0; i < d->uniqLabelList->count(); ++i) {
        if (d->uniqLabelList->item(i)->data(Qt::UserRole).toString() == label)
            return true;
    }
    return false;
}

bool MainWindow::noShapes() const
{
    return d->labelList->count() == 0;
}

namespace {

// Names the setting for the error messages. A string is taken as it is because dump() would put
// quotes around it; any other value appears as its JSON text.
QString validationType(const Json& config)
{
    const auto it = config.find("validate_label");
    if (it == config.end() || it->is_null())
        return QStringLiteral("None");
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

/// "Renamed label “A” to “B” on 3 shapes", with the plural the count asks for.
QString renamedShapesText(int count, const QString& oldLabel, const QString& newLabel)
{
    // tr() fills in %n from the count and picks the plural. Passing both labels to one arg() call
    // replaces them in a single pass, so a label that itself contains "%2" stays intact.
    return MainWindow::tr("已将 %n 个形状的标签“%1”改为“%2”", nullptr, count).arg(oldLabel, newLabel);
}

/// Whether `label` may name `shape`: any label fits a shape of another type, a keypoints shape
/// needs a template of its point count.
bool keypointsFit(const Shape& shape, const QString& label)
{
    if (!shape.isKeypoints())
        return true;
    // The point counts must be equal: a template of 17 points fits a shape of 17, not one of 16. A
    // label without a template never fits a keypoints shape.
    const SkeletonTemplate* skeleton = Skeletons::installed().find(label);
    return skeleton && skeleton->size() == shape.size();
}

} // namespace

// Reports a misfit to the user itself, so callers only have to stop or ask again. Use
// keypointsFit() where no message is wanted.
bool MainWindow::keypointsLabelFits(const Shape& shape, const QString& label)
{
    if (keypointsFit(shape, label))
        return true;
    errorMessage(tr("Invalid label"),
        tr("关键点形状有 %1 个点，标签“%2”没有这样的模板").arg(shape.size()).arg(label).toHtmlEscaped());
    return false;
}

// Settles the shape just drawn, which is already the last one on the canvas. Either it gets a
// label, a list row and its group and flags, or it is removed again. The label comes from the
// selected unique label, the keypoints template or the dialog.
void MainWindow::newShape()
{
    std::optional<QString> text;
    const QList<QListWidgetItem*> selected = d->uniqLabelList->selectedItems();
    if (!selected.isEmpty())
        text = selected.first()->data(Qt::UserRole).toString();
    // Keypoints were placed by their label's template: that label is proposed unless the
    // selected one fits as well.
    const ShapePtr placed = d->canvas->shapes().isEmpty() ? nullptr : d->canvas->shapes().last();
    const bool keypoints = placed && placed->isKeypoints();
    if (keypoints && (!text || !keypointsFit(*placed, *text)))
        text = placed->label;
    // These stay empty when the dialog is not opened, so a shape labelled from the selection alone
    // has no flags and no group.
    Json flags = Json::object();
    std::optional<int> group_id;

    // A label refused for a keypoints shape asks again: dropping a whole skeleton for a typo
    // would throw the placement away.
    for (bool ask = config::isTrue(d->_config, "display_label_popup") || !text || text->isEmpty(); ask;) {
        // One round is the rule; only a keypoints label that passes validation but has no fitting
        // template sets it again. The refused text is then proposed in the next round.
        ask = false;
        const QString previousText = d->labelDialog->edit->text();
        LabelDialog::Answer answer = d->labelDialog->popUp(text);
        text = answer.text;
        flags = answer.flags.is_object() ? answer.flags : Json::object();
        group_id = answer.group_id;
        // A cancelled or empty answer puts the former text back into the dialog's edit box, so the
        // attempt leaves no trace there.
        if (!text || text->isEmpty())
            d->labelDialog->edit->setText(previousText);
        else if (keypoints && validateLabel(*text) && !keypointsLabelFits(*placed, *text))
            ask = true;
    }

    if (text && !text->isEmpty() && !validateLabel(*text)) {
        errorMessage(tr("Invalid label"),
            tr("Invalid label '%1' with validation type '%2'").arg(*text, validationType(d->_config)));
        // Without a text the code below takes the cancelling branch, so a label that fails
        // validation costs the drawn shape.
        text.reset();
    }

    if (text && !text->isEmpty()) {
        d->labelList->clearSelection();
        d->canvas->setLastGroup(group_id);
        // Before the label, which takes the shape as it is into the step that added it.
        if (!d->canvas->shapes().isEmpty())
            assignTrackId(d->canvas->shapes().last());
        // The returned shape now has its label, which addLabel() needs to choose the colour and
        // build the row text.
        const ShapePtr shape = d->canvas->setLastLabel(*text, flags);
        addLabel(shape);
        actions.editMode->setEnabled(true);
        actions.undoLastPoint->setEnabled(false);
        actions.undo->setEnabled(true);
        setDirty();
    } else {
        d->canvas->cancelLastShape();
    }
}

// Without an item the current one is edited. Both label checks come before the first assignment,
// so a refused label leaves shape, row and history as they were.
void MainWindow::editLabel(LabelListWidgetItem* item)
{
    if (!d->canvas->editing())
        return;
    if (!item)
        item = currentItem();
    if (!item)
        return;
    const ShapePtr shape = item->shape();
    if (!shape)
        return;

    const LabelDialog::Answer answer
        = d->labelDialog->popUp(shape->label.value_or(QString()), true, shape->flags, shape->group_id);
    // No text means that the dialog was cancelled.
    if (!answer.text)
        return;
    const QString text = *answer.text;
    if (!validateLabel(text)) {
        errorMessage(tr("Invalid label"),
            tr("Invalid label '%1' with validation type '%2'").arg(text, validationType(d->_config)));
        return;
    }
    if (!keypointsLabelFits(*shape, text))
        return;

    shape->label = text;
    shape->flags = answer.flags.is_object() ? answer.flags : Json::object();
    shape->group_id = answer.group_id;
    // The colour follows the new label and must be in place before the row text, which shows it.
    _update_shape_color(shape);
    item->setText(rowText(*shape));
    // Stored once label, flags, group and colour are all set, so the stored state is the finished
    // edit.
    d->canvas->storeShapes(ShapeChange::Relabel);
    setDirty();

    // With automatic colours the lookup above has already added the row; in the other modes a new
    // label is added here.
    if (!d->uniqLabelList->findItemByLabel(text)) {
        QListWidgetItem* row = d->uniqLabelList->createItemFromLabel(text);
        d->uniqLabelList->addItem(row);
        d->uniqLabelList->setItemLabel(row, text, _get_rgb_by_label(text));
    }
}

// ---- Renaming a label ----

namespace {

/// What renaming did to one label file.
using FileOutcome = RelabelOutcome;

// canonicalFilePath() resolves links and ".." but returns an empty text for a file that does not
// exist, hence the absolute path as a fallback. Paths can be compared only if both sides went
// through here.
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace

void MainWindow::renameLabel()
{
    QString proposed;
    // The label proposed is the one whose context menu is open, else the current shape's, else the
    // first selected unique label.
    if (d->labelMenuLabel) {
        proposed = *d->labelMenuLabel;
    } else if (LabelListWidgetItem* item = currentItem(); item && item->shape()) {
        proposed = item->shape()->label.value_or(QString());
    } else if (const QList<QListWidgetItem*> selected = d->uniqLabelList->selectedItems(); !selected.isEmpty()) {
        proposed = selected.first()->data(Qt::UserRole).toString();
    }
    QStringList labels;
    for (int row = 0; row < d->uniqLabelList->count(); ++row)
        labels << d->uniqLabelList->item(row)->data(Qt::UserRole).toString();

    RenameLabelDialog dialog(labels, proposed, d->lastOpenDir.value_or(QString()), this);
    const std::optional<RenameLabelDialog::Answer> answer = dialog.popUp();
    if (!answer)
        return;
    if (!validateLabel(answer->newLabel)) {
        errorMessage(tr("Invalid label"),
            tr("Invalid label '%1' with validation type '%2'").arg(answer->newLabel, validationType(d->_config)));
        return;
    }
    // Keypoints shapes of the current image that the new label cannot name stop the rename here;
    // in other files of the folder such a file is left as it is and reported.
    for (const ShapePtr& shape : d->canvas->shapes())
        if (shape->label == answer->oldLabel && !keypointsLabelFits(*shape, answer->newLabel))
            return;
    if (answer->wholeFolder) {
        renameLabelInFolder(answer->oldLabel, answer->newLabel);
        return;
    }
    const int renamed = renameLabelInImage(answer->oldLabel, answer->newLabel);
    if (renamed)
        status(renamedShapesText(renamed, answer->oldLabel, answer->newLabel));
    else
        status(tr("当前图片中没有标签为“%1”的形状").arg(answer->oldLabel));
}

// Returns the number of shapes renamed. With none, nothing is stored and the document does not
// become dirty.
int MainWindow::renameLabelInImage(const QString& oldLabel, const QString& newLabel)
{
    int renamed = 0;
    for (const ShapePtr& shape : d->canvas->shapes()) {
        // A shape with no label at all is passed over even when the old label is the empty text.
        if (!shape->label || *shape->label != oldLabel)
            continue;
        shape->label = newLabel;
        _update_shape_color(shape);
        ++renamed;
    }
    if (!renamed)
        return 0;
    for (LabelListWidgetItem* item : d->labelList->items()) {
        if (const ShapePtr shape = item->shape())
            item->setText(rowText(*shape));
    }
    if (!d->uniqLabelList->findItemByLabel(newLabel)) {
        QListWidgetItem* row = d->uniqLabelList->createItemFromLabel(newLabel);
        d->uniqLabelList->addItem(row);
        d->uniqLabelList->setItemLabel(row, newLabel, _get_rgb_by_label(newLabel));
    }
    d->labelDialog->addLabelHistory(newLabel);
    // One call after the loop stores the whole rename together, however many shapes it touched.
    d->canvas->storeShapes(ShapeChange::Relabel);
    d->canvas->update();
    setDirty();
    return renamed;
}

// Rewrites the label files on disk, then brings the open image into line with them and reports the
// totals. The changes are noted in a manifest, whose path is shown for undoing them.
void MainWindow::renameLabelInFolder(const QString& oldLabel, const QString& newLabel)
{
    if (!d->lastOpenDir)
        return;
    const QString folder = *d->lastOpenDir;
    QStringList roots {folder};
    // Label files are written to the output folder when one is set.
    if (d->output_dir && QFileInfo(*d->output_dir).isDir())
        roots << *d->output_dir;
    QStringList files;
    try {
        files = find_label_files(roots);
    } catch (const LabelDocumentError& error) {
        errorMessage(tr("重命名标签"), QString::fromStdString(error.what()).toHtmlEscaped());
        return;
    }

    ChangeManifest manifest(default_manifest_path(folder),
        QStringLiteral("markora: rename label \"%1\" to \"%2\" in %3")
            .arg(oldLabel, newLabel, roots.join(QLatin1Char(' ')))
            .toStdString());
    const LabelChanges changes {{oldLabel.toStdString(), newLabel.toStdString()}};
    // Sized before the jobs start, so that each job writes only its own element and the vector
    // never reallocates under them. Element i belongs to files[i].
    std::vector<FileOutcome> outcomes(static_cast<std::size_t>(files.size()));

    QProgressDialog progress(tr("正在重命名标签“%1”…").arg(oldLabel), tr("取消"), 0, files.size(), this);
    progress.setWindowTitle(tr("重命名标签"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // By default the dialog resets itself when the last value is reached. wasCanceled() is still
    // asked after that, so the dialog is closed by hand below.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.show();
    QCoreApplication::processEvents();

    // The events processed just above may already have delivered a click on the cancel button;
    // then no file is touched.
    bool cancelled = progress.wasCanceled();
    if (!cancelled) {
        cancelled = !run_file_jobs(
            outcomes.size(), default_jobs(),
            [&](std::size_t i) {
                // The same steps as `markora-dataset labels rename`; each file's outcome is
                // its own, so one bad file never stops the others.
                try {
                    outcomes[i] = relabel_label_file(files.at(static_cast<int>(i)), changes, &manifest, false, false);
                } catch (const std::exception& error) {
                    outcomes[i].kind = FileOutcome::Failed;
                    outcomes[i].reason = error.what();
                }
            },
            [&](std::size_t i) {
                progress.setValue(static_cast<int>(i + 1));
                QCoreApplication::processEvents();
                // Asked right after the events were processed, so a click on the cancel button
                // takes effect at this step.
                return !progress.wasCanceled();
            });
    }
    progress.close();
    try {
        manifest.finish();
    } catch (const LabelDocumentError&) {
        // A manifest without its end is read by undo all the same.
    }

    std::size_t changedFiles = 0, changedShapes = 0;
    QSet<QString> changedPaths;
    QStringList failed, skipped;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const FileOutcome& outcome = outcomes[i];
        const QString path = QDir::toNativeSeparators(files.at(static_cast<int>(i)));
        switch (outcome.kind) {
        case FileOutcome::Changed:
            ++changedFiles;
            changedShapes += outcome.shapes;
            changedPaths.insert(canonical(files.at(static_cast<int>(i))));
            break;
        case FileOutcome::Failed:
            failed << QStringLiteral("%1: %2").arg(path, QString::fromStdString(outcome.reason));
            break;
        case FileOutcome::Unreadable:
            skipped << QStringLiteral("%1: %2").arg(path, QString::fromStdString(outcome.reason));
            break;
        case FileOutcome::Unchanged:
            break;
        }
    }

    // Reloading would throw away unsaved edits, so a dirty document is renamed in memory. A
    // document without them is read again, but only when its own label file was among those
    // changed.
    if (d->dirty) {
        if (!cancelled)
            renameLabelInImage(oldLabel, newLabel);
    } else if (d->filename) {
        // An image whose labels were not loaded from a file is matched by the path its label file
        // has by default.
        const QString current
            = d->labelFile && d->labelFile->filename ? *d->labelFile->filename : defaultLabelFilePath(*d->filename);
        if (changedPaths.contains(canonical(current)))
            loadFile(*d->filename);
    }

    QStringList text;
    if (cancelled)
        text << tr("已取消，其余文件未修改。");
    if (changedFiles)
        text << renamedShapesText(changedShapes, oldLabel, newLabel)
                + tr("，修改了 %1 个标签文件（共 %n 个）。", nullptr, files.size()).arg(changedFiles);
    else if (!cancelled)
        text << tr("打开的文件夹中没有标签文件使用标签“%1”。").arg(oldLabel);
    if (!failed.isEmpty())
        text << tr("%n 个标签文件未能修改，原因见详细信息。", nullptr, failed.size());
    if (!skipped.isEmpty())
        text << tr("%n 个文件不是可读的标签文件，已跳过。", nullptr, skipped.size());
    if (manifest.used())
        text << tr("撤销这次修改：markora-dataset labels undo %1").arg(QDir::toNativeSeparators(manifest.path()));

    // Only failed files raise the warning icon; skipped ones are no failure, though both are
    // listed in the details.
    QMessageBox box(failed.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, tr("重命名标签"),
        text.join(QStringLiteral("\n\n")), QMessageBox::Ok, this);
    // Labels and paths are shown as they are, never as rich text.
    box.setTextFormat(Qt::PlainText);
    if (!failed.isEmpty() || !skipped.isEmpty())
        box.setDetailedText((failed + skipped).join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::popUniqueLabelListMenu(const QPoint& point)
{
    const QListWidgetItem* item = d->uniqLabelList->itemAt(point);
    if (!item)
        return;
    // exec() returns only after the menu has closed, and a chosen action runs before that.
    // renameLabel() can therefore read the clicked label here, which need not be the selected one.
    d->labelMenuLabel = item->data(Qt::UserRole).toString();
    // A list reports the point in its viewport's coordinates.
    menus.uniqueLabelList->exec(d->uniqLabelList->viewport()->mapToGlobal(point));
    // Left set, the label would be proposed for later renames started elsewhere, ahead of the
    // current shape's.
    d->labelMenuLabel.reset();
}

} // namespace markora
