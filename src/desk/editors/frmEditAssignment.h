#pragma once
// The editor of an assignment: a worktime scheme of its own given to chosen personnel for a period. The
// scheme's regulations are edited on a working copy written by the dialog's apply; a period that ends
// at 23:59 ends at the very end of that day.
#include "desk/editors/frmEditObject.h"

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace kord {

class TAssignment;
class TCardHolderSet;
class TframeEditWorktimeRuleSet;
class TframeViewCardHolderSet;

class TfrmEditAssignment : public TfrmEditObject {
public:
    explicit TfrmEditAssignment(QWidget* parent = nullptr);
    ~TfrmEditAssignment() override;

    void SetObject(TOBPersistent* object) override;
    TCardHolderSet* GetPersonnel() const { return FCardHolders; }

    QLabel* lblName = nullptr;
    QLineEdit* ledName = nullptr;
    QGroupBox* gbPersonnel = nullptr;
    QPushButton* btChangePersonnel = nullptr;
    TframeViewCardHolderSet* frameViewCardHolderSet1 = nullptr;
    QGroupBox* gbPeriod = nullptr;
    QDateEdit* dtpValidFromDate = nullptr;
    QTimeEdit* dtpValidFromTime = nullptr;
    QDateEdit* dtpExpiresDate = nullptr;
    QTimeEdit* dtpExpiresTime = nullptr;
    QGroupBox* gbWorktime = nullptr;
    TframeEditWorktimeRuleSet* frameEditWorktimeRuleSet1 = nullptr;
    QLabel* lblWorktimeName = nullptr;
    QLineEdit* ledWorktimeName = nullptr;

    void btChangePersonnelClick();
    void frameEditWorktimeRuleSet1btnCopyClick();

protected:
    void ReadObject() override;
    void WriteObject() override;
    void WriteDependents() override;

private:
    TAssignment* Assignment() const;

    TCardHolderSet* FCardHolders = nullptr;
};

} // namespace kord
