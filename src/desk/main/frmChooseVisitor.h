#pragma once
// The new-guest command's dialog: finds visitors by a part of their name to open one, or makes a new
// visitor with the default visit period and opens its editor.
#include "core/settings/Settings.h"

#include <QtWidgets/QDialog>

class QLineEdit;
class QPushButton;

namespace kord {

class TframeViewVisitorSet;
class TVisitorSet;

extern const char* const SNewVisitor; // "New visitor"

// When a visitor valid from that moment expires under the period setting: a day later, at the end of
// that day, or at the set moment; whole seconds.
double DefaultVisitorExpiry(TDefaultVisitorPeriod period, double validFrom, double specified);

class TfrmChooseVisitor : public QDialog {
public:
    explicit TfrmChooseVisitor(QWidget* parent = nullptr);
    ~TfrmChooseVisitor() override;

    // The visitors whose names hold the trimmed text in any letter case, in the order of Personnel; none
    // for an empty text. The first is selected.
    void btnLookupVisitorClick();
    // Opens the selected visitor's editor; closes with OK once the editor applied changes.
    void frameViewVisitorSet1lvChildrenDblClick();
    // Makes the visitor in one transaction, opens its editor (Cancel deletes the visitor again) and
    // closes with OK; a failure is shown and the dialog stays.
    void btnNewClick();

    TVisitorSet* GetVisitors() const { return FVisitors; }

    QLineEdit* edVisitorName = nullptr;
    QPushButton* btnLookupVisitor = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnCancel = nullptr;
    TframeViewVisitorSet* frameViewVisitorSet1 = nullptr;

private:
    TVisitorSet* FVisitors = nullptr;
};

} // namespace kord
