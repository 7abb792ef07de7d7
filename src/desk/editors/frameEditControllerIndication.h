#pragma once
// One row of a controller's indication page: how the readers beep and light in one controller mode. The
// mode's byte carries the beep in bits 0 and 4, the light in bits 1, 2, 5 and 6 and the blinking or
// intermittent frequency in bit 7. A byte is kept as loaded until the operator changes a list of its
// row, so a pattern the lists cannot show exactly is never rewritten on its own.
#include <QtWidgets/QFrame>

#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;

namespace kord {

struct TIndicationChoice {
    const char* Text;
    uint8_t Value;
};
extern const std::array<TIndicationChoice, 3> IndicationBeepChoices;      // mask 0x11
extern const std::array<TIndicationChoice, 10> IndicationLightChoices;    // mask 0x66
extern const std::array<TIndicationChoice, 2> IndicationFrequencyChoices; // mask 0x80

class TframeEditControllerIndication : public QFrame {
public:
    explicit TframeEditControllerIndication(QWidget* parent = nullptr);

    void SetHeaderVisible(bool visible);
    // The mode's caption (a TControllerIndicationMode).
    void SetMode(int32_t mode);
    // Shows the byte without announcing a change.
    void SetValue(uint8_t value);
    uint8_t GetValue() const { return FValue; }
    // The change event of the three lists: the byte becomes what they show, then OnChange runs.
    void ControlChanged();

    std::function<void()> OnChange;

    QFrame* pnlHeader = nullptr;
    QLabel* lblMode = nullptr;
    QComboBox* cbSound = nullptr;
    QComboBox* cbLight = nullptr;
    QComboBox* cbFrequency = nullptr;

private:
    void UpdateFrequencyVisibility();

    uint8_t FValue = 0;
    bool FLoading = false;
};

} // namespace kord
