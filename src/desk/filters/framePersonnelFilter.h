#pragma once
// The search panel under the personnel tree: part of a name and, under "Search Options >>", criteria on
// employees (own access, own worktime, badge name, additional field values) and on cards (status, code,
// PIN, alarm unsetting, VIP, security, expiry dates). Apply copies the panel into the tree's filter.
#include "desk/filters/frameSearchFilter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QTableWidget;

namespace kord {

class TPersonnelFilter;

class TframePersonnelFilter : public TframeSearchFilter {
public:
    explicit TframePersonnelFilter(QWidget* parent = nullptr);

    // Copies the panel into the filter. Without "Additional fields" ticked the filter keeps no field
    // criterion: the panel shows none.
    void WriteToFilter(TPersonnelFilter& filter) const;
    // Everything back to "All", "Any" and unticked, then Apply.
    void lblResetClick() override;
    // Shows or hides the field grid with the box, refreshing it when shown.
    void cbFieldsClick();
    // The grid: one row per additional field the operator may see, values kept for the fields that
    // remain.
    void RefreshFields();

    QComboBox *cbPersonFilter = nullptr, *cbOwnAccess = nullptr, *cbOwnWorktime = nullptr;
    QLineEdit* edBadgeName = nullptr;
    QCheckBox* cbFields = nullptr;
    QTableWidget* sgFields = nullptr;
    QWidget* pnlFields = nullptr;
    QComboBox *cbCardFilter = nullptr, *cbCardType = nullptr, *cbCardDisalarm = nullptr, *cbCardVIP = nullptr,
              *cbCardSecurity = nullptr;
    QLineEdit *edCardCode = nullptr, *edCardPIN = nullptr;
    QCheckBox *cbCardExpiredAfter = nullptr, *cbCardExpiredBefore = nullptr;
    QDateEdit *dtCardExpiredAfter = nullptr, *dtCardExpiredBefore = nullptr;
    QWidget *pnlEmployeeOptions = nullptr, *pnlCardOptions = nullptr;

private:
    void ResetFieldGrid();
};

} // namespace kord
