/*
 * Offers the modem's port and baud rate as two lists, either of which may have nothing chosen.
 * Ports travel as numbers in the entries' data while the text is only for display; the baud rate
 * travels as a row index. Refilling the ports reads the choice first and restores it through
 * SetPort, which also adds back a port that has vanished.
 */
#include "desk/editors/frameGsmModemSettings.h"

#include "desk/common/LocalRsReader.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>

namespace kord {

namespace {

// A port without a known path is shown by its number, so port 3 becomes COM3.
QString PortText(int32_t port) {
    const std::string path = TLocalRsReader::GetPortPath(port);
    return QString::fromStdString(path.empty() ? "COM" + std::to_string(port) : path);
}

} // namespace

TframeGsmModemSettings::TframeGsmModemSettings(QWidget* parent) : QFrame(parent) {
    setObjectName("frameGsmModemSettings");
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    cbGsmModemPort = new QComboBox(this);
    cbGsmModemPort->setObjectName("cbGsmModemPort");
    cbGsmModemBaudrate = new QComboBox(this);
    cbGsmModemBaudrate->setObjectName("cbGsmModemBaudrate");
    // Rows follow the array, so a row index is also the array position: 9600 is row 6.
    for (const int32_t rate : GsmModemBaudrates)
        cbGsmModemBaudrate->addItem(QString::number(rate));
    // Adding to an empty combo box selects its first entry; this undoes it.
    cbGsmModemBaudrate->setCurrentIndex(-1);
    layout->addRow(tr("Port"), cbGsmModemPort);
    layout->addRow(tr("Baudrate"), cbGsmModemBaudrate);
    FillPorts();
}

void TframeGsmModemSettings::FillPorts() {
    const int32_t chosen = GetPort();
    cbGsmModemPort->clear();
    for (const int32_t port : TLocalRsReader::GetPresentPorts())
        cbGsmModemPort->addItem(PortText(port), port);
    cbGsmModemPort->setCurrentIndex(-1);
    SetPort(chosen);
}

int32_t TframeGsmModemSettings::GetPort() const {
    return cbGsmModemPort->currentIndex() < 0 ? 0 : cbGsmModemPort->currentData().toInt();
}

void TframeGsmModemSettings::SetPort(int32_t port) {
    if (port <= 0) {
        cbGsmModemPort->setCurrentIndex(-1);
        return;
    }
    int index = cbGsmModemPort->findData(port);
    if (index < 0) {
        cbGsmModemPort->addItem(PortText(port), port);
        index = cbGsmModemPort->count() - 1;
    }
    cbGsmModemPort->setCurrentIndex(index);
}

int32_t TframeGsmModemSettings::GetBaudrateIndex() const {
    return cbGsmModemBaudrate->currentIndex();
}

void TframeGsmModemSettings::SetBaudrateIndex(int32_t index) {
    cbGsmModemBaudrate->setCurrentIndex(index >= 0 && index < cbGsmModemBaudrate->count() ? index : -1);
}

} // namespace kord
