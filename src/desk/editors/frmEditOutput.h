#pragma once
// The editor of a controller's output: its usage and connection as the controller allows, how the
// relay works and for how long, and its state. The card-collector usages fix the relay to one-second
// impulses; the outputs of Arvelt subordinates count in tenths of a second with a relay timeout.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kord {

class TController;
class TModelObject;
class TOutput;

class TfrmEditOutput : public TfrmEditModelObject {
public:
    explicit TfrmEditOutput(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;
    void cbUsageChange();

    QLabel* lblUsage = nullptr;
    QComboBox* cbUsage = nullptr;
    QLabel* lblWorkingMode = nullptr;
    QComboBox* cbWorkingMode = nullptr;
    QLabel* lblImpulseDuration = nullptr;
    QSpinBox* seImpulseDuration = nullptr;
    QLabel* lblRelayTimeout = nullptr;
    QSpinBox* seRelayTimeout = nullptr;
    QLabel* lblState = nullptr;
    QLineEdit* stState = nullptr;
    QLabel* lblConnectedObject = nullptr;
    QComboBox* cbConnectedObject = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TOutput* Output() const;
    TController* Controller() const;
    bool IsArveltSlave() const;
    // The selected usage (working mode); -1 for none.
    int SelectedUsage() const;
    int SelectedWorkingMode() const;
    void FillConnections(TModelObject* kept);
    void FillWorkingModes();
    // A card collector pushes its card with a one-second impulse, nothing else.
    void ForceCardCollector();

    bool FForced = false;
};

} // namespace kord
