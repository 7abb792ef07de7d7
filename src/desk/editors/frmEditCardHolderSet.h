#pragma once
// "Select employees": a dialog that chooses the cardholders of a set with the personnel selection frame;
// the set changes only when the dialog applies.
#include "desk/editors/frmEditObject.h"

namespace kord {

class TModelSet;
class TframePersonnelSelect;

extern const char* const SSelectEmployees; // "Select employees"

class TfrmEditCardHolderSet : public TfrmEditObject {
public:
    explicit TfrmEditCardHolderSet(QWidget* parent = nullptr);
    ~TfrmEditCardHolderSet() override;

    // Runs the dialog on the set; answers whether it closed with OK.
    static bool EditCardHolderSet(TModelSet* set, QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;
    // The modal run: the frame is activated once the dialog shows.
    int exec() override;

    TframePersonnelSelect* framePersonnelSelect1 = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
};

} // namespace kord
