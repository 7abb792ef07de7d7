#pragma once
// The editor of an elevator: the controller that serves it, its number of levels and how long a level
// may be chosen after a card (none: no limit).
#include "desk/editors/frmEditModelObject.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace kord {

class TElevator;

class TfrmEditElevator : public TfrmEditModelObject {
public:
    static constexpr int MinimalFloorCount = 2;
    static constexpr int MaximalFloorCount = 64;

    explicit TfrmEditElevator(QWidget* parent = nullptr);

    QLabel* lblController = nullptr;
    QComboBox* cbController = nullptr;
    QLabel* lblFloorCount = nullptr;
    QSpinBox* seFloorCount = nullptr;
    QCheckBox* cbFloorSelectionTimeout = nullptr;
    QSpinBox* seFloorSelectionTimeout = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TElevator* Elevator() const;
};

} // namespace kord
