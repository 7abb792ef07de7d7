#pragma once
// Edits the criteria of a cardholder filter: wanted values of the additional fields, one row per field,
// and the text criteria on access rights and worktime. Each value list offers what the model holds,
// gathered on its first drop-down.
#include "core/database/base/ObjectId.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QShowEvent;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace kord {

class TCardHolderFilter;

extern const char* const SSelectEmployeesByAdditionalFields; // "Select employees by additional fields"

class TfrmEditFieldsFilter : public QDialog {
public:
    // Answers true when the operator confirmed with OK; the filter then holds the dialog's criteria.
    static bool Execute(TCardHolderFilter& filter, QWidget* parent = nullptr);

    explicit TfrmEditFieldsFilter(QWidget* parent = nullptr);
    ~TfrmEditFieldsFilter() override;

    // One row per field definition the operator may use, at its index in Fields, with the filter's
    // value; then the nine text criteria and the worktime date.
    void Load(const TCardHolderFilter& filter);
    // Writes the rows (an empty value drops that field's criterion), the nine texts and the date.
    void Save(TCardHolderFilter& filter) const;
    // Empties every value and sets the worktime date to today.
    void Reset();

    // Each list is filled once, on its first drop-down or key.
    void FillFieldValues(int row);
    void FillAccessLists();
    void FillWorktimeLists();

    int GetRowCount() const { return static_cast<int>(FRows.size()); }
    QLabel* GetRowLabel(int row) const { return FRows[static_cast<size_t>(row)].Label; }
    QComboBox* GetRowBox(int row) const { return FRows[static_cast<size_t>(row)].Box; }
    // The nine criteria's boxes, in the order of the filter's indexes.
    QComboBox* GetCriterionBox(int index) const;

    QTabWidget* pcFilter = nullptr;
    QWidget* tsGeneral = nullptr;
    QWidget* tsAccess = nullptr;
    QWidget* tsWorktime = nullptr;
    QComboBox* cbAccessPoint = nullptr;
    QComboBox* cbAccessSchedule = nullptr;
    QComboBox* cbAccessScheduleStartDate = nullptr;
    QComboBox* cbAccessSchedulePeriod = nullptr;
    QComboBox* cbWorktimeRoom = nullptr;
    QComboBox* cbWorktimeSubject = nullptr;
    QComboBox* cbWorktimeSchedule = nullptr;
    QComboBox* cbWorktimeScheduleStartDate = nullptr;
    QComboBox* cbWorktimeSchedulePeriod = nullptr;
    QDateEdit* dtpWorktimeDate = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnReset = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TRow {
        QWidget* Panel = nullptr;
        QLabel* Label = nullptr;
        QComboBox* Box = nullptr;
        TObjectId Definition; // none for a row the operator may not use
        bool Filled = false;
    };

    void EnsureRows(int count);
    // Grows the form by the rows' missing height while it stays below eight tenths of the screen;
    // beyond that the tab scrolls.
    void FitRows();
    QComboBox* CreateBox(QWidget* parent, const char* name, std::function<void()> onDropDown);

    std::vector<TRow> FRows;
    QVBoxLayout* FRowLayout = nullptr;
    bool FAccessFilled = false;
    bool FWorktimeFilled = false;
};

} // namespace kord
