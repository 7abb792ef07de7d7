#pragma once
// The view frames of the hardware elements beside the devices: controller groups, readers, inputs,
// outputs, fuses, doors, access points, elevators and print readers. Each lists the element's settings
// and leads to the objects it is wired to.
#include "desk/views/frameViewObject.h"

class QTabWidget;
class QTreeWidget;

namespace kord {

class TPhysicalAccessPoint;
class TframeViewControllerSet;

class TframeViewControllerGroup : public TframeViewObjectListed {
public:
    explicit TframeViewControllerGroup(QWidget* parent = nullptr);
    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    QTabWidget* pcAdditional = nullptr;
    QWidget* tsChildControllers = nullptr;
    TframeViewControllerSet* frameViewControllerSet1 = nullptr;

protected:
    void FillItems() override;
};

class TframeViewReader : public TframeViewObjectListed {
public:
    explicit TframeViewReader(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewInput : public TframeViewObjectListed {
public:
    explicit TframeViewInput(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewOutput : public TframeViewObjectListed {
public:
    explicit TframeViewOutput(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewFuse : public TframeViewObjectListed {
public:
    explicit TframeViewFuse(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewDoor : public TframeViewObjectListed {
public:
    explicit TframeViewDoor(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewPhysicalDoor : public TframeViewDoor {
public:
    explicit TframeViewPhysicalDoor(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

// The rows of a physical access point: its reader and wired elements (each drawn as a link, with or
// without an element), then its door-time and alarm settings.
class TframeViewAccessPoint : public TframeViewObjectListed {
public:
    explicit TframeViewAccessPoint(QWidget* parent = nullptr);

protected:
    void FillItems() override;
    void AddPhysicalAccessPointRows(const TPhysicalAccessPoint* point);
};

class TframeViewPhysicalAccessPoint : public TframeViewAccessPoint {
public:
    explicit TframeViewPhysicalAccessPoint(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewElevator : public TframeViewObjectListed {
public:
    explicit TframeViewElevator(QWidget* parent = nullptr);

    QSplitter* Splitter1 = nullptr;
    QTabWidget* pcAdditional = nullptr;
    QWidget* tsFloors = nullptr;
    QTreeWidget* lvChildren = nullptr;

protected:
    void FillItems() override;
};

class TframeViewPrintReader : public TframeViewObjectListed {
public:
    explicit TframeViewPrintReader(QWidget* parent = nullptr);

    // The reader's print jobs: kept out of sight, as the reader reports none to the program.
    QSplitter* Splitter1 = nullptr;
    QTreeWidget* ListView1 = nullptr;

protected:
    void FillItems() override;
};

} // namespace kord
