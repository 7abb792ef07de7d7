/*
 * Shows the SMS service's balance and price table, works out the cost of an order and fetches its
 * invoice as a PDF. LoadBalanceAndPrices fills the price ranges, GetOrderSum looks up the typed
 * quantity in them, and the resulting sum together with payer and INN decides whether an invoice
 * can be requested. Service calls use credentials copied out under the model lock, which is
 * released before the request. The button handlers catch what the work methods throw and show it;
 * OK stores payer and INN in a transaction.
 */
#include "desk/editors/frmSmsServiceBalance.h"

#include "core/database/OBClient.h"
#include "core/messaging/GetPriceMessage.h"
#include "core/messaging/SMSATTPortType.h"
#include "core/messaging/SmsAttHelpers.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/SaveFileDialog.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <QtCore/QDate>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstring>
#include <exception>

namespace kord {

namespace {

const char* const SPaymentSettingsError = "SMS Service Payment Settings error";
const char* const SNoSettings = "The notification settings are missing from the database";
const char* const SInvoiceNotPdf =
    "The SMS service sent an invoice that is not a PDF document; it was not saved";
const char* const SCannotWriteInvoice = "Cannot write %1: %2";
const char* const SCannotOpenInvoice = "The invoice was saved as %1 but cannot be opened";
const char* const PdfSignature = "%PDF-";

// Both roles are set because a line edit draws its text with Text and a label with WindowText.
// Switching red off takes the application's palette for that kind of widget, not the widget's own,
// which may already be red.
void ShowInRed(QWidget* widget, bool red) {
    QPalette palette = widget->palette();
    const QPalette standard = QApplication::palette(widget);
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : standard.color(QPalette::Text));
    palette.setColor(QPalette::WindowText, red ? QColor(Qt::red) : standard.color(QPalette::WindowText));
    widget->setPalette(palette);
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

// Throws instead of returning null, so callers can use the reference directly. The reference
// points into the shared model; callers here use it under a read lock or inside a transaction.
TNotificationSettings& StoredNotificationSettings() {
    TNotificationSettings* settings = Settings ? Settings->GetNotificationSettings() : nullptr;
    if (!settings) throw Exception(SNoSettings);
    return *settings;
}

void ShowSmsServiceBalance() {
    TfrmSmsServiceBalance form(QApplication::activeWindow());
    // Loading comes before exec, so an exception raised by it reaches the caller and the dialog is
    // never shown.
    form.LoadBalanceAndPrices();
    form.exec();
}

TfrmSmsServiceBalance::TfrmSmsServiceBalance(QWidget* parent)
    : QDialog(parent), dlgSaveInvoice(std::make_unique<TSaveFileDialog>(this)),
      FDocumentOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName("frmSmsServiceBalance");
    setWindowTitle(tr("SMS Service balance"));
    auto* layout = new QVBoxLayout(this);

    auto* balanceRow = new QFormLayout();
    edBalance = NewEdit(this, "edBalance");
    edBalance->setReadOnly(true);
    balanceRow->addRow(tr("Balance"), edBalance);
    layout->addLayout(balanceRow);

    auto* prices = new QGroupBox(tr("Price table"), this);
    prices->setObjectName("gbPrice");
    auto* pricesLayout = new QVBoxLayout(prices);
    lvPrice = new QTreeWidget(prices);
    lvPrice->setObjectName("lvPrice");
    lvPrice->setRootIsDecorated(false);
    lvPrice->setHeaderLabels({tr("Range start"), tr("Range finish"), tr("Price")});
    lvPrice->header()->setSectionResizeMode(QHeaderView::Stretch);
    pnlGetPriceError = new QLabel(prices);
    pnlGetPriceError->setObjectName("pnlGetPriceError");
    pnlGetPriceError->setWordWrap(true);
    ShowInRed(pnlGetPriceError, true);
    pnlGetPriceError->hide();
    pricesLayout->addWidget(lvPrice);
    pricesLayout->addWidget(pnlGetPriceError);
    layout->addWidget(prices, 1);

    auto* order = new QGroupBox(tr("Invoice"), this);
    order->setObjectName("gbInvoice");
    auto* orderForm = new QFormLayout(order);
    edOrderQuantity = NewEdit(order, "edOrderQuantity");
    edOrderSum = NewEdit(order, "edOrderSum");
    edOrderSum->setReadOnly(true);
    edPayer = NewEdit(order, "edPayer");
    edINN = NewEdit(order, "edINN");
    btnGetInvoice = new QPushButton(tr("Get invoice"), order);
    btnGetInvoice->setObjectName("btnGetInvoice");
    orderForm->addRow(tr("Order quantity"), edOrderQuantity);
    orderForm->addRow(tr("Order sum"), edOrderSum);
    orderForm->addRow(tr("Payer"), edPayer);
    orderForm->addRow(tr("INN"), edINN);
    orderForm->addRow(QString(), btnGetInvoice);
    layout->addWidget(order);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(buttons);

    dlgSaveInvoice->SetDefaultExtension("PDF");
    dlgSaveInvoice->SetFilter("*.PDF|*.PDF");

    {
        // Payer and INN are filled in before their change signals are connected, which is why
        // ControlChanged is called by hand right after this block. The order sum is still empty
        // then, so the invoice button starts disabled.
        TModelReadLock model;
        const TNotificationSettings& settings = StoredNotificationSettings();
        edPayer->setText(QString::fromStdString(settings.GetSmsPayer()));
        edINN->setText(QString::fromStdString(settings.GetSmsINN()));
    }
    ControlChanged();

    connect(edOrderQuantity, &QLineEdit::textChanged, this, [this] { edOrderQuantityChange(); });
    connect(edPayer, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
    connect(edINN, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
    connect(btnGetInvoice, &QPushButton::clicked, this, [this] {
        // Exceptions must not travel through Qt's signal delivery and event loop, so they end here
        // as a message and the dialog stays open.
        try {
            btnGetInvoiceClick();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    // A failed write keeps the dialog with the edits.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        try {
            // The order matters: accept is reached only when the write has returned without
            // raising.
            btnOKClick();
            accept();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(460, 520);
}

TfrmSmsServiceBalance::~TfrmSmsServiceBalance() = default;

void TfrmSmsServiceBalance::ShowPriceError(const QString& text) {
    pnlGetPriceError->setText(text);
    pnlGetPriceError->show();
}

// Works in two stages, balance first and then prices. The old results are cleared at the start, so
// after a failure at either stage no earlier balance or price remains on show. Each early return
// still refreshes the order sum, because the ranges it is based on are gone.
void TfrmSmsServiceBalance::LoadBalanceAndPrices() {
    TWaitCursor wait;
    edBalance->clear();
    ShowInRed(edBalance, false);
    lvPrice->clear();
    FPrices.clear();
    pnlGetPriceError->hide();

    std::string login, password;
    std::unique_ptr<TSMSATTPortType> port;
    std::string balance;
    try {
        {
            // Login, password and port are taken into locals so that the lock ends with this block
            // and is not held during the network requests. Missing settings throw inside the outer
            // try and so take the same path as a failed request.
            TModelReadLock model;
            const TNotificationSettings& settings = StoredNotificationSettings();
            login = settings.GetSmsLogin();
            password = settings.GetSmsPassword();
            port = settings.GetProxy();
        }
        balance = port->GetBalance(login, password);
    } catch (...) {
        RaiseSmsAttError();
    }
    // An empty answer counts as a zero balance, not as an error.
    if (balance.empty()) balance = "0";
    // The service answers with either a balance or a status in the same string, and whether it
    // parses as a whole number tells them apart: "150" is shown as the balance, while other text
    // is described in red and the price request is skipped.
    bool whole = false;
    QString::fromStdString(balance).toLongLong(&whole);
    if (!whole) {
        edBalance->setText(QString::fromStdString(GetSmsServiceAnswerDescription(balance)));
        ShowInRed(edBalance, true);
        edOrderQuantityChange();
        return;
    }
    edBalance->setText(QString::fromStdString(balance));

    std::string answer, priceList;
    try {
        answer = port->GetPrice(login, password, priceList);
    } catch (...) {
        RaiseSmsAttError();
    }
    // The returned string is only the status, compared without regard to case; the list itself
    // arrives in priceList as XML.
    if (!SameText(answer, SmsServiceBillingAnswerStrings[ssbacSuccessfully])) {
        ShowPriceError(QString::fromStdString(GetSmsServiceBillingAnswerDescription(answer)));
        edOrderQuantityChange();
        return;
    }
    try {
        const auto list = GetPriceMessage::Getmessage(ParseXMLDocument(priceList));
        // Rows are collected aside and moved into FPrices only once the whole list has been read.
        // If the third row fails to parse, the first two are dropped as well, so no sum is
        // computed from a partial table.
        std::vector<TPriceRange> ranges;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const auto row = list.Get_Stroka(i);
            ranges.push_back({row.Get_Startrange(), row.Get_Finishrange(), PriceStrDouble(row.Get_Price())});
        }
        FPrices = std::move(ranges);
    } catch (const std::exception& e) {
        // The balance stands; only the list could not be read.
        ShowPriceError(QString::fromStdString(e.what()));
    }
    for (const TPriceRange& range : FPrices)
        new QTreeWidgetItem(lvPrice, {QString::number(range.Start), QString::number(range.Finish),
                                      QString::asprintf("%.2f", range.Price)});
    // A quantity may already have been typed, so its sum is worked out again from the new ranges.
    edOrderQuantityChange();
}

// Gives no value for text that is not an int (empty or too large included), for zero or less, and
// for a quantity outside the ranges. Both bounds are inclusive and the first matching range wins.
// The price is per message and applies to the whole quantity: with a range 1000 to 4999 at 0.50,
// 2000 gives 1000.00, while 5000 gives nothing unless another range holds it.
std::optional<double> TfrmSmsServiceBalance::GetOrderSum() const {
    bool whole = false;
    const int quantity = edOrderQuantity->text().toInt(&whole);
    if (!whole || quantity <= 0) return std::nullopt;
    for (const TPriceRange& range : FPrices)
        if (range.Start <= quantity && quantity <= range.Finish) return range.Price * quantity;
    return std::nullopt;
}

// The sum is cleared first, so an invalid quantity leaves it empty. ControlChanged must come last
// because it reads that field, whose own changes are not connected to it.
void TfrmSmsServiceBalance::edOrderQuantityChange() {
    edOrderSum->clear();
    if (const auto sum = GetOrderSum()) edOrderSum->setText(QString::asprintf("%.2f", *sum));
    ControlChanged();
}

// A non-empty sum stands for a valid quantity with a known price, so the quantity needs no check
// of its own here.
void TfrmSmsServiceBalance::ControlChanged() {
    btnGetInvoice->setEnabled(!edOrderSum->text().isEmpty() && !edPayer->text().isEmpty() &&
                              !edINN->text().isEmpty());
}

void TfrmSmsServiceBalance::btnGetInvoiceClick() {
    // Computed again from the quantity, so the service gets the unrounded product and not the
    // two-decimal text on display. A value here also means that the quantity parses as a positive
    // int when it is read again for the request.
    const auto sum = GetOrderSum();
    if (!sum) return;
    std::string answer;
    std::vector<uint8_t> invoice;
    {
        // The enclosing block ends the wait cursor before any message box or the save dialog
        // appears.
        TWaitCursor wait;
        try {
            std::string login, password;
            std::unique_ptr<TSMSATTPortType> port;
            {
                TModelReadLock model;
                const TNotificationSettings& settings = StoredNotificationSettings();
                login = settings.GetSmsLogin();
                password = settings.GetSmsPassword();
                port = settings.GetProxy();
            }
            answer = port->GetAccount(login, password, edOrderQuantity->text().toInt(), *sum,
                                      edPayer->text().toStdString(), edINN->text().toStdString(), invoice);
        } catch (...) {
            RaiseSmsAttError();
        }
    }
    if (!SameText(answer, SmsServiceBillingAnswerStrings[ssbacSuccessfully])) {
        // A refusal by the service is an ordinary answer, shown here without an exception; the
        // dialog stays open with its fields intact.
        ShowErrorBox(GetSmsServiceBillingAnswerDescription(answer));
        return;
    }
    // Only a PDF document is written, and only to a name that opens as one.
    if (invoice.size() < std::strlen(PdfSignature) ||
        std::memcmp(invoice.data(), PdfSignature, std::strlen(PdfSignature)) != 0) {
        // Answers shorter than the five signature bytes also end here: the size is tested first,
        // so memcmp never reads past the data.
        ShowErrorBox(SInvoiceNotPdf);
        return;
    }
    dlgSaveInvoice->SetFileName("Invoice_" + QDate::currentDate().toString("yyyyMMdd") + ".PDF");
    // Cancelling the save dialog drops the invoice, which so far exists only in memory.
    if (!dlgSaveInvoice->Execute()) return;
    QString fileName = dlgSaveInvoice->GetFileName();
    // The extension is appended, not replaced: "bill.PDF" stays as it is, "bill" becomes
    // "bill.pdf" and "bill.txt" becomes "bill.txt.pdf".
    if (!fileName.endsWith(".pdf", Qt::CaseInsensitive)) fileName += ".pdf";
    // QSaveFile writes to a temporary file and puts it under the real name only on commit. If
    // opening, writing in full or committing fails, an existing file of that name keeps its
    // content and the exception carries the reason.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(invoice.data()), static_cast<qint64>(invoice.size())) !=
            static_cast<qint64>(invoice.size()) ||
        !file.commit())
        throw Exception(QString(SCannotWriteInvoice).arg(fileName, file.errorString()).toStdString());
    // The file is already committed, so a failed open is only reported, with the name under which
    // the invoice can be found.
    if (!FDocumentOpener(QUrl::fromLocalFile(fileName)))
        ShowErrorBox(QString(SCannotOpenInvoice).arg(fileName).toStdString());
}

// Raises on failure, which the OK handler relies on to keep the dialog open. The settings are
// fetched anew inside the transaction, and OnSaving runs after both values are set but before the
// transaction ends, so an exception from it counts as a failed save.
void TfrmSmsServiceBalance::btnOKClick() {
    DoInTransaction(
        [this] {
            TNotificationSettings& settings = StoredNotificationSettings();
            settings.SetSmsPayer(edPayer->text().toStdString());
            settings.SetSmsINN(edINN->text().toStdString());
            if (OnSaving) OnSaving();
        },
        SPaymentSettingsError, true);
}

} // namespace kord
