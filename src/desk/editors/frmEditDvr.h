#pragma once
// The editor of a digital video recorder: its type (the types this computer supports), address, port,
// login (shown as "Serial" or "Login"), password, channels and event clip time. A recorder of the first
// type is found by a search of the network when its address list first drops down; the types with a web
// page open it with "Advanced...". The stored password never shows: the edit holds a mask and the
// password is written only when the operator typed one.
#include "desk/common/MainThreadMailbox.h"
#include "desk/editors/frmEditModelObject.h"

#include <QtCore/QUrl>
#include <QtWidgets/QComboBox>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kord {

extern const char* const SPleaseEnterNumber;  // "Please enter number"
extern const char* const SInvalidDvrAddress;  // "Enter the recorder's IP address or host name"
extern const char* const SStoredPasswordMask; // "********"
extern const char* const DvrScanAddressValue; // registry: where the search probe goes
extern const char* const DvrScanPortValue;    // registry: the probe's port; 0 searches nothing

// An address list that asks before it drops down: its owner may fill it first and drop it down later.
class TDvrAddressBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Answers whether the list drops down now.
    std::function<bool()> OnBeforePopup;
    void showPopup() override;
    // Drops the list down without asking.
    void ShowPopupNow() { QComboBox::showPopup(); }
};

class TfrmEditDvr : public TfrmEditModelObject {
public:
    // The recorders found: one "IP:…|SERIAL:…|CH:…|PORT:…" line each.
    using TScanner = std::function<std::vector<std::string>()>;
    // Opens a web page; answers whether it could.
    using TUrlOpener = std::function<bool(const QUrl&)>;

    explicit TfrmEditDvr(QWidget* parent = nullptr);
    ~TfrmEditDvr() override;

    // The search of the registry's address and port; nothing without a port.
    static std::vector<std::string> ScanNetwork();
    void SetScanner(TScanner scanner) { FScanner = std::move(scanner); }
    void SetUrlOpener(TUrlOpener opener) { FUrlOpener = std::move(opener); }

    // The selected type; none when nothing is selected.
    std::optional<int32_t> SelectedType() const;
    // Starts the search once per editor (for the first type only); the list fills when it ends.
    void StartScan();
    bool GetScanning() const { return FScanning; }
    bool GetScanned() const { return FScanned; }
    // The web page of "Advanced..." for the type, address and port shown; raises with
    // SInvalidDvrAddress when the address is neither an IP address nor a host name, or the port is out
    // of range; none for a type without a page.
    std::optional<QUrl> AdvancedUrl() const;
    void btnAdvancedPropertiesClick();
    // Takes the values of the scan line of the address shown (not for the type without a login).
    void cbIpAddressSelect();

    QLabel* lblDvrType = nullptr;
    QComboBox* cbDvrType = nullptr;
    QLabel* lblIpAddress = nullptr;
    TDvrAddressBox* cbIpAddress = nullptr;
    QLabel* lblIPPort = nullptr;
    QSpinBox* seIPPort = nullptr;
    QLabel* lblSerial = nullptr;
    QLineEdit* edSerial = nullptr;
    QLabel* lblChannelCount = nullptr;
    QSpinBox* seChannelCount = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edPassword = nullptr;
    QLabel* lblEventClipDuration = nullptr;
    QSpinBox* seEventClipDuration = nullptr;
    QPushButton* btnAdvancedProperties = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;
    // A password once stored shows masked like any stored one.
    void AfterApply() override;
    // Changes of the recorder elsewhere do not reload the form; its deletion closes it.
    void RegisterNotifier() override;

private:
    void cbDvrTypeChange();
    void FillAddressList();
    void ScanFinished(std::vector<std::string> lines);
    void PlaceChannels(bool onAddressRow);

    QGridLayout* FGrid = nullptr;
    bool FPasswordTyped = false;
    bool FScanned = false;
    bool FScanning = false;
    bool FPopupAfterScan = false;
    std::vector<std::string> FScanLines;
    TScanner FScanner;
    TUrlOpener FUrlOpener;
    TMainThreadMailbox FMailbox;
    std::thread FScanThread;
};

} // namespace kord
