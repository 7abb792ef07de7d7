#pragma once
// The search panel under the hardware tree: part of a name and, under "Search Options >>", per kind of
// hardware object whether all, none or only matching objects are shown, with criteria per kind. Apply
// copies the panel into the tree's filter; the filter alone decides what passes.
#include "desk/filters/frameSearchFilter.h"

#include <QtCore/QStringList>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kord {

class THardwareFilter;

class TframeHardwareFilter : public TframeSearchFilter {
public:
    explicit TframeHardwareFilter(QWidget* parent = nullptr);

    // Copies the panel into the filter.
    void WriteToFilter(THardwareFilter& filter) const;
    // Empties the name, sets every list to its first entry and clicks Apply.
    void lblResetClick() override;

    QComboBox *cbDeviceFilter = nullptr, *cbPortFilter = nullptr, *cbInputFilter = nullptr,
              *cbOutputFilter = nullptr, *cbReaderFilter = nullptr, *cbAccessPointFilter = nullptr,
              *cbDoorFilter = nullptr, *cbRoomFilter = nullptr, *cbPlanFilter = nullptr;
    QCheckBox *cbDeviceConnectionCheck = nullptr, *cbDeviceTypeCheck = nullptr,
              *cbDeviceConflictsCheck = nullptr, *cbDeviceStateCheck = nullptr,
              *cbPortConnectionCheck = nullptr, *cbInputUsageCheck = nullptr,
              *cbInputConnectionCheck = nullptr, *cbInputStateCheck = nullptr, *cbOutputUsageCheck = nullptr,
              *cbOutputConnectionCheck = nullptr, *cbOutputStateCheck = nullptr,
              *cbReaderConnectionCheck = nullptr, *cbAccessPointConnectionCheck = nullptr,
              *cbAccessPointStateCheck = nullptr, *cbAccessPointLockCheck = nullptr,
              *cbAccessPointLockTimeCheck = nullptr, *cbAccessPointDoorTimeCheck = nullptr,
              *cbDoorConnectionCheck = nullptr, *cbDoorTypeCheck = nullptr,
              *cbDoorAntipassbackCheck = nullptr;
    QComboBox *cbDeviceConnection = nullptr, *cbDeviceConnectedPort = nullptr, *cbDeviceType = nullptr,
              *cbDeviceConflicts = nullptr, *cbDeviceState = nullptr, *cbPortConnection = nullptr,
              *cbInputUsage = nullptr, *cbInputConnection = nullptr, *cbInputState = nullptr,
              *cbOutputUsage = nullptr, *cbOutputConnection = nullptr, *cbOutputState = nullptr,
              *cbReaderConnection = nullptr, *cbAccessPointConnection = nullptr,
              *cbAccessPointConnectionObject = nullptr, *cbAccessPointState = nullptr,
              *cbAccessPointLock = nullptr, *cbDoorConnection = nullptr, *cbDoorType = nullptr,
              *cbDoorAntipassback = nullptr;
    QSpinBox *seAccessPointLockTimeMin = nullptr, *seAccessPointLockTimeMax = nullptr,
             *seAccessPointDoorTimeMin = nullptr, *seAccessPointDoorTimeMax = nullptr;

private:
    QComboBox* AddKindList(QVBoxLayout* layout, const char* name, const char* caption, bool withCustom,
                           QWidget*& options, QVBoxLayout*& optionsLayout);
    QCheckBox* AddCheck(QVBoxLayout* layout, const char* name, const char* caption, QWidget*& values,
                        QVBoxLayout*& valuesLayout);
    QComboBox* AddList(QVBoxLayout* layout, const char* name, const QStringList& items);
    void DeviceConnectionChanged();
};

} // namespace kord
