#pragma once
// The editor of a door attached to a controller: its type (a turnstile where the controller drives
// one), antipassback, PIN entering time, quick pass and the controller. The type list offers what the
// chosen controller can serve, and the controller list the controllers that can serve the chosen type.
// An elevator floor shows only its name.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace kord {

class TController;
class TPhysicalDoor;

extern const char* const SAntipassback; // "Antipassback"

class TfrmEditPhysicalDoor : public TfrmEditModelObject {
public:
    // The type list's value of the turnstile item.
    static constexpr int TurnstileItem = 2;

    explicit TfrmEditPhysicalDoor(QWidget* parent = nullptr);

    QLabel* lblDoorType = nullptr;
    QComboBox* cbDoorType = nullptr;
    QLabel* lblAntipassback = nullptr;
    QComboBox* cbAntipassback = nullptr;
    QLabel* lblPinEnterTime = nullptr;
    QSpinBox* sePinEnterTime = nullptr;
    QLabel* lblController = nullptr;
    QComboBox* cbController = nullptr;
    QLabel* lblQuickPass = nullptr;
    QComboBox* cbQuickPass = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TPhysicalDoor* Door() const;
    void FillDoorTypes();
    void FillControllers();
    // The selected type; -1 for none.
    int SelectedDoorType() const;
};

} // namespace kord
