#pragma once
// The five tolerances of a worktime scheme, in minutes: deviations shorter than these are not counted.
#include "desk/editors/frameEditObject.h"

class QLabel;
class QLineEdit;

namespace kord {

extern const char* const SPleaseEnterIntegerValue; // "Please, enter integer value"

class TframeEditWorktimeDeviations : public TframeEditObject {
public:
    explicit TframeEditWorktimeDeviations(QWidget* parent = nullptr);

    // Checks the edit (none: all five in turn); a text that is not a whole number has the edit focused,
    // the text from its first wrong character on selected, and raises.
    void CheckValues(QLineEdit* edit = nullptr);

    QLineEdit* leEarlyComing = nullptr;
    QLineEdit* leLateComing = nullptr;
    QLineEdit* leLateLeaving = nullptr;
    QLineEdit* leEarlyLeaving = nullptr;
    QLineEdit* leAbsence = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    QLineEdit* AddEdit(const char* objectName, const char* caption, int row);
};

} // namespace kord
