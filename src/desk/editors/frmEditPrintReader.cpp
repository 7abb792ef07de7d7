/*
 * Lets a print reader's printer be picked from a list fetched by a remote call, or typed in by
 * hand. SetObject fetches the names into FPrinters before the base class takes the object, so that
 * they are there when ReadObject fills the box. RequestPrinters commits the request, polls for the
 * answer up to a deadline, copies the names and destroys the request. The request object is shared
 * with the storage's thread, so its answer is read under the storage lock.
 */
#include "desk/editors/frmEditPrintReader.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/PrinterRequestRemoteCall.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/ModelSet.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace kord {

const char* const SNoPrinterSelected = "<No printer selected>";
const char* const SGetPrinterListCreate = "Get printer list (1)";
const char* const SGetPrinterListRelease = "Get printer list (2)";

namespace {

// Kept in milliseconds. With 5000 here and a check every 100, an unanswered request is polled
// about 50 times.
std::atomic<std::chrono::milliseconds::rep> PrinterListWait{5000};
constexpr std::chrono::milliseconds PrinterCheckInterval{100};
const char* const SErrorSuffix = " error";

} // namespace

TfrmEditPrintReader::TfrmEditPrintReader(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditPrintReader");
    setWindowTitle(tr("Edit printer reader"));
    lblPrinter = new QLabel(tr("Printer"), tsGeneral);
    lblPrinter->setObjectName("lblPrinter");
    cbPrinter = new QComboBox(tsGeneral);
    cbPrinter->setObjectName("cbPrinter");
    // Free text allows a printer that was not reported; NoInsert keeps such text from becoming a
    // list entry.
    cbPrinter->setEditable(true);
    cbPrinter->setInsertPolicy(QComboBox::NoInsert);
    GetGeneralLayout()->addWidget(lblPrinter, 3, 0);
    GetGeneralLayout()->addWidget(cbPrinter, 3, 1);
    GetGeneralLayout()->setRowStretch(4, 1);
    QObject::connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbPrinter); });
    // Typing changes the text without choosing an entry, so the index signal alone would miss it.
    QObject::connect(cbPrinter, &QComboBox::editTextChanged, this, [this] { ControlChanged(cbPrinter); });
}

void TfrmEditPrintReader::SetPrinterListWait(std::chrono::milliseconds wait) {
    PrinterListWait = wait.count();
}

// Setting the object already held, or null, asks for nothing and keeps the names fetched before.
void TfrmEditPrintReader::SetObject(TOBPersistent* object) {
    // A failure to post the request keeps the editor from opening.
    if (object && object != GetObject()) FPrinters = RequestPrinters();
    TfrmEditModelObject::SetObject(object);
}

QStringList TfrmEditPrintReader::RequestPrinters() {
    TWaitCursor hourglass;
    TOBStorage& storage = DatabaseClient().GetStorage();
    TPrinterRequestRemoteCall* call = nullptr;
    // Declared outside the block because the call is still used after the transaction, until the
    // method returns.
    std::optional<TKeepAlive> keep;
    {
        // The block ends before the wait, so neither the notification lock nor the transaction is
        // held while the answer is awaited.
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(storage);
        try {
            call = TModelObject::Create<TPrinterRequestRemoteCall>(nullptr, "Printer request");
            keep.emplace(call);
            call->GetPrinterList();
            transaction.Commit();
        } catch (...) {
            TraceException(std::string(SGetPrinterListCreate) + SErrorSuffix);
            throw;
        }
    }
    // The service's answer arrives through the storage's own thread. Waiting paints the program but
    // delivers no input: a second click cannot open a second editor meanwhile.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PrinterListWait.load());
    // The lock is held for the check alone. Holding it through the sleep would keep out the thread
    // that brings the answer.
    const auto completed = [&] {
        std::lock_guard lock(storage);
        return call->GetCompleted();
    };
    while (!completed() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(PrinterCheckInterval);
    }
    QStringList printers;
    {
        std::lock_guard lock(storage);
        // Completion is tested again under the same lock as the reading, so an answer that arrives
        // just after the deadline still counts. Without one the list stays empty.
        if (call->GetCompleted())
            for (int32_t i = 0; call->GetItems() && i < call->GetItems()->GetCount(); ++i)
                if (const auto* item = call->GetItems()->GetItemsAs<TModelObject>(i))
                    printers << QString::fromStdString(item->GetName());
    }
    // Answered or not, the request goes: unanswered ones would pile up in the database.
    DoInTransaction(
        [&] {
            // A request already being destroyed must not be destroyed a second time.
            if (call->TOBPersistent::GetState() != osDestruction) call->Destroy();
        },
        std::string(SGetPrinterListRelease) + SErrorSuffix, false);
    return printers;
}

void TfrmEditPrintReader::ReadObject() {
    TfrmEditModelObject::ReadObject();
    const auto* reader = dynamic_cast<TPrintReader*>(GetObject());
    if (!reader) return;
    // Filling the box changes both its index and its text, and neither is an edit by the operator.
    const QSignalBlocker blocker(cbPrinter);
    cbPrinter->clear();
    cbPrinter->addItem(tr(SNoPrinterSelected));
    cbPrinter->addItems(FPrinters);
    // A stored name is shown even if the service did not report it, so a missing answer does not
    // lose the reader's printer.
    const QString name = QString::fromStdString(reader->GetPrinterName());
    if (name.isEmpty())
        cbPrinter->setCurrentIndex(0);
    else
        cbPrinter->setEditText(name);
}

void TfrmEditPrintReader::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* reader = dynamic_cast<TPrintReader*>(GetObject());
    if (!reader) return;
    // The placeholder stands for no printer: it is not a printer's name.
    const QString text = cbPrinter->currentText();
    // Other text is stored as it stands, listed or not. A field emptied by hand gives an empty
    // name too, which ReadObject shows as the placeholder.
    reader->SetPrinterName(text == tr(SNoPrinterSelected) ? std::string() : text.toStdString());
}

} // namespace kord
