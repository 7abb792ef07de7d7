#pragma once
// The editor of a controller's input: its usage and what it is connected to, both as the controller
// allows, whether a remote control may shunt it, and its state. The general free-pass input of an
// antipassback master can only be renamed here; its own controller's editor sets it.
#include "desk/editors/frmEditModelObject.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kord {

class TController;
class TInput;
class TModelObject;

extern const char* const SMasked; // "Masked"

class TfrmEditInput : public TfrmEditModelObject {
public:
    explicit TfrmEditInput(QWidget* parent = nullptr);

    QLabel* lblUsage = nullptr;
    QComboBox* cbUsage = nullptr;
    QLabel* lblState = nullptr;
    QLineEdit* stState = nullptr;
    QLabel* lblConnectedObject = nullptr;
    QComboBox* cbConnectedObject = nullptr;
    QCheckBox* cbConnectedToRemoteControl = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TInput* Input() const;
    TController* Controller() const;
    void RefreshConnections();
    // The input that the controller's antipassback master switches free pass with.
    bool IsMastersFreePassInput() const;
    // The selected usage; -1 for none.
    int SelectedUsage() const;
};

} // namespace kord
