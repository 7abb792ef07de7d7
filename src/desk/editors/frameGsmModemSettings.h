#pragma once
// The GSM modem pane of the SMS settings: the serial port the modem hangs on and the line's baud rate.
// The ports are those of this computer, shown by their device paths and kept as the port numbers the
// drivers' port map gives them (so a port keeps its number while its adapter is unplugged); the baud
// rates are kept by their position in the list.
#include <QtWidgets/QFrame>

#include <array>
#include <cstdint>

class QComboBox;

namespace kord {

inline constexpr std::array<int32_t, 17> GsmModemBaudrates = {110,    300,    600,    1200,   2400,  4800,
                                                              9600,   14400,  19200,  38400,  56000, 57600,
                                                              115200, 128000, 256000, 460800, 921600};

class TframeGsmModemSettings : public QFrame {
public:
    explicit TframeGsmModemSettings(QWidget* parent = nullptr);

    // Lists the ports present now again; a chosen port stays chosen.
    void FillPorts();
    // The chosen port's number; 0 for none.
    int32_t GetPort() const;
    // Chooses the port's entry; a stored port that is not present now is listed by its last known path
    // (or its name) so that it is kept. 0 chooses nothing.
    void SetPort(int32_t port);
    // The chosen baud rate's position in GsmModemBaudrates; -1 for none.
    int32_t GetBaudrateIndex() const;
    // A position outside the list chooses nothing.
    void SetBaudrateIndex(int32_t index);

    QComboBox* cbGsmModemPort = nullptr;
    QComboBox* cbGsmModemBaudrate = nullptr;
};

} // namespace kord
