#pragma once
// The base of the dialogs that read cards with an enrolling device (the card search and the card
// deactivation): the "Enrollment device" box, the enroller that reads while the dialog shows, and the
// source the operator chose, kept for the next time. Codes reach CardRead on the main thread.
#include "core/hardware/ReaderType.h"

#include <QtWidgets/QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;

namespace kord {

class TCardEnroller;
class TEnrollingDeviceBox;

class TfrmCardReading : public QDialog {
public:
    ~TfrmCardReading() override;

    // A code read by the enrolling device (also called by tests as the enroller would).
    virtual void CardRead(const std::string& code, int32_t readerType) = 0;

    // Stops reading and keeps the source.
    void done(int result) override;

    TEnrollingDeviceBox* GetDeviceBox() const { return cbEnrollmentDevice; }
    TCardEnroller& GetEnroller() const { return *FEnroller; }

    QLabel* lblFailure = nullptr;

protected:
    // Lays the dialog out in a column whose first row is the device (the descendant adds the rest).
    explicit TfrmCardReading(QWidget* parent);

    // Selects the enroller's device, then its port, else the first entry, and starts reading.
    void showEvent(QShowEvent* event) override;
    void StopReading();

    TEnrollingDeviceBox* cbEnrollmentDevice = nullptr;
    TReaderTypes FReaderTypes = 0;
    std::unique_ptr<TCardEnroller> FEnroller;

private:
    void SourceChosen();
    void StartReading();
    void ShowFailure(const std::string& message);

    // Shown and its source selected: a change of the box is the operator's.
    bool FShown = false;
};

} // namespace kord
