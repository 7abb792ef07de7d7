// The panes of the two SMS services and the XML SMS service's account dialogs on each engine, against a
// service played on 127.0.0.1: the balance and price list with the order's sum and the invoice, the
// account's registration and activation, the proxy with its check, the HTTPS gateway's balance, and
// what each stores as another client reads it.
#include "desk/editors/EditorFixture.h"

#include "core/messaging/IntisSmsGateway.h"
#include "core/messaging/SMSATTPortType.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "desk/common/SaveFileDialog.h"
#include "desk/editors/frameIntisSettings.h"
#include "desk/editors/frameIttexSettings.h"
#include "desk/editors/frmSmsServiceBalance.h"
#include "desk/editors/frmSmsServiceProxySettings.h"
#include "desk/editors/frmSmsServiceRegistration.h"
#include "rtl/Hash.h"
#include "support/FixedSmsService.h"
#include "support/LocalHttpsServer.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

// The fixture stores these as the SMS account, and the tests compare them with what the service
// receives. The password differs from the login, so a mix-up of the two would show.
const char* const Login = "Tessornet_01";
const char* const Password = "Tessornet_01-sms";
// Two adjoining ranges with a comma as the decimal sign. The dialog shows the prices as 0.95 and
// 0.80, and a quantity of 5001 already lies outside both ranges.
const char* const PriceList = "<message><stroka startrange=\"1\" finishrange=\"1000\" price=\"0,95\"/>"
                              "<stroka startrange=\"1001\" finishrange=\"5000\" price=\"0,8\"/></message>";

// Gives each test a service of its own and a notification object that points at it. Tests change
// the settings through Change and check the outcome through Stored, so what a dialog wrote is read
// back by a second client and not from the objects the dialog worked on.
class SmsServiceDialogsTest : public EditorTest {
protected:
    // The base must run first, because the settings changed here exist only after it. Every test
    // therefore starts with the service's address, login and password already in place.
    void SetUp() override {
        EditorTest::SetUp();
        // In GoogleTest a skip or fatal failure in the base only returns from the base's SetUp, so
        // it has to be asked for here before the settings are touched.
        if (IsSkipped() || HasFatalFailure()) return;
        Change([&] {
            Notification().SetSmsWsdl(Service.DescriptionUrl());
            Notification().SetSmsLogin(Login);
            Notification().SetSmsPassword(Password);
        });
    }
    // Fetches the object anew at each call and dereferences it without a null check, so it may be
    // used only once the settings are loaded.
    static TNotificationSettings& Notification() { return *Settings->GetNotificationSettings(); }

    // The notification settings as another client finds them stored.
    template <class Fn>
    void Stored(Fn&& fn) {
        // A second client on the same connection string has its own storage, so an edit that
        // stayed in this client's memory is not mistaken for a stored one. The lock is held until
        // fn returns, so fn should only read and compare.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        auto* stored =
            dynamic_cast<TNotificationSettings*>(other.Storage->GetObject(Notification().GetObjectId()));
        // The cast gives null both for a missing object and for one of another type. The assertion
        // then returns from this helper only: fn is not run, the test is marked failed, and the
        // caller continues.
        ASSERT_NE(stored, nullptr);
        fn(*stored);
    }

    // A balance dialog loaded from the service as it answers now.
    std::unique_ptr<TfrmSmsServiceBalance> LoadedBalance() {
        // An exception from loading passes through to the caller, and the unique_ptr frees the
        // form on the way. The unreachable service case relies on this.
        auto form = std::make_unique<TfrmSmsServiceBalance>();
        form->LoadBalanceAndPrices();
        return form;
    }

    // Collects the displayed text of each top-level item, column by column, so prices are compared
    // as formatted strings. An empty list gives an empty vector, which is what the cases without
    // prices expect.
    static std::vector<std::vector<std::string>> Rows(const QTreeWidget* list) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int column = 0; column < list->columnCount(); ++column)
                row.push_back(list->topLevelItem(i)->text(column).toStdString());
            rows.push_back(row);
        }
        return rows;
    }
    // The role has to fit the widget: a line edit draws its content with Text, a label with
    // WindowText. Only pure red counts, not a shade of it.
    static bool Red(const QWidget* widget, QPalette::ColorRole role) {
        return widget->palette().color(role) == QColor(Qt::red);
    }

    // GoogleTest builds a new fixture for each test, so answers set in one test do not reach the
    // next. Within a test the recorded calls add up, which is why tests note the count before a
    // step.
    TFixedSmsService Service;
};

// Runs three pairs of answers through a fresh dialog each, then points the settings at an address
// that does not answer as a service.
TEST_F(SmsServiceDialogsTest, TheBalanceShowsThePriceListOrTheServicesAnswerInRed) {
    struct TCase {
        const char* Balance;
        const char* PriceAnswer;
        std::string ShownBalance;
        bool BalanceRed;
        std::vector<std::vector<std::string>> Rows;
        std::string PriceError; // empty: the panel stays hidden
    };
    // In the first case the price answer would succeed, yet no rows are expected because the
    // balance already failed. The second has a capital S, which must be accepted as success too.
    // In the third an empty balance is shown as 0 and is no error, so the prices are asked for and
    // their refusal fills the panel.
    const TCase cases[] = {
        {"BadUser", "successfully", "Неправильно указан логин или пароль", true, {}, ""},
        {"150", "Successfully", "150", false, {{"1", "1000", "0.95"}, {"1001", "5000", "0.80"}}, ""},
        {"", "Пользователь не найден", "0", false, {}, "Пользователь с указанным логином не найден"},
    };
    Service.SetPriceList(PriceList);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Balance);
        Service.SetResult("GetBalance", c.Balance);
        Service.SetResult("GetPrice", c.PriceAnswer);
        // Calls of earlier cases remain in the record, so this count is also the index of the
        // first call made by the present case.
        const size_t callsBefore = Service.Calls().size();
        auto form = LoadedBalance();
        EXPECT_EQ(form->edBalance->text().toStdString(), c.ShownBalance);
        EXPECT_EQ(Red(form->edBalance, QPalette::Text), c.BalanceRed);
        EXPECT_EQ(Rows(form->lvPrice), c.Rows);
        // The form is never shown here, so isVisible would be false for every child. isHidden
        // reports the panel's own state regardless of its parent.
        EXPECT_EQ(!form->pnlGetPriceError->isHidden(), !c.PriceError.empty());
        if (!c.PriceError.empty()) {
            EXPECT_EQ(form->pnlGetPriceError->text().toStdString(), c.PriceError);
            EXPECT_TRUE(Red(form->pnlGetPriceError, QPalette::WindowText));
        }
        // A balance that is no number leaves the prices unasked.
        const auto calls = Service.Calls();
        // BadUser leads to one call, a balance of 150 or an empty one to two. Being an assertion,
        // it also protects the indexing below from a record without a new call.
        ASSERT_EQ(calls.size() - callsBefore, c.BalanceRed ? 1u : 2u);
        EXPECT_EQ(calls[callsBefore].Params.at("User"), Login);
        EXPECT_EQ(calls[callsBefore].Params.at("Password"), Password);
    }

    // A service that cannot be reached is the connection error, before the dialog is shown.
    Change([&] { Notification().SetSmsWsdl(Service.DescriptionUrl() + "-missing"); });
    try {
        LoadedBalance();
        // Reached only if loading did not throw. The handler below then checks that the message is
        // the general connection error.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), SSmsAttConnectionError);
    }
}

// First varies the quantity with payer and INN already filled, then fills the three edits in every
// possible order.
TEST_F(SmsServiceDialogsTest, AnOrderIsPricedFromItsRangeAndTheInvoiceNeedsSumPayerAndInn) {
    Service.SetResult("GetBalance", "150");
    Service.SetResult("GetPrice", "successfully");
    Service.SetPriceList(PriceList);
    auto form = LoadedBalance();
    form->edPayer->setText("Tessornet_01 Ltd");
    form->edINN->setText("7701234567");
    // Zero, negative, non-numeric and fractional quantities give no sum, and neither does 5001,
    // which is past the last range. The whole order takes the price of the range it falls in: 1001
    // pieces cost 1001 * 0.8 = 800.80, not 1000 at 0.95 plus one at 0.8, which would be 950.80.
    const std::pair<const char*, const char*> sums[] = {
        {"0", ""}, {"-5", ""}, {"abc", ""}, {"12.5", ""}, {"5001", ""}, {"100", "95.00"}, {"1001", "800.80"},
    };
    for (const auto& [quantity, sum] : sums) {
        SCOPED_TRACE(quantity);
        form->edOrderQuantity->setText(quantity);
        EXPECT_EQ(form->edOrderSum->text().toStdString(), sum);
        // Payer and INN are set before the loop, so here the button depends on the sum alone.
        EXPECT_EQ(form->btnGetInvoice->isEnabled(), *sum != '\0');
    }

    // Enabled once all three are filled, in whichever order they are typed.
    std::array<int, 3> order = {0, 1, 2};
    QLineEdit* const edits[] = {form->edOrderQuantity, form->edPayer, form->edINN};
    const char* const texts[] = {"100", "Tessornet_01 Ltd", "7701234567"};
    // The array starts sorted, so next_permutation goes through all six orders and returns false
    // when it wraps round to the first.
    do {
        // Without emptying the edits, the texts of the previous order would leave the button
        // enabled at the first step.
        for (QLineEdit* edit : edits)
            edit->clear();
        // The button is checked before each edit is filled, so it must still be disabled with
        // none, one and two of them set, and enabled only after the third.
        for (size_t step = 0; step < order.size(); ++step) {
            EXPECT_FALSE(form->btnGetInvoice->isEnabled());
            edits[order[step]]->setText(texts[order[step]]);
        }
        EXPECT_TRUE(form->btnGetInvoice->isEnabled()) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

// Saves two valid invoices under differently typed names, then tries two that must stop before the
// file dialog: one with wrong content and one the service refuses.
TEST_F(SmsServiceDialogsTest, APdfInvoiceIsSavedAsPdfAndOpenedOtherBytesAreRefused) {
    Service.SetResult("GetBalance", "150");
    Service.SetResult("GetPrice", "successfully");
    Service.SetPriceList(PriceList);
    Service.SetResult("GetAccount", "successfully");
    auto form = LoadedBalance();
    form->edOrderQuantity->setText("100");
    form->edPayer->setText("Tessornet_01 Ltd");
    form->edINN->setText("7701234567");
    QTemporaryDir folder;
    std::vector<QUrl> opened;
    // Replaces the opening of the document, so no viewer starts and the addresses can be compared.
    // Returning true reports that the opening succeeded.
    form->SetDocumentOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QString proposed;
    QString chosen;
    int asked = 0;
    // Stands in for the user at the file dialog. It notes the proposed name before answering, and
    // it reads chosen at the time of the call, so the loop below can set a new name before each
    // click.
    form->dlgSaveInvoice->SetAnswer([&](QFileDialog&) -> std::optional<QString> {
        ++asked;
        proposed = form->dlgSaveInvoice->GetFileName();
        return chosen;
    });
    // Has to exist before the clicks that raise message boxes. It records their texts, which are
    // compared at the end of the test.
    TModalDriver driver;
    // Binary mode keeps the bytes as they were written. A file that cannot be opened reads as an
    // empty string, so a wrong saved name fails the comparison.
    const auto readFile = [](const QString& name) {
        std::ifstream in(name.toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // A name without an extension gets ".PDF"; one with another extension gets ".pdf" added.
    const std::pair<QString, QString> names[] = {
        {folder.filePath("Tessornet_01 invoice"), folder.filePath("Tessornet_01 invoice.PDF")},
        {folder.filePath("Tessornet_01.sh"), folder.filePath("Tessornet_01.sh.pdf")},
    };
    Service.SetInvoice("%PDF-1.4 Tessornet_01 invoice");
    for (const auto& [typed, saved] : names) {
        chosen = typed;
        form->btnGetInvoiceClick();
        EXPECT_EQ(readFile(saved), "%PDF-1.4 Tessornet_01 invoice");
        // Calling back on an empty vector is undefined, so the test must stop here if nothing was
        // opened.
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), QUrl::fromLocalFile(saved));
    }
    EXPECT_EQ(proposed, "Invoice_" + QDate::currentDate().toString("yyyyMMdd") + ".PDF");
    const auto account = Service.LastCall("GetAccount");
    EXPECT_EQ(account.at("User"), Login);
    EXPECT_EQ(account.at("Password"), Password);
    EXPECT_EQ(account.at("KolSMS"), "100");
    // The sum travels without trailing zeros: 100 * 0.95 is shown as 95.00 in the edit but sent as
    // 95.
    EXPECT_EQ(account.at("Summa"), "95");
    EXPECT_EQ(account.at("Firma"), "Tessornet_01 Ltd");
    EXPECT_EQ(account.at("INN"), "7701234567");

    // Bytes that are no PDF document are neither saved nor opened; a refusal shows its description.
    const int askedBefore = asked;
    // Together with the number of questions and of files, this fixes the state after the two good
    // invoices. All three must stay the same through both clicks below.
    const size_t openedBefore = opened.size();
    const int filesBefore = static_cast<int>(QDir(folder.path()).entryList(QDir::Files).size());
    Service.SetInvoice("#!/bin/sh\necho Tessornet_01\n");
    form->btnGetInvoiceClick();
    // The valid document is put back first, so on the second click only the answer to GetAccount
    // can be what prevents the saving.
    Service.SetInvoice("%PDF-1.4 Tessornet_01 invoice");
    Service.SetResult("GetAccount", "Пользователь блокирован");
    form->btnGetInvoiceClick();
    EXPECT_EQ(asked, askedBefore);
    EXPECT_EQ(opened.size(), openedBefore);
    EXPECT_EQ(static_cast<int>(QDir(folder.path()).entryList(QDir::Files).size()), filesBefore);
    // One box for each failed click and none from the two successful ones. The indexes below
    // depend on this count.
    ASSERT_EQ(driver.Boxes.size(), 2u);
    EXPECT_NE(driver.Boxes[0].Text.find("not a PDF document"), std::string::npos) << driver.Boxes[0].Text;
    EXPECT_EQ(driver.Boxes[1].Text, "Пользователь заблокирован сервисом. Выписка счета невозможна");
}

// Presses OK twice on the same dialog, the first time with a write that fails, to show that the
// user can try again without typing anything anew.
TEST_F(SmsServiceDialogsTest, OkStoresThePayerAndAFailedWriteKeepsTheDialogWithTheEdits) {
    TfrmSmsServiceBalance form;
    form.edPayer->setText("Tessornet_01 Ltd");
    form.edINN->setText("7701234567");
    // The form has to be shown, otherwise the visibility checks after each OK would say nothing
    // about whether it stayed open.
    form.show();
    TModalDriver driver;
    // Makes the save throw. The text is expected in a message box, with the dialog still open and
    // nothing in the store.
    form.OnSaving = [] { throw Exception("Tessornet_01 disk full"); };
    form.buttons->button(QDialogButtonBox::Ok)->click();
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Text, "Tessornet_01 disk full");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.edPayer->text(), "Tessornet_01 Ltd");
    Stored([](TNotificationSettings& stored) { EXPECT_EQ(stored.GetSmsPayer(), ""); });

    // With the hook removed, the same edits go through on the second click.
    form.OnSaving = nullptr;
    form.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    Stored([](TNotificationSettings& stored) {
        EXPECT_EQ(stored.GetSmsPayer(), "Tessornet_01 Ltd");
        EXPECT_EQ(stored.GetSmsINN(), "7701234567");
    });
    // The next dialog shows them.
    TfrmSmsServiceBalance again;
    // The edits are filled by constructing the form. LoadBalanceAndPrices is not called here, so
    // the payer's data does not depend on an answer from the service.
    EXPECT_EQ(again.edPayer->text(), "Tessornet_01 Ltd");
    EXPECT_EQ(again.edINN->text(), "7701234567");
}

// Covers the stored values, the document sent and the answers shown. The key rule is the order:
// the edits are written before the service is asked, so they survive a refusal or a lost
// connection.
TEST_F(SmsServiceDialogsTest, RegistrationStoresTheEditsFirstAndShowsTheServicesAnswer) {
    {
        // OK without touching the password keeps the stored one.
        TfrmSmsServiceRegistration form;
        // The edit holds a placeholder instead of the stored password. If OK wrote it back
        // untouched, it would replace the real one, which the check on the stored password below
        // rules out.
        EXPECT_EQ(form.edSmsPassword->text(), SecretShown);
        EXPECT_EQ(form.edSmsLogin->text(), Login);
        EXPECT_EQ(form.cbSmsUserType->count(), 3);
        form.edSmsUserFirstName->setText("Anna");
        form.buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        Stored([](TNotificationSettings& stored) {
            EXPECT_EQ(stored.GetSmsPassword(), Password);
            EXPECT_EQ(stored.GetSmsFirstName(), "Anna");
        });
    }
    // Built after the first form's OK, so it must start with the first name stored there.
    TfrmSmsServiceRegistration form;
    EXPECT_EQ(form.edSmsUserFirstName->text(), "Anna");
    form.edSmsSecondName->setText("Tessornet");
    form.edSmsUserMobilePhone->setText("+7 (999) 123-45-67");
    form.edSmsUserContactPhone->setText("8 495 100-20-30");
    form.edSmsUserPartner->setText("Tessornet_01");
    form.edSmsUserEmail->setText("sms@tessornet.example");
    form.cbSmsUserType->setCurrentIndex(2);
    form.edSmsPassword->clear();
    // Key presses are simulated because QLineEdit reports user edits apart from changes made by
    // setText or clear. The placeholder is cleared beforehand so the typed text stands alone.
    QTest::keyClicks(form.edSmsPassword, "Tessornet_01-new");
    EXPECT_TRUE(form.GetPasswordTyped());
    TModalDriver driver;

    // Covers success, a refusal with a known code and an answer the program does not know, which
    // is quoted back. The success text shows the phone as it was typed, not as bare digits.
    const std::pair<const char*, std::string> answers[] = {
        {"successfully",
         "Пользователь успешно зарегистрирован. Код активации выслан на номер +7 (999) 123-45-67"},
        {"bad_login", "Недопустимый логин"},
        {"Oops", "Неопознанный ответ сервера: Oops"},
    };
    for (const auto& [answer, text] : answers) {
        SCOPED_TRACE(answer);
        Service.SetResult("Registration", answer);
        form.btnSmsUserRegistrationClick();
        ASSERT_FALSE(driver.Boxes.empty());
        EXPECT_EQ(driver.Boxes.back().Caption, "Registration");
        EXPECT_EQ(driver.Boxes.back().Text, text);
    }
    // The document carries what was stored, the phones as digits and the type as its word.
    const std::string message = Service.LastCall("Registration").at("Message");
    pugi::xml_document document;
    // If the message cannot be parsed the test stops here, since otherwise each attribute below
    // would be reported as a separate mismatch.
    ASSERT_TRUE(document.load_string(message.c_str()));
    const pugi::xml_node sent = document.child("message");
    // The two phones lose every character that is not a digit: +7 (999) 123-45-67 becomes
    // 79991234567. The type chosen as index 2 is sent as its word, while the store keeps the
    // number 2.
    const std::pair<const char*, const char*> attributes[] = {
        {"login", Login},
        {"password", "Tessornet_01-new"},
        {"mobtelefon", "79991234567"},
        {"tipe", "ЮрЛицо"},
        {"secondname", "Tessornet"},
        {"firstname", "Anna"},
        {"email", "sms@tessornet.example"},
        {"telefone", "84951002030"},
        {"partner", "Tessornet_01"},
    };
    for (const auto& [name, value] : attributes)
        EXPECT_STREQ(sent.attribute(name).value(), value) << name;
    // The store keeps the phone with its punctuation, so the reduction to digits applies only to
    // the document sent.
    Stored([](TNotificationSettings& stored) {
        EXPECT_EQ(stored.GetSmsPassword(), "Tessornet_01-new");
        EXPECT_EQ(stored.GetSmsUserMobilePhone(), "+7 (999) 123-45-67");
        EXPECT_EQ(stored.GetSmsUserType(), 2);
    });

    // A service out of reach is the connection error; what was typed is stored all the same.
    Change([&] { Notification().SetSmsWsdl(Service.DescriptionUrl() + "-missing"); });
    // The partner is changed after the address was broken, so finding the new value in the store
    // shows that the write does not wait for the service to answer.
    form.edSmsUserPartner->setText("Tessornet_02");
    try {
        form.btnSmsUserRegistrationClick();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), SSmsAttConnectionError);
    }
    Stored([](TNotificationSettings& stored) { EXPECT_EQ(stored.GetSmsPartner(), "Tessornet_02"); });
}

// Answers the input dialog three times with a code and once with an empty one, and compares the
// message box and the recorded calls.
TEST_F(SmsServiceDialogsTest, ActivationSendsTheCodeTypedAndShowsTheCreditsOrTheAnswer) {
    TfrmSmsServiceRegistration form;
    TModalDriver driver;
    const auto typeCode = [&](const QString& code) {
        // The handler must be queued before the click, because the click does not return until the
        // modal dialog is closed. The code is captured by value, as the handler runs after
        // typeCode has returned.
        driver.Then([code](QDialog& dialog) {
            // A cast to a reference throws if the dialog is of another kind, so a wrong dialog
            // cannot pass unnoticed.
            auto& input = dynamic_cast<QInputDialog&>(dialog);
            EXPECT_EQ(input.windowTitle(), "Activation");
            EXPECT_EQ(input.labelText(), "Enter activation code");
            input.setTextValue(code);
            input.accept();
        });
    };
    // A number is taken as the credits granted, an empty answer counts as 0 credits, and the known
    // error code is turned into its description.
    const std::pair<const char*, std::string> answers[] = {
        {"25", "Пользователю начислено 25 SMS-кредитов"},
        {"", "Пользователю начислено 0 SMS-кредитов"},
        {"bad_kod", "Неправильно указан код активации"},
    };
    for (const auto& [answer, text] : answers) {
        SCOPED_TRACE(answer);
        Service.SetResult("ActivationAccount", answer);
        typeCode("4711");
        form.btnSmsUserActivationClick();
        ASSERT_FALSE(driver.Boxes.empty());
        EXPECT_EQ(driver.Boxes.back().Caption, "Activation");
        EXPECT_EQ(driver.Boxes.back().Text, text);
    }
    const auto call = Service.LastCall("ActivationAccount");
    EXPECT_EQ(call.at("User"), Login);
    EXPECT_EQ(call.at("ActivationKod"), "4711");

    // No code typed: nothing is asked.
    const size_t calls = Service.Calls().size();
    // The dialog is accepted here, not cancelled, so it is the empty text itself that must keep
    // the service from being called.
    typeCode("");
    form.btnSmsUserActivationClick();
    EXPECT_EQ(Service.Calls().size(), calls);
    EXPECT_TRUE(driver.Done());
}

// Checks the splitting function on its own, then the form with a stored port it cannot use, and
// last the password left alone and typed.
TEST_F(SmsServiceDialogsTest, TheProxyIsSplitIntoAddressAndPortAndStoredWithThePasswordOnlyWhenTyped) {
    // The host is kept in each case, while the port falls back to 8080 when it is missing, not a
    // number, zero, negative or above 65535, the largest TCP port. So a port of 70000 gives 8080
    // and is not cut down to fit.
    const std::pair<const char*, std::pair<std::string, int32_t>> splits[] = {
        {"proxy.tessornet.test:3128", {"proxy.tessornet.test", 3128}},
        {"proxy.tessornet.test", {"proxy.tessornet.test", 8080}},
        {"proxy.tessornet.test:http", {"proxy.tessornet.test", 8080}},
        {"proxy.tessornet.test:0", {"proxy.tessornet.test", 8080}},
        {"proxy.tessornet.test:-3128", {"proxy.tessornet.test", 8080}},
        {"proxy.tessornet.test:70000", {"proxy.tessornet.test", 8080}},
        {"proxy.tessornet.test:", {"proxy.tessornet.test", 8080}},
        {"", {"", 8080}},
    };
    for (const auto& [text, split] : splits)
        EXPECT_EQ(TfrmSmsServiceProxySettings::SplitProxyServer(text), split) << text;

    Change([&] {
        Notification().SetSmsProxyEnabled(false);
        // The port is not a number on purpose: the form must show 8080 for it, just as the
        // splitting function does.
        Notification().SetSmsProxyServer("proxy.tessornet.test:http");
        Notification().SetSmsProxyUser("Tessornet_01-proxy");
        Notification().SetSmsProxyPassword("proxy-secret");
    });
    TfrmSmsServiceProxySettings form;
    EXPECT_EQ(form.edAddress->text(), "proxy.tessornet.test");
    EXPECT_EQ(form.sePort->value(), 8080);
    EXPECT_EQ(form.edPassword->text(), SecretShown);
    EXPECT_FALSE(form.cbProxyServerEnabled->isChecked());
    // The casts give the list one element type, which the loop needs. The failure text names the
    // control, because the loop would not tell which one was enabled.
    for (QWidget* control : {static_cast<QWidget*>(form.edAddress), static_cast<QWidget*>(form.sePort),
                             static_cast<QWidget*>(form.lblUser), static_cast<QWidget*>(form.edPassword)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    form.cbProxyServerEnabled->setChecked(true);
    EXPECT_TRUE(form.edAddress->isEnabled() && form.sePort->isEnabled() && form.edPassword->isEnabled());
    // On OK the address and port are joined again with a colon, so the stored server becomes
    // proxy.tessornet.test:3128, while the untouched password keeps its value.
    form.sePort->setValue(3128);
    form.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    Stored([](TNotificationSettings& stored) {
        EXPECT_TRUE(stored.GetSmsProxyEnabled());
        EXPECT_EQ(stored.GetSmsProxyServer(), "proxy.tessornet.test:3128");
        EXPECT_EQ(stored.GetSmsProxyPassword(), "proxy-secret");
    });

    TfrmSmsServiceProxySettings typed;
    // Clearing removes the placeholder, so only the simulated keys form the new password that is
    // compared below.
    typed.edPassword->clear();
    QTest::keyClicks(typed.edPassword, "proxy-secret-2");
    typed.btnOKClick();
    Stored([](TNotificationSettings& stored) { EXPECT_EQ(stored.GetSmsProxyPassword(), "proxy-secret-2"); });
}

// Presses the check three times on one form and tells by the number of requests at the proxy which
// way each connection went.
TEST_F(SmsServiceDialogsTest, CheckConnectionReachesTheServiceThroughTheProxyOfTheEdits) {
    TLocalHttpProxy proxy("Tessornet_01-proxy", "proxy-secret");
    // The last colon separates host and port. The form must show the same two parts that are cut
    // from the address here.
    const auto colon = proxy.Address().rfind(':');
    Change([&] {
        Notification().SetSmsProxyEnabled(true);
        Notification().SetSmsProxyServer(proxy.Address());
        Notification().SetSmsProxyUser("Tessornet_01-proxy");
        Notification().SetSmsProxyPassword("proxy-secret");
    });
    // Even a refusal of the login counts as a working connection, since the check only needs an
    // answer to come back. The request is sent with an empty user.
    Service.SetResult("GetBalance", "BadUser");
    TfrmSmsServiceProxySettings form;
    EXPECT_EQ(form.edAddress->text().toStdString(), proxy.Address().substr(0, colon));
    EXPECT_EQ(form.sePort->value(), std::stoi(proxy.Address().substr(colon + 1)));
    TModalDriver driver;

    // The stored password, then a wrong one typed, then no proxy at all.
    form.btnCheckClick();
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Proxy settings");
    EXPECT_EQ(driver.Boxes[0].Text, "Connection established successfully");
    const size_t forwarded = proxy.Requests().size();
    // A lower bound only, so the test does not depend on the exact number of requests a check
    // takes. The number itself is kept for comparison with the next step.
    EXPECT_GE(forwarded, 2u);
    EXPECT_EQ(Service.LastCall("GetBalance").at("User"), "");

    // The edit is not cleared first, because any text other than the stored password will do here.
    QTest::keyClicks(form.edPassword, "-wrong");
    try {
        form.btnCheckClick();
        FAIL() << "the proxy must refuse the wrong password";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), SSmsAttConnectionError);
    }
    // Requests the proxy turned away are recorded too, so the count must have grown. It then
    // becomes the baseline for the check without a proxy.
    const size_t refused = proxy.Requests().size();
    EXPECT_GT(refused, forwarded);

    // OK is not pressed, so the check must follow the state of the checkbox in the dialog. A
    // second success box with no new request at the proxy shows a direct connection.
    form.cbProxyServerEnabled->setChecked(false);
    form.btnCheckClick();
    EXPECT_EQ(driver.Boxes.size(), 2u);
    EXPECT_EQ(proxy.Requests().size(), refused);
}

// Plays the HTTPS gateway for the balance: the timestamp page, and the balance for the account signed
// with its key.
class TBalanceGateway {
public:
    // Serves both as the content of the timestamp page and as part of the expected signature, so
    // both sides sign with the same value and the result can be repeated.
    static constexpr const char* Timestamp = "1797465600";
    static constexpr const char* ApiKey = "Tessornet_01-api-key";

    // The lambda captures nothing and calls a static function, so the server does not depend on
    // the object still being constructed.
    TBalanceGateway() : FServer([](const THttpRequest& request) { return Answer(request); }) {}
    // The certificate to trust is left to the caller: the gateway's own lets the connection
    // succeed, and that of another gateway makes it fail. The client uses this server's address,
    // so the gateway must outlive it.
    std::unique_ptr<TIntisSmsGateway> Client(const std::filesystem::path& trusted) const {
        auto client = std::make_unique<TIntisSmsGateway>(FServer.Url());
        client->SetCaFile(trusted);
        return client;
    }
    const std::filesystem::path& Certificate() const { return FServer.Certificate(); }
    std::vector<THttpRequest> Requests() const { return FServer.Requests(); }

private:
    // Answers the timestamp page by its exact path and treats any other target as a balance query,
    // whose signature decides between the amount and the error.
    static THttpResponse Answer(const THttpRequest& request) {
        THttpResponse response;
        if (request.Target == "/get/timestamp.php") {
            response.Body = Timestamp;
            return response;
        }
        std::map<std::string, std::string> params;
        // Takes what follows the question mark. Without one, npos + 1 wraps to 0 and the whole
        // target is parsed as the query.
        std::istringstream query(request.Target.substr(request.Target.find('?') + 1));
        // Splits at each ampersand and then at the first equals sign. Values are taken as they
        // arrive, without percent decoding, which is enough for the plain logins used here.
        for (std::string item; std::getline(query, item, '&');)
            params[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
        // Builds the signature from login, the word xml, timestamp and key, joined in this order
        // without separators. For the fixture's login the text hashed is
        // Tessornet_01xml1797465600Tessornet_01-api-key, so a change to the login or the key
        // changes the result.
        const std::string signature =
            TMD5::ToString(TMD5::CalculateForStringThreadSafe(params["login"] + "xml" + Timestamp + ApiKey));
        // A parameter that was not sent reads as an empty string, which never equals an MD5 text,
        // so an unsigned request gets error 6 as well.
        response.Body = params["signature"] == signature
                            ? "<response><money>150.25</money><currency>RUB</currency></response>"
                            : "<response><error>6</error></response>";
        return response;
    }

    TLocalHttpsServer FServer;
};

// Follows one key through the pane: the stored key signs first, then a typed one is refused,
// stored, and finally kept when only the login changes.
TEST_F(SmsServiceDialogsTest, TheGatewayPaneAsksTheBalanceWithTheStoredOrTypedKeyAndStoresAKeyOnlyWhenTyped) {
    Change([&] {
        Notification().SetSmsSender("Tessornet");
        Notification().SetSmsApiKey(TBalanceGateway::ApiKey);
    });
    TBalanceGateway gateway;
    TframeIntisSettings pane;
    // The factory holds the gateway by reference, so the gateway is declared before the pane and
    // is destroyed after it.
    pane.SetGatewayFactory([&] { return gateway.Client(gateway.Certificate()); });
    pane.LoadFrom(Notification());
    EXPECT_EQ(pane.edSmsSender->text(), "Tessornet");
    EXPECT_EQ(pane.edSmsLogin->text(), Login);
    EXPECT_EQ(pane.edApiKey->text(), SecretShown);
    EXPECT_TRUE(pane.edBalance->isReadOnly());
    pane.btnUpdateBalanceClick();
    EXPECT_EQ(pane.edBalance->text(), "150.25");
    // The key never travels.
    for (const THttpRequest& request : gateway.Requests())
        EXPECT_EQ(request.Target.find(TBalanceGateway::ApiKey), std::string::npos);

    // A key typed is the one that signs; the gateway refuses a wrong one.
    pane.edApiKey->clear();
    // This key differs from the one the gateway signs with, so the signatures do not match and
    // error 6 comes back as the exception checked below.
    QTest::keyClicks(pane.edApiKey, "Tessornet_01-other-key");
    try {
        pane.btnUpdateBalanceClick();
        FAIL() << "no error";
    } catch (const EIntisSmsGatewayError& e) {
        EXPECT_STREQ(e.what(), "INTIS006: Не корректная подпись");
    }
    // The 150.25 from the earlier request must be gone, so that a failed update does not leave an
    // old balance on display.
    EXPECT_EQ(pane.edBalance->text(), "");

    // The key is written only when typed.
    Change([&] { pane.SaveTo(Notification()); });
    Stored([](TNotificationSettings& stored) { EXPECT_EQ(stored.GetSmsApiKey(), "Tessornet_01-other-key"); });
    // Loading again resets the typed mark. Without that, the next save would take the placeholder
    // for a new key.
    pane.LoadFrom(Notification());
    EXPECT_FALSE(pane.GetApiKeyTyped());
    // Only the login is edited, so the save must write it and leave the stored key as it was.
    pane.edSmsLogin->setText("Tessornet_02");
    Change([&] { pane.SaveTo(Notification()); });
    Stored([](TNotificationSettings& stored) {
        EXPECT_EQ(stored.GetSmsApiKey(), "Tessornet_01-other-key");
        EXPECT_EQ(stored.GetSmsLogin(), "Tessornet_02");
    });
}

// Uses two gateways with the same answers, so that only the trusted certificate can make the
// difference.
TEST_F(SmsServiceDialogsTest, TheGatewayPaneRefusesAServerWithAnotherCertificate) {
    Change([&] { Notification().SetSmsApiKey(TBalanceGateway::ApiKey); });
    TBalanceGateway gateway;
    TBalanceGateway other;
    TframeIntisSettings pane;
    // The client connects to the first gateway but trusts the certificate of the second.
    pane.SetGatewayFactory([&] { return gateway.Client(other.Certificate()); });
    pane.LoadFrom(Notification());
    EXPECT_THROW(pane.btnUpdateBalanceClick(), EIntisSmsGatewayError);
    // The connection has to fail during the TLS handshake, before any HTTP request, so neither the
    // login nor a signature reaches the server.
    EXPECT_TRUE(gateway.Requests().empty());
    EXPECT_EQ(pane.edBalance->text(), "");
}

// Checks the values loaded, the two shortcut buttons, the values stored, and then each button that
// opens an account dialog.
TEST_F(SmsServiceDialogsTest, TheServicePaneKeepsSenderZoneAndDeliveryWindowAndOpensTheAccountDialogs) {
    Change([&] {
        Notification().SetSmsSender("Tessornet");
        Notification().SetSmsTimeZone(7);
        // Times of day are stored as fractions of a day: 8.5 / 24 has to appear as 8:30 and 20.0 /
        // 24 as 20:00.
        Notification().SetSmsDeliveryFromTime(8.5 / 24);
        Notification().SetSmsDeliveryToTime(20.0 / 24);
    });
    TframeIttexSettings pane;
    pane.LoadFrom(Notification());
    EXPECT_EQ(pane.edSmsSender->text(), "Tessornet");
    EXPECT_EQ(pane.cbTimeZone->currentData().toInt(), 7);
    EXPECT_EQ(pane.dtpDeliveryFromTime->time(), QTime(8, 30));
    EXPECT_EQ(pane.dtpDeliveryToTime->time(), QTime(20, 0));

    // The whole day runs from 0:01:00 to 23:59:59 in the edits. The store keeps whole minutes, so
    // the seconds of the end time are dropped and it becomes 23 * 60 + 59 = 1439 minutes of 1440.
    pane.btnSmsWholeDay->click();
    EXPECT_EQ(pane.dtpDeliveryFromTime->time(), QTime(0, 1, 0));
    EXPECT_EQ(pane.dtpDeliveryToTime->time(), QTime(23, 59, 59));
    pane.cbTimeZone->setCurrentIndex(0);
    // The zone is compared by the item's data, not by its position in the list, and the default
    // has to be the item with the value 4.
    pane.btnSmsDefaultTimeZone->click();
    EXPECT_EQ(pane.cbTimeZone->currentData().toInt(), 4);
    pane.edSmsSender->setText("Tessornet_01");
    Change([&] { pane.SaveTo(Notification()); });
    Stored([](TNotificationSettings& stored) {
        EXPECT_EQ(stored.GetSmsSender(), "Tessornet_01");
        EXPECT_EQ(stored.GetSmsTimeZone(), 4);
        EXPECT_EQ(stored.GetSmsDeliveryFromTime(), 1 / 1440.0);
        EXPECT_EQ(stored.GetSmsDeliveryToTime(), 1439 / 1440.0);
    });

    // The three buttons open the account's dialogs.
    Service.SetResult("GetBalance", "150");
    // The answers are set before the balance button is clicked, so that its dialog has a balance
    // and prices to load.
    Service.SetResult("GetPrice", "successfully");
    Service.SetPriceList(PriceList);
    TModalDriver driver;
    std::vector<std::string> shown;
    // The order of the buttons is the order of the titles expected below.
    for (QPushButton* button : {pane.btnSmsProxySettings, pane.btnSmsUserRegistration, pane.btnSmsBalance}) {
        // Queued before the click, since the dialog blocks it. The handler notes the title and
        // rejects the dialog, so that click can return and the next button gets its turn.
        driver.Then([&](QDialog& dialog) {
            shown.push_back(dialog.windowTitle().toStdString());
            dialog.reject();
        });
        button->click();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"SMS Service Proxy Settings",
                                               "SMS Service Account Registration", "SMS Service balance"}));
    // No message box may have appeared, so the three dialogs opened and closed without reporting
    // an error.
    EXPECT_TRUE(driver.Boxes.empty());
}

} // namespace
