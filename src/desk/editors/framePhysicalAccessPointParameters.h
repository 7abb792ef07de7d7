#pragma once
// The parameters of a physical access point, shared by its own editor and by the editor of the door's
// access point: the reader that serves it, how long the door may stay open and which alarms are off.
// Visible only with a point; the owning editor loads and writes it.
#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace kord {

class TPhysicalAccessPoint;

class TframePhysicalAccessPointParameters : public QWidget {
public:
    explicit TframePhysicalAccessPointParameters(QWidget* parent = nullptr);

    // None hides the frame.
    void SetObject(TPhysicalAccessPoint* point);
    TPhysicalAccessPoint* GetObject() const { return FPoint; }
    void Load();
    void Write();
    // Called with the control the operator changed.
    std::function<void(QObject*)> OnChange;

    QLabel* lblReader = nullptr;
    QComboBox* cbReader = nullptr;
    QCheckBox* cbControllOpenType = nullptr;
    QSpinBox* seOpenTime = nullptr;
    QCheckBox* cbTooLongAlarmDisabled = nullptr;
    QSpinBox* seClosingTime = nullptr;
    QCheckBox* cbForcedOpenAlarmDisabled = nullptr;

private:
    void ControlChanged(QObject* control);
    void UpdateEnabled();

    TPhysicalAccessPoint* FPoint = nullptr;
    bool FLoading = false;
};

} // namespace kord
