/*
 * Makes a table's cells accept times by combining an item delegate, an event filter on the table
 * and two of its signals. The delegate handles keys while an editor is open and hands its text
 * over to be normalised; the filter handles keys on the table itself. The current cell's position
 * and text are remembered on entry, which is what Esc restores and what the check on leaving looks
 * at. Text that is no time is stored as typed, and the operator is then brought back to it.
 * SetGrid attaches and detaches all of this together.
 */
#include "desk/controls/StringGridTimeHelper.h"

#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableWidget>

#include <cmath>

namespace kord {

const char* const SInvalidTime = "'%s' is not a valid time";

// Missing parts count as zero: "7" is 07:00, and "7:5" gives 25500 of 86400 seconds, about 0.295.
// An empty text fails, since splitting it yields one empty part. On failure the caller's time is
// left untouched.
bool TryTextToTime(const QString& text, double& time) {
    const QStringList parts = text.trimmed().split(':');
    if (parts.isEmpty() || parts.size() > 3) return false;
    int values[3] = {0, 0, 0};
    // Each limit is itself refused, so 23:59:59 is the latest time and "24:00" fails.
    const int limits[3] = {24, 60, 60};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 2) return false;
        // Checked by character because toInt would also take a sign, as in "+5".
        for (QChar c : part)
            if (c < '0' || c > '9') return false;
        values[i] = part.toInt();
        if (values[i] >= limits[i]) return false;
    }
    time = (values[0] * 3600 + values[1] * 60 + values[2]) / 86400.0;
    return true;
}

double TextToTime(const QString& text) {
    double time = 0;
    if (!TryTextToTime(text, time)) throw Exception(StrFormat(SInvalidTime, {text.toStdString()}));
    return time;
}

QString TimeToText(double time) {
    // Whole minutes, leaving out the seconds; a hair below a minute counts as the minute.
    const auto minutes = static_cast<long long>(std::floor(time * 1440 + 1e-6));
    // The second modulo brings negative times into the day: -30 minutes becomes 1410, shown as
    // 23:30, while 1440 becomes 00:00.
    const long long ofDay = ((minutes % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(ofDay / 60, 2, 10, QChar('0')).arg(ofDay % 60, 2, 10, QChar('0'));
}

// The cells' editor: a text that is not a time keeps it open on Enter and Tab; Enter on a time moves on;
// Esc gives back what the cell held when it was entered.
class TStringGridTimeHelper::TTimeCellDelegate : public QStyledItemDelegate {
public:
    TTimeCellDelegate(TStringGridTimeHelper& helper) : QStyledItemDelegate(&helper), FHelper(helper) {}

    // A line edit's text goes through the helper, which normalises it and raises OnChange; another
    // kind of editor keeps the standard handling.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        if (!edit) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        FHelper.CommitEditorText(index.row(), index.column(), edit->text());
    }

protected:
    // Returning true swallows the key, so on a text that is no time the editor stays open. A valid
    // Tab goes on to the base class, which commits and moves to the neighbouring cell.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(object);
        if (!edit || event->type() != QEvent::KeyPress)
            return QStyledItemDelegate::eventFilter(object, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (!IsValidText(edit->text())) return true;
            break;
        case Qt::Key_Enter:
        case Qt::Key_Return: {
            if (!IsValidText(edit->text())) return true;
            // The cell is noted before the commit, because the commit can run OnChange, and a
            // handler there may move the current cell. Without a table the position is -1, which
            // MoveToNextCell ignores.
            const QTableWidget* grid = FHelper.FGrid;
            const int row = grid ? grid->currentRow() : -1;
            const int column = grid ? grid->currentColumn() : -1;
            emit commitData(edit);
            // No hint is given, because the helper picks the next cell itself.
            emit closeEditor(edit, QAbstractItemDelegate::NoHint);
            FHelper.MoveToNextCell(row, column);
            return true;
        }
        case Qt::Key_Escape:
            // Closing this way drops the typed text without a commit. An earlier commit made
            // during the same stay in the cell may still have changed it, and the next call undoes
            // that.
            emit closeEditor(edit, QAbstractItemDelegate::RevertModelCache);
            FHelper.RestoreRememberedText();
            return true;
        default:
            break;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TStringGridTimeHelper& FHelper;
};

TStringGridTimeHelper::TStringGridTimeHelper(QObject* owner) : QObject(owner) {
    // Owned by the helper and not by a table, so one delegate serves each table in turn.
    FDelegate = new TTimeCellDelegate(*this);
}

TStringGridTimeHelper::~TStringGridTimeHelper() {
    // The table must get its former delegate back before the helper's children, this delegate
    // among them, are destroyed.
    SetGrid(nullptr);
}

bool TStringGridTimeHelper::IsValidText(const QString& text) {
    double time = 0;
    return text.isEmpty() || TryTextToTime(text, time);
}

// Detaches from the old table completely before attaching to the new one, so that at most one
// table is served. Setting the same table again does nothing.
void TStringGridTimeHelper::SetGrid(QTableWidget* grid) {
    if (grid == FGrid) return;
    if (FGrid) {
        FGrid->removeEventFilter(this);
        // A delegate that someone else has set since then is left in place.
        if (FGrid->itemDelegate() == FDelegate) FGrid->setItemDelegate(FPreviousDelegate);
    }
    for (const auto& connection : FConnections)
        QObject::disconnect(connection);
    FConnections.clear();
    FGrid = grid;
    // The remembered position belongs to the old table and would point at an unrelated cell of the
    // new one.
    FRememberedRow = FRememberedColumn = -1;
    FRememberedText.clear();
    if (!grid) return;
    grid->installEventFilter(this);
    FPreviousDelegate = grid->itemDelegate();
    grid->setItemDelegate(FDelegate);
    FConnections.push_back(
        QObject::connect(grid, &QTableWidget::currentCellChanged, this,
                         [this](int row, int column) { CurrentCellChanged(row, column); }));
    FConnections.push_back(
        QObject::connect(grid, &QTableWidget::itemChanged, this,
                         [this](QTableWidgetItem* item) { ItemChanged(item->row(), item->column()); }));
    // The cell that is already current sends no change signal, so its text is noted here.
    Remember(grid->currentRow(), grid->currentColumn());
}

// Tests the table and its bounds only; the cell need not have an item yet. The position -1, -1,
// which stands for no cell, fails.
bool TStringGridTimeHelper::IsEditableCell(int row, int column) const {
    return FGrid && row >= 0 && column >= 0 && row < FGrid->rowCount() && column < FGrid->columnCount();
}

QString TStringGridTimeHelper::CellText(int row, int column) const {
    const QTableWidgetItem* item = IsEditableCell(row, column) ? FGrid->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

void TStringGridTimeHelper::SetCellText(int row, int column, const QString& text) {
    if (!IsEditableCell(row, column)) return;
    // The table signals the change during the write, and ItemChanged must know it for the helper's
    // own, or Esc would restore the new text. The former flag value is put back, so nested writes
    // keep it raised.
    const bool writing = std::exchange(FWriting, true);
    if (QTableWidgetItem* item = FGrid->item(row, column))
        item->setText(text);
    else if (!text.isEmpty())
        FGrid->setItem(row, column, new QTableWidgetItem(text));
    FWriting = writing;
}

void TStringGridTimeHelper::Changed() {
    if (OnChange) OnChange(FGrid);
}

void TStringGridTimeHelper::Remember(int row, int column) {
    FRememberedRow = row;
    FRememberedColumn = column;
    FRememberedText = CellText(row, column);
}

void TStringGridTimeHelper::CurrentCellChanged(int row, int column) {
    if (FReverting) return;
    const bool left = row != FRememberedRow || column != FRememberedColumn;
    // Checks the cell that was left, not the one entered. Moves within the same cell do not count.
    if (left && IsEditableCell(FRememberedRow, FRememberedColumn) &&
        !IsValidText(CellText(FRememberedRow, FRememberedColumn))) {
        // The cell holds no time: the operator goes back to it, its editor open. Once the move that
        // left it has ended.
        QTimer::singleShot(
            0, this,
            [this, grid = FGrid, rememberedRow = FRememberedRow, rememberedColumn = FRememberedColumn] {
                // By the time this runs the table may be destroyed, exchanged for another or
                // reduced in size.
                if (!grid || grid != FGrid || !IsEditableCell(rememberedRow, rememberedColumn)) return;
                FReverting = true;
                grid->setCurrentCell(rememberedRow, rememberedColumn);
                FReverting = false;
                // An editor is opened on an item, so a cell without one gets an empty item first.
                if (!grid->item(rememberedRow, rememberedColumn))
                    grid->setItem(rememberedRow, rememberedColumn, new QTableWidgetItem());
                grid->editItem(grid->item(rememberedRow, rememberedColumn));
            });
        // The memory stays with the cell that holds no time, so Esc there still brings back its
        // earlier text.
        return;
    }
    if (left) Remember(row, column);
}

void TStringGridTimeHelper::ItemChanged(int row, int column) {
    // What the program itself puts into the cell the operator is in becomes its text to go back to.
    if (!FWriting && row == FRememberedRow && column == FRememberedColumn)
        FRememberedText = CellText(row, column);
}

// A time is rewritten in full form, so "7:5" and "7:5:59" both become "07:05". Other text is
// stored unchanged for the check on leaving to catch. OnChange is raised only when the cell's text
// really differs: retyping "7:05" over "07:05" reports nothing.
void TStringGridTimeHelper::CommitEditorText(int row, int column, const QString& text) {
    double time = 0;
    const QString stored = !text.isEmpty() && TryTextToTime(text, time) ? TimeToText(time) : text;
    const QString before = CellText(row, column);
    SetCellText(row, column, stored);
    if (stored != before) Changed();
}

// In a table of three columns, column 2 of row 0 leads to column 0 of row 1. From the last cell of
// the table the current cell stays where it is.
void TStringGridTimeHelper::MoveToNextCell(int row, int column) {
    if (!IsEditableCell(row, column)) return;
    if (column + 1 < FGrid->columnCount())
        FGrid->setCurrentCell(row, column + 1);
    else if (row + 1 < FGrid->rowCount())
        FGrid->setCurrentCell(row + 1, 0);
}

void TStringGridTimeHelper::RestoreRememberedText() {
    if (!IsEditableCell(FRememberedRow, FRememberedColumn)) return;
    // Nothing is written or reported when the cell already holds its old text.
    if (CellText(FRememberedRow, FRememberedColumn) == FRememberedText) return;
    SetCellText(FRememberedRow, FRememberedColumn, FRememberedText);
    Changed();
}

void TStringGridTimeHelper::ClearSelection() {
    if (!FGrid) return;
    // Cells without an item are not listed, but they are empty already. The remembered text
    // survives these writes, so Esc can bring back the current cell. OnChange follows once for the
    // whole selection.
    for (const QTableWidgetItem* selected : FGrid->selectedItems())
        SetCellText(selected->row(), selected->column(), QString());
    Changed();
}

namespace {

// The rectangle the table's selection covers; an empty one without a selection.
QTableWidgetSelectionRange SelectionBounds(const QTableWidget& grid) {
    const QList<QTableWidgetSelectionRange> ranges = grid.selectedRanges();
    // The default range has no rows or columns, which is what the callers test for.
    if (ranges.isEmpty()) return {};
    int top = ranges.first().topRow();
    int left = ranges.first().leftColumn();
    int bottom = ranges.first().bottomRow();
    int right = ranges.first().rightColumn();
    // Separate ranges are merged into one box: cells 0,0 and 2,2 alone give three rows by three
    // columns.
    for (const auto& range : ranges) {
        top = std::min(top, range.topRow());
        left = std::min(left, range.leftColumn());
        bottom = std::max(bottom, range.bottomRow());
        right = std::max(right, range.rightColumn());
    }
    return {top, left, bottom, right};
}

} // namespace

void TStringGridTimeHelper::CopySelection() {
    if (!FGrid) return;
    const QTableWidgetSelectionRange range = SelectionBounds(*FGrid);
    // Without a selection the clipboard keeps its content.
    if (range.rowCount() <= 0 || range.columnCount() <= 0) return;
    QStringList rows;
    for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
        QStringList cells;
        for (int column = range.leftColumn(); column <= range.rightColumn(); ++column)
            cells.append(CellText(row, column));
        rows.append(cells.join('\t'));
    }
    QGuiApplication::clipboard()->setText(rows.join("\r\n"));
}

// Reads the text one character at a time and writes a cell when the separator behind it arrives.
// The selection sets only the starting corner, so a larger text runs on beyond it.
void TStringGridTimeHelper::PasteClipboard() {
    if (!FGrid) return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    const QTableWidgetSelectionRange range = SelectionBounds(*FGrid);
    // Without a selection the paste starts at the current cell, or at the first row and column
    // when there is none.
    const int left = range.rowCount() > 0 ? range.leftColumn() : std::max(0, FGrid->currentColumn());
    int row = range.rowCount() > 0 ? range.topRow() : std::max(0, FGrid->currentRow());
    int column = left;
    QString gathered;
    bool stopped = false;
    for (qsizetype i = 0; i < text.size() && !stopped; ++i) {
        const QChar c = text[i];
        if (c != '\t' && c != '\r' && c != '\n') {
            gathered.append(c);
            continue;
        }
        // Cells outside the table are passed over while the position still advances, so the
        // surplus of a wide row does not spill into the next one.
        if (IsEditableCell(row, column)) {
            double time = 0;
            const bool valid = gathered.isEmpty() || TryTextToTime(gathered, time);
            SetCellText(row, column, valid && !gathered.isEmpty() ? TimeToText(time) : gathered);
            // A text that is not a time stays in its cell and ends the paste.
            if (!valid) stopped = true;
        }
        gathered.clear();
        if (c == '\t') {
            ++column;
        } else {
            // CR LF is one line break; taking the LF separately would leave a row out.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++row;
            column = left;
        }
    }
    // The rest after the last separator goes in as it is; nothing after a closing line break.
    const bool endsWithLineBreak = text.endsWith('\n') || text.endsWith('\r');
    // No separator closes the last cell: in "7:00" TAB "8" the 8 is written here, as "08:00".
    // After a closing line break the position is already one row lower, and writing would empty a
    // cell that the text does not cover.
    if (!stopped && !endsWithLineBreak && IsEditableCell(row, column)) {
        double time = 0;
        SetCellText(row, column,
                    !gathered.isEmpty() && TryTextToTime(gathered, time) ? TimeToText(time) : gathered);
    }
    Changed();
}

// Sees keys sent to the table itself. Keys left unhandled here go on to the table, so a plain C or
// V still works as typing.
bool TStringGridTimeHelper::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FGrid || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped, so that Insert on the keypad matches the exact comparisons
    // below.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key->key()) {
    case Qt::Key_Delete:
        ClearSelection();
        return true;
    case Qt::Key_C:
        if (modifiers != Qt::ControlModifier) break;
        CopySelection();
        return true;
    case Qt::Key_Insert:
        if (modifiers == Qt::ControlModifier) {
            CopySelection();
            return true;
        }
        if (modifiers == Qt::ShiftModifier) {
            PasteClipboard();
            return true;
        }
        break;
    case Qt::Key_V:
        if (modifiers != Qt::ControlModifier) break;
        PasteClipboard();
        return true;
    case Qt::Key_Escape:
        RestoreRememberedText();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kord
