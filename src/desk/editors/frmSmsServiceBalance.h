#pragma once
// The XML SMS service account's balance and price list, and an invoice for a number of messages: the
// order is priced from the list, and the invoice the service makes is saved as a PDF file and opened.
// The payer and the taxpayer number are stored on OK.
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QUrl;

namespace kord {

class TNotificationSettings;
class TSaveFileDialog;

// The database's notification settings, which the SMS service's dialogs show and store; raises when
// they are missing.
TNotificationSettings& StoredNotificationSettings();

// Creates the dialog, loads the balance and prices and shows it; raises the SMS-service connection
// error when the service cannot be reached.
void ShowSmsServiceBalance();

class TfrmSmsServiceBalance : public QDialog {
public:
    // Opens a saved invoice; answers whether it could.
    using TDocumentOpener = std::function<bool(const QUrl&)>;

    // Shows the stored payer and taxpayer number.
    explicit TfrmSmsServiceBalance(QWidget* parent = nullptr);
    ~TfrmSmsServiceBalance() override;

    // Asks the service for the balance and, when it is one, the prices; raises the SMS-service
    // connection error.
    void LoadBalanceAndPrices();
    // What an order of the quantity typed costs; none when the quantity is no whole number above 0 or
    // no price range holds it.
    std::optional<double> GetOrderSum() const;
    // Asks the service for the invoice, saves it where the operator says and opens it; raises the
    // SMS-service connection error.
    void btnGetInvoiceClick();
    // Stores the payer and the taxpayer number; raises on failure.
    void btnOKClick();

    void SetDocumentOpener(TDocumentOpener opener) { FDocumentOpener = std::move(opener); }
    // Runs inside the transaction of OK; tests make the write fail with it.
    std::function<void()> OnSaving;

    QLineEdit* edBalance = nullptr;
    QTreeWidget* lvPrice = nullptr;
    QLabel* pnlGetPriceError = nullptr;
    QLineEdit* edOrderQuantity = nullptr;
    QLineEdit* edOrderSum = nullptr;
    QLineEdit* edPayer = nullptr;
    QLineEdit* edINN = nullptr;
    QPushButton* btnGetInvoice = nullptr;
    QDialogButtonBox* buttons = nullptr;
    std::unique_ptr<TSaveFileDialog> dlgSaveInvoice;

private:
    struct TPriceRange {
        int32_t Start;
        int32_t Finish;
        double Price;
    };

    void edOrderQuantityChange();
    void ControlChanged();
    void ShowPriceError(const QString& text);

    std::vector<TPriceRange> FPrices;
    TDocumentOpener FDocumentOpener;
};

} // namespace kord
