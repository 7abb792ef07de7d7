#pragma once
// Offered right after a controller is added by hand: creates the doors it serves (one one-way door, one
// two-way door, or two one-way doors, as its readers allow) or, for an elevator master, an elevator
// with a number of levels. Everything is created in one transaction; the first door then becomes the
// selected object everywhere. A failure rolls back and the dialog stays.
#include "rtl/Object.h"

#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace kord {

class TController;

extern const char* const SNewDoor;           // "New door"
extern const char* const SNewElevator;       // "New elevator"
extern const char* const SDoorCreationError; // "Door creation error"
extern const char* const SHowManyLevels;     // "How many levels are served by new elevator?"

class TfrmNewDoorsDialog : public QDialog, public TObject {
public:
    // Prepares the choice for the controller.
    explicit TfrmNewDoorsDialog(TController* controller, QWidget* parent = nullptr);

    // Whether the controller is offered anything: readers, or an elevator master's floors.
    static bool IsOffered(const TController* controller);
    // Shows the dialog modally when the controller is offered anything.
    static void Execute(TController* controller);

    void btnOneWayDoorClick();
    void btnTwoWayDoorClick();
    void btnTwoOneWayDoorsClick();
    void btnElevatorClick();

    QLabel* Label1 = nullptr;
    QPushButton* btnOneWayDoor = nullptr;
    QPushButton* btnTwoWayDoor = nullptr;
    QPushButton* btnTwoOneWayDoors = nullptr;
    QPushButton* btnElevator = nullptr;
    QPushButton* btnCancel = nullptr;
    QSpinBox* seFloorCount = nullptr;

private:
    // The action in one transaction with the main window's hook; raises after a rollback.
    void Create(const std::function<void()>& action);
    void CreateDoor(int32_t doorType);
    // A button's run: a failure is shown and the dialog stays.
    void Run(const std::function<void()>& click);

    TController* FController;
};

} // namespace kord
