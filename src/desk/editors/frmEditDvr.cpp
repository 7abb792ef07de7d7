/*
 * Edits a video recorder's connection settings, shows the fields its type uses and can search for
 * recorders of type dtPinetron. ReadObject loads the model into the controls, UpdateControls fits
 * the rows to the chosen type and WriteObject stores the values back. Opening the address list
 * leads to StartScan, whose thread touches no widget: it posts its result to the main thread,
 * where ScanFinished keeps the lines in FScanLines for FillAddressList and cbIpAddressSelect.
 * FPasswordTyped tells a password the operator entered from the mask that stands for the stored
 * one.
 */
#include "desk/editors/frmEditDvr.h"

#include "core/registry/KordRegistry.h"
#include "core/video/Dvr.h"
#include "core/video/DvrHelper.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/frmEditUser.h"
#include "rtl/Exception.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace kord {

const char* const SPleaseEnterNumber = "Please enter number";
const char* const SInvalidDvrAddress = "Enter the recorder's IP address or host name";
// Names of the registry values that ScanNetwork reads.
const char* const DvrScanAddressValue = "DvrScanAddress";
const char* const DvrScanPortValue = "DvrScanPort";

namespace {

// The grid's rows below the name.
enum : int {
    dvrRowType,
    dvrRowAddress,
    dvrRowPort,
    dvrRowSerial,
    dvrRowPassword,
    dvrRowEventTime
};

// The range test relies on the order of the type codes: a type inserted between dtDahua and dtRCI
// joins this group, and the one in DvrHasWebPage, by its position alone.
bool DvrIsLoginType(int32_t type) {
    return type == dtDevLine || type == dtPartizan || (type >= dtDahua && type <= dtRCI);
}

bool DvrNeedsNumericPassword(int32_t type) {
    return type == dtPinetron || type == dtIntellex || type == dtPartizan;
}

bool DvrHasWebPage(int32_t type) {
    return type == dtPinetron || type == dtPartizan || (type >= dtDahua && type <= dtRCI);
}

// Accepts only text that is a whole number from end to end: "8000" gives 8000, while "80a", " 80",
// an empty text and a number too large for int give nothing. A leading minus is accepted, a
// leading plus is not.
std::optional<int> DvrParseInteger(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The "KEY:value" tokens of a scan line, in order.
std::vector<std::pair<std::string, std::string>> DvrScanTokens(const std::string& line) {
    // "CH:16|x|PORT:9000" gives the pairs CH/16 and PORT/9000; the middle token has no colon and
    // is dropped. Only the first colon separates, so a value may contain colons itself.
    std::vector<std::pair<std::string, std::string>> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        const std::string token =
            line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (const std::size_t colon = token.find(':'); colon != std::string::npos)
            tokens.emplace_back(token.substr(0, colon), token.substr(colon + 1));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return tokens;
}

bool DvrIsIpAddress(const QString& text) {
    const std::string address = text.toStdString();
    // Sixteen bytes hold an IPv6 address, the larger of the two results; the parsed bytes
    // themselves are not used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// A host name as DNS writes it: dot-separated labels of letters, digits and inner hyphens.
bool DvrIsHostName(const QString& text) {
    // One leading character, up to 61 inner ones and one closing character make the limit of 63
    // per label. An empty label does not match, so "a..b" and a name with a trailing dot are
    // refused.
    static const QRegularExpression label("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$");
    if (text.isEmpty() || text.size() > 253) return false;
    const QStringList labels = text.split('.');
    for (const QString& part : labels)
        if (!label.match(part).hasMatch()) return false;
    return true;
}

} // namespace

// The hook decides whether the list opens. When it returns false the click has no visible effect
// yet, which is how the form puts a search before the list.
void TDvrAddressBox::showPopup() {
    if (OnBeforePopup && !OnBeforePopup()) return;
    QComboBox::showPopup();
}

TfrmEditDvr::TfrmEditDvr(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditDvr");
    setWindowTitle(tr("Edit DVR"));
    auto* panel = new QWidget(tsGeneral);
    panel->setObjectName("pnlDvr");
    FGrid = new QGridLayout(panel);
    FGrid->setContentsMargins(0, 0, 0, 0);
    GetGeneralLayout()->addWidget(panel, 3, 0, 1, 2);

    const auto label = [&](QLabel*& target, const char* name, const QString& caption) {
        target = new QLabel(caption, panel);
        target->setObjectName(name);
    };
    const auto spin = [&](QSpinBox*& target, const char* name, int low, int high) {
        target = new QSpinBox(panel);
        target->setObjectName(name);
        target->setRange(low, high);
        QObject::connect(target, &QSpinBox::valueChanged, this, [this, target] { ControlChanged(target); });
    };
    label(lblDvrType, "lblDvrType", tr("Type"));
    cbDvrType = new QComboBox(panel);
    cbDvrType->setObjectName("cbDvrType");
    const TDvrTypes supported = SupportedDvrTypes();
    // The item data is the type code, because skipping unsupported types makes item indexes differ
    // from codes.
    for (int32_t type = 0; type < DvrTypeCount; ++type)
        if (supported.test(static_cast<std::size_t>(type)))
            cbDvrType->addItem(DvrTypeStrings[static_cast<std::size_t>(type)], type);
    label(lblIpAddress, "lblIpAddress", tr("IP-address"));
    cbIpAddress = new TDvrAddressBox(panel);
    cbIpAddress->setObjectName("cbIpAddress");
    cbIpAddress->setEditable(true);
    cbIpAddress->setInsertPolicy(QComboBox::NoInsert);
    // The first opening starts the search and keeps the list closed; ScanFinished opens it later
    // through FPopupAfterScan. Another click during the search changes nothing, since StartScan
    // returns at once when FScanned is set. After the search the list opens directly.
    cbIpAddress->OnBeforePopup = [this] {
        if (SelectedType() != dtPinetron) return false;
        if (FScanned && !FScanning) return true;
        FPopupAfterScan = true;
        StartScan();
        return false;
    };
    label(lblIPPort, "lblIPPort", tr("Port"));
    spin(seIPPort, "seIPPort", 1, 65535);
    label(lblSerial, "lblSerial", tr("Serial"));
    edSerial = new QLineEdit(panel);
    edSerial->setObjectName("edSerial");
    label(lblChannelCount, "lblChannelCount", tr("Channels"));
    spin(seChannelCount, "seChannelCount", 1, 16);
    label(lblPassword, "lblPassword", tr("Password"));
    edPassword = new QLineEdit(panel);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    label(lblEventClipDuration, "lblEventClipDuration", tr("Event time"));
    spin(seEventClipDuration, "seEventClipDuration", 1, 255);

    FGrid->addWidget(lblDvrType, dvrRowType, 0);
    FGrid->addWidget(cbDvrType, dvrRowType, 1);
    FGrid->addWidget(lblIpAddress, dvrRowAddress, 0);
    FGrid->addWidget(cbIpAddress, dvrRowAddress, 1);
    FGrid->addWidget(lblIPPort, dvrRowPort, 0);
    FGrid->addWidget(seIPPort, dvrRowPort, 1);
    FGrid->addWidget(lblSerial, dvrRowSerial, 0);
    FGrid->addWidget(edSerial, dvrRowSerial, 1);
    FGrid->addWidget(lblPassword, dvrRowPassword, 0);
    FGrid->addWidget(edPassword, dvrRowPassword, 1);
    FGrid->addWidget(lblEventClipDuration, dvrRowEventTime, 0);
    FGrid->addWidget(seEventClipDuration, dvrRowEventTime, 1);
    // Gives the channel widgets their first place; taking them out of a grid they are not in yet
    // does nothing.
    PlaceChannels(false);
    FGrid->setColumnStretch(1, 1);

    btnAdvancedProperties = new QPushButton(tr("Advanced..."), this);
    btnAdvancedProperties->setObjectName("btnAdvancedProperties");
    // In the footer, left of the dialog's own buttons.
    if (auto* buttons = btnOk->parentWidget()->findChild<QHBoxLayout*>())
        buttons->insertWidget(0, btnAdvancedProperties);

    // During loading the index changes because ReadObject selects the stored type, and ReadObject
    // sets the port and address itself.
    QObject::connect(cbDvrType, &QComboBox::currentIndexChanged, this, [this] {
        if (GetLoading()) return;
        cbDvrTypeChange();
        ControlChanged(cbDvrType);
    });
    QObject::connect(cbIpAddress, &QComboBox::editTextChanged, this, [this] { ControlChanged(cbIpAddress); });
    QObject::connect(cbIpAddress, &QComboBox::activated, this, [this] { cbIpAddressSelect(); });
    QObject::connect(edSerial, &QLineEdit::textChanged, this, [this] { ControlChanged(edSerial); });
    // textEdited fires for the operator's typing but not for setText, so putting the mask into the
    // field does not count as a typed password.
    QObject::connect(edPassword, &QLineEdit::textEdited, this, [this] {
        FPasswordTyped = true;
        ControlChanged(edPassword);
    });
    QObject::connect(btnAdvancedProperties, &QPushButton::clicked, this,
                     [this] { btnAdvancedPropertiesClick(); });
    FScanner = &TfrmEditDvr::ScanNetwork;
    FUrlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    resize(460, 380);
}

TfrmEditDvr::~TfrmEditDvr() {
    // The search ends within its wait; what it posts after the form is gone is dropped.
    if (FScanThread.joinable()) FScanThread.join();
    // FScanning still set means that ScanFinished never ran, so the busy cursor pushed by
    // StartScan has to be taken off here.
    if (FScanning) QApplication::restoreOverrideCursor();
}

// The default scanner, which runs on the search thread. Without a port from 1 to 65535 in the
// registry it returns an empty list and sends nothing; the default of 0 therefore means no search.
std::vector<std::string> TfrmEditDvr::ScanNetwork() {
    const int port = KordRegistry().GetInteger(DvrScanPortValue, 0);
    if (port <= 0 || port > 65535) return {};
    return TDvrHelper::ScanDvr(KordRegistry().GetString(DvrScanAddressValue, "127.0.0.1"),
                               static_cast<uint16_t>(port));
}

std::optional<int32_t> TfrmEditDvr::SelectedType() const {
    if (cbDvrType->currentIndex() < 0) return std::nullopt;
    return cbDvrType->currentData().toInt();
}

void TfrmEditDvr::RegisterNotifier() {
    RegisterHandle(this, NotificationMask(nmDestroyed), GetObject());
}

void TfrmEditDvr::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* dvr = dynamic_cast<TDvr*>(GetObject());
    if (!dvr) return;
    // A stored type that is not offered gives -1 and an empty selection, and WriteObject then
    // leaves the type alone.
    cbDvrType->setCurrentIndex(cbDvrType->findData(static_cast<int32_t>(dvr->GetDvrType())));
    cbIpAddress->setEditText(QString::fromStdString(dvr->GetIPAddress()));
    seIPPort->setValue(dvr->GetIPPort());
    edSerial->setText(QString::fromStdString(dvr->GetSerial()));
    // The maximum must be raised before the value is set: the constructor's limit of 16 would cut
    // a stored 32 down to 16.
    seChannelCount->setMaximum(dvr->GetDvrType() == dtIntellex ? 16 : 64);
    seChannelCount->setValue(dvr->GetChannelCount());
    // The stored password stays sealed in the model: only whether there is one shows.
    bool stored = true;
    try {
        stored = !dvr->GetPassword().empty();
    } catch (const std::exception&) {}
    edPassword->setText(stored ? SStoredPasswordMask : QString());
    FPasswordTyped = false;
    seEventClipDuration->setValue(dvr->GetEventClipDuration());
}

// Moves the channel count to the right of the address or of the serial. dtHunter hides its serial
// row, so there the count sits beside the address.
void TfrmEditDvr::PlaceChannels(bool onAddressRow) {
    FGrid->removeWidget(lblChannelCount);
    FGrid->removeWidget(seChannelCount);
    const int row = onAddressRow ? dvrRowAddress : dvrRowSerial;
    FGrid->addWidget(lblChannelCount, row, 2);
    FGrid->addWidget(seChannelCount, row, 3);
}

void TfrmEditDvr::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    const std::optional<int32_t> selected = SelectedType();
    // With no type selected, -1 matches none of the types tested below.
    const int32_t type = selected.value_or(-1);
    lblSerial->setText(DvrIsLoginType(type) ? tr("Login") : tr("Serial"));
    // The login types take the password right after the login.
    if (DvrIsLoginType(type)) {
        setTabOrder(edSerial, edPassword);
        setTabOrder(edPassword, seChannelCount);
    } else {
        setTabOrder(edSerial, seChannelCount);
        setTabOrder(seChannelCount, edPassword);
    }
    lblEventClipDuration->setVisible(type == dtPinetron);
    seEventClipDuration->setVisible(type == dtPinetron);
    const bool serial = type != dtIntellex && type != dtHunter;
    lblSerial->setVisible(serial);
    edSerial->setVisible(serial);
    btnAdvancedProperties->setVisible(DvrHasWebPage(type) || type == dtDevLine);
    // The outside viewer's live view has no driver to start it here yet.
    btnAdvancedProperties->setEnabled(type != dtDevLine);
    // Lowering the maximum also lowers the value: 32 channels become 16 when dtIntellex is picked,
    // and picking another type afterwards does not bring the 32 back.
    seChannelCount->setMaximum(type == dtIntellex ? 16 : 64);
    const bool hunter = type == dtHunter;
    for (QWidget* widget : std::initializer_list<QWidget*>{lblIPPort, seIPPort, lblPassword, edPassword})
        widget->setVisible(!hunter);
    PlaceChannels(hunter);
}

void TfrmEditDvr::cbDvrTypeChange() {
    auto* dvr = dynamic_cast<TDvr*>(GetObject());
    const std::optional<int32_t> type = SelectedType();
    if (!dvr || !type) return;
    // Going back to the recorder's stored type restores its stored port; any other type brings
    // that type's default. Either way a port typed before the change is replaced.
    seIPPort->setValue(*type == dvr->GetDvrType() ? dvr->GetIPPort()
                                                  : DefaultDvrPort[static_cast<std::size_t>(*type)]);
    // clear() empties the edit line together with the list, so the typed address is kept here and
    // put back at the end.
    const QString text = cbIpAddress->currentText();
    if (*type != dtPinetron) {
        cbIpAddress->clear();
    } else if (cbIpAddress->count() == 0) {
        FillAddressList();
    }
    cbIpAddress->setEditText(text);
}

void TfrmEditDvr::FillAddressList() {
    const QString text = cbIpAddress->currentText();
    // Rebuilding the list is not an edit by the operator, so the box must not report it through
    // ControlChanged.
    const QSignalBlocker blocker(cbIpAddress);
    cbIpAddress->clear();
    QStringList addresses;
    for (const std::string& line : FScanLines)
        for (const auto& [key, value] : DvrScanTokens(line))
            if (key == "IP") addresses.push_back(QString::fromStdString(value));
    addresses.sort();
    cbIpAddress->addItems(addresses);
    // Adding items to an empty box selects the first one and writes it into the edit line. The
    // selection is removed and the operator's text restored, so a found address is taken only when
    // it is chosen.
    cbIpAddress->setCurrentIndex(-1);
    cbIpAddress->setEditText(text);
}

void TfrmEditDvr::StartScan() {
    // FScanned is never reset here or in ScanFinished, so a form searches once, even if the search
    // failed or found nothing. This also keeps the assignment below from replacing a thread that
    // is still joinable, which would end the program.
    if (FScanned || SelectedType() != dtPinetron) return;
    FScanned = true;
    FScanning = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The thread gets its own copy of the scanner and a mailbox sender. It captures the form
    // pointer only to hand it on to the posted call and does not use it itself.
    FScanThread = std::thread([scanner = FScanner, sender = FMailbox.Sender(), this] {
        std::vector<std::string> lines;
        std::string failure;
        // An exception leaving the thread function would end the program, so its text travels to
        // the main thread and is shown there after ScanFinished has restored the cursor.
        try {
            if (scanner) lines = scanner();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Runs on the main thread only while the form lives (the mailbox drops it otherwise).
        sender.Post([this, lines = std::move(lines), failure] {
            ScanFinished(lines);
            if (!failure.empty()) ShowErrorBox(failure);
        });
    });
}

void TfrmEditDvr::ScanFinished(std::vector<std::string> lines) {
    // Posting is the last thing the thread does, so this wait is short.
    if (FScanThread.joinable()) FScanThread.join();
    FScanning = false;
    QApplication::restoreOverrideCursor();
    FScanLines = std::move(lines);
    // The operator may have picked another type during the search. The lines are kept all the
    // same, and cbDvrTypeChange fills the list from them on a return to dtPinetron.
    if (SelectedType() == dtPinetron) FillAddressList();
    // exchange clears the wish to open the list even when one of the other conditions fails, so it
    // cannot take effect later.
    if (std::exchange(FPopupAfterScan, false) && isVisible() && SelectedType() == dtPinetron &&
        cbIpAddress->count() > 0)
        cbIpAddress->ShowPopupNow();
}

void TfrmEditDvr::cbIpAddressSelect() {
    if (SelectedType() == dtHunter) return;
    const std::string address = cbIpAddress->currentText().toStdString();
    // The first line whose IP equals the chosen address supplies the values and ends the loop; an
    // address that was not found by the search changes nothing.
    for (const std::string& line : FScanLines) {
        const auto tokens = DvrScanTokens(line);
        const bool match = std::any_of(tokens.begin(), tokens.end(), [&](const auto& token) {
            return token.first == "IP" && token.second == address;
        });
        if (!match) continue;
        // The numbers come from the network: one that is not a number is left out.
        for (const auto& [key, value] : tokens) {
            if (key == "SERIAL") {
                edSerial->setText(QString::fromStdString(value));
            } else if (key == "CH") {
                // The spin boxes keep the value within their range, so "CH:0" becomes 1 and a port
                // of 70000 becomes 65535.
                if (const auto channels = DvrParseInteger(value)) seChannelCount->setValue(*channels);
            } else if (key == "PORT") {
                if (const auto port = DvrParseInteger(value)) seIPPort->setValue(*port);
            }
        }
        return;
    }
}

void TfrmEditDvr::WriteObject() {
    auto* dvr = dynamic_cast<TDvr*>(GetObject());
    TfrmEditModelObject::WriteObject();
    if (!dvr) return;
    const std::optional<int32_t> type = SelectedType();
    dvr->SetIPAddress(cbIpAddress->currentText().toStdString());
    // A hidden port is the type's business, not the operator's: it stays as stored.
    if (type != dtHunter) dvr->SetIPPort(seIPPort->value());
    dvr->SetSerial(edSerial->text().toStdString());
    dvr->SetChannelCount(seChannelCount->value());
    dvr->SetEventClipDuration(seEventClipDuration->value());
    if (type) dvr->SetDvrType(static_cast<TDvrType>(*type));
    // Must follow SetSerial and SetIPAddress above: this type has no visible serial field, and its
    // new address takes the serial's place.
    if (type == dtIntellex) dvr->SetSerial(dvr->GetIPAddress());
    if (type && DvrNeedsNumericPassword(*type)) {
        // The stored password counts when none was typed: it must suit the type as well.
        std::string password;
        if (FPasswordTyped) {
            password = edPassword->text().toStdString();
        } else {
            // A password that cannot be read stays empty here and is refused below like any other
            // text that is not a number.
            try {
                password = dvr->GetPassword();
            } catch (const std::exception&) {}
        }
        if (!DvrParseInteger(password)) {
            edPassword->setFocus();
            throw Exception(SPleaseEnterNumber);
        }
    }
    // Without this condition the mask itself would be stored as the password.
    if (FPasswordTyped) dvr->SetPassword(edPassword->text().toStdString());
}

// Clearing FPasswordTyped keeps a second apply from storing the mask put in below. A password
// typed as empty leaves the field empty, which shows that none is stored.
void TfrmEditDvr::AfterApply() {
    TfrmEditModelObject::AfterApply();
    if (!std::exchange(FPasswordTyped, false)) return;
    const QSignalBlocker blocker(edPassword);
    edPassword->setText(edPassword->text().isEmpty() ? QString() : QString(SStoredPasswordMask));
}

// Returns nothing for a type without a web page and throws for an address or port that cannot be
// used. For dtPinetron with port 9000 the result carries that port and the path "/webserver"; for
// dtDahua it carries no port and the path "/".
std::optional<QUrl> TfrmEditDvr::AdvancedUrl() const {
    const std::optional<int32_t> type = SelectedType();
    if (!type || !DvrHasWebPage(*type)) return std::nullopt;
    const QString address = cbIpAddress->currentText().trimmed();
    const int port = seIPPort->value();
    if ((!DvrIsIpAddress(address) && !DvrIsHostName(address)) || port < 1 || port > 65535)
        throw Exception(SInvalidDvrAddress);
    QUrl url;
    url.setScheme("http");
    // Strict mode leaves the host unset when it does not parse; isValid below is the last test
    // before the address is handed on.
    url.setHost(address, QUrl::StrictMode);
    // The web types after Partizan answer on the default web port.
    if (*type == dtPinetron || *type == dtPartizan) url.setPort(port);
    url.setPath(*type == dtPinetron ? "/webserver" : "/");
    if (!url.isValid()) throw Exception(SInvalidDvrAddress);
    return url;
}

void TfrmEditDvr::btnAdvancedPropertiesClick() {
    std::optional<QUrl> url;
    // The click arrives through a Qt signal, where an exception must not escape, so a refused
    // address becomes a message and nothing is opened.
    try {
        url = AdvancedUrl();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return;
    }
    if (url && FUrlOpener) FUrlOpener(*url);
}

} // namespace kord
