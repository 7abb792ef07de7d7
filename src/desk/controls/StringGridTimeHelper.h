#pragma once
// Turns the cells of a table into "hh:mm" time cells: a cell whose text is not a time cannot be left
// (Esc puts back what it held when it was entered), Enter moves on, Delete empties the selected cells,
// Ctrl+C or Ctrl+Insert copies the selection (rows by CR LF, cells by TAB) and Ctrl+V or Shift+Insert
// pastes such text from the selection's top-left cell, stopping at the first text that is not a time.
// The table's headers are its fixed row and column: a drag along the row headers selects whole rows,
// the corner button selects every cell.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <vector>

class QAbstractItemDelegate;
class QTableWidget;

namespace kord {

extern const char* const SInvalidTime; // "'%s' is not a valid time"

// A time of day typed by the operator: hours, minutes and seconds separated by ":" (the minutes and
// seconds may be left out), as a fraction of a day.
bool TryTextToTime(const QString& text, double& time);
// The same, raising SInvalidTime for a text that is not a time.
double TextToTime(const QString& text);
// A time of day as "hh:mm" (24:00 shows as 00:00).
QString TimeToText(double time);

class TStringGridTimeHelper : public QObject {
public:
    explicit TStringGridTimeHelper(QObject* owner = nullptr);
    ~TStringGridTimeHelper() override;
    TStringGridTimeHelper(const TStringGridTimeHelper&) = delete;
    TStringGridTimeHelper& operator=(const TStringGridTimeHelper&) = delete;

    // Serves the table from now on (none: no table); the previous one gets its own handling back.
    void SetGrid(QTableWidget* grid);
    QTableWidget* GetGrid() const { return FGrid; }

    // An empty text or a time.
    static bool IsValidText(const QString& text);

    // Raised with the table whenever the operator changed cells.
    std::function<void(QTableWidget* grid)> OnChange;

    // The keyboard's operations, also for callers.
    void CopySelection();
    void PasteClipboard();
    void ClearSelection();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TTimeCellDelegate;
    friend class TTimeCellDelegate;

    bool IsEditableCell(int row, int column) const;
    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    void Changed();
    void CurrentCellChanged(int row, int column);
    void ItemChanged(int row, int column);
    // The editor commits its text: a time is written as "hh:mm".
    void CommitEditorText(int row, int column, const QString& text);
    // Enter on a valid text: the next cell of the row, else the first of the next row.
    void MoveToNextCell(int row, int column);
    void RestoreRememberedText();
    void Remember(int row, int column);

    QPointer<QTableWidget> FGrid;
    TTimeCellDelegate* FDelegate = nullptr;
    QPointer<QAbstractItemDelegate> FPreviousDelegate;
    std::vector<QMetaObject::Connection> FConnections;
    // The cell entered last and the text it held then.
    int FRememberedRow = -1;
    int FRememberedColumn = -1;
    QString FRememberedText;
    // The helper's own writes, which the remembered text does not follow.
    bool FWriting = false;
    bool FReverting = false;
};

} // namespace kord
