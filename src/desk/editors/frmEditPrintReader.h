#pragma once
// The editor of a print reader: the printer it prints on, chosen from the printers of the computer
// that runs the controller service. Each opening asks the service for them with a remote call and
// waits a few seconds for the answer; the program keeps painting meanwhile but takes no input, so no
// second editor opens. The call is removed again whether it was answered or not.
#include "desk/editors/frmEditModelObject.h"

#include <QtCore/QStringList>

#include <chrono>

class QComboBox;
class QLabel;

namespace kord {

class TPrintReader;

extern const char* const SNoPrinterSelected;     // "<No printer selected>"
extern const char* const SGetPrinterListCreate;  // "Get printer list (1)"
extern const char* const SGetPrinterListRelease; // "Get printer list (2)"

class TfrmEditPrintReader : public TfrmEditModelObject {
public:
    explicit TfrmEditPrintReader(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;
    // How long an opening waits for the service's answer (5 seconds); tests shorten it.
    static void SetPrinterListWait(std::chrono::milliseconds wait);

    QLabel* lblPrinter = nullptr;
    QComboBox* cbPrinter = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    // The printers the service reported; none when it did not answer in time.
    QStringList RequestPrinters();

    QStringList FPrinters;
};

} // namespace kord
