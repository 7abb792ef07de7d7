#pragma once
// The editor of an alarm loop: the controller and the soft-monitored input it is bound to, and how plans
// show it. Only inputs that no other loop holds are offered; the loop's own controller and input are
// always listed.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;

namespace kord {

class TLoop;

extern const char* const SNoControllerInputSelected; // "No controller input selected"

class TfrmEditLoop : public TfrmEditModelObject {
public:
    explicit TfrmEditLoop(QWidget* parent = nullptr);

    QLabel* lblController = nullptr;
    QComboBox* cbController = nullptr;
    QLabel* lblInput = nullptr;
    QComboBox* cbInput = nullptr;
    QLabel* lblIndicationType = nullptr;
    QComboBox* cbIndicationType = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    TLoop* Loop() const;
    void cbControllerChange();
    // The inputs of the selected controller that a loop may take.
    void FillInputs();
};

} // namespace kord
