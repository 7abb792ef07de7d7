/*
 * Edits one indication byte through three lists, each of which owns the bits of its own mask.
 * SetValue splits the byte with the masks and selects the matching entries, while ControlChanged
 * goes the other way and ORs the values of the selected entries together. The choice tables drive
 * both directions: an entry's position is its list index, and its value is stored as the item's
 * data. FLoading keeps the selections made by SetValue from coming back as changes by the
 * operator.
 */
#include "desk/editors/frameEditControllerIndication.h"

#include "core/hardware/HardwareStateTexts.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace kord {

const std::array<TIndicationChoice, 3> IndicationBeepChoices = {
    {{"no beep", 0x00}, {"continuous", 0x01}, {"intermittent", 0x11}}};
// Red is 0x04, green 0x02 and yellow both; the same bits four places higher stand for blinking, so
// red blinking is 0x04 + 0x40 = 0x44. The two-colour entries mix the halves differently, as
// red-yellow does with 0x24. Order matters, since SetValue takes the first entry that fits.
const std::array<TIndicationChoice, 10> IndicationLightChoices = {{{"no indication", 0x00},
                                                                   {"red", 0x04},
                                                                   {"green", 0x02},
                                                                   {"yellow", 0x06},
                                                                   {"red blinking", 0x44},
                                                                   {"green blinking", 0x22},
                                                                   {"yellow blinking", 0x66},
                                                                   {"red-green", 0x64},
                                                                   {"red-yellow", 0x24},
                                                                   {"green-yellow", 0x42}}};
const std::array<TIndicationChoice, 2> IndicationFrequencyChoices = {{{"1 Hz", 0x00}, {"5 Hz", 0x80}}};

namespace {

// The masks do not overlap, so the three selected values can be joined with a plain OR.
constexpr uint8_t BeepMask = 0x11;
constexpr uint8_t LightMask = 0x66;
constexpr uint8_t FrequencyMask = 0x80;
constexpr int ListWidth = 120;

// A colour that is both steady and blinking counts as blinking.
uint8_t NormalizeLight(uint8_t light) {
    // Drops the steady bit of a colour whose blinking bit is set too: 0x66 becomes 0x64 and then
    // 0x60, and 0x44 becomes 0x40.
    if ((light & 0x22) == 0x22) light &= ~0x02;
    if ((light & 0x44) == 0x44) light &= ~0x04;
    return light;
}

template <size_t N>
void Fill(QComboBox* list, const std::array<TIndicationChoice, N>& choices) {
    for (const TIndicationChoice& choice : choices)
        list->addItem(QObject::tr(choice.Text), choice.Value);
}

template <size_t N>
int FindChoice(const std::array<TIndicationChoice, N>& choices, uint8_t value) {
    for (size_t i = 0; i < N; ++i)
        if (choices[i].Value == value) return static_cast<int>(i);
    // As a combo box index, -1 means that nothing is selected.
    return -1;
}

// A list without a selection contributes no bits.
uint8_t Selected(const QComboBox* list) {
    return list->currentIndex() < 0 ? 0 : static_cast<uint8_t>(list->currentData().toUInt());
}

} // namespace

TframeEditControllerIndication::TframeEditControllerIndication(QWidget* parent) : QFrame(parent) {
    setObjectName("frameEditControllerIndication");
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlHeader = new QFrame(this);
    pnlHeader->setObjectName("pnlHeader");
    auto* header = new QGridLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 0);
    const char* const titles[] = {"Mode", "Beep", "Lighting", "Frequency"};
    for (int column = 0; column < 4; ++column) {
        auto* title = new QLabel(tr(titles[column]), pnlHeader);
        title->setObjectName(QString("lblHeader%1").arg(column + 1));
        if (column > 0) title->setFixedWidth(ListWidth);
        header->addWidget(title, 0, column);
    }
    header->setColumnStretch(0, 1);
    pnlHeader->setVisible(false);
    lblMode = new QLabel(this);
    lblMode->setObjectName("lblMode");
    cbSound = new QComboBox(this);
    cbSound->setObjectName("cbSound");
    cbLight = new QComboBox(this);
    cbLight->setObjectName("cbLight");
    cbFrequency = new QComboBox(this);
    cbFrequency->setObjectName("cbFrequency");
    // The lists are filled before their signals are connected, because the first item added to an
    // empty combo box already changes its current index.
    Fill(cbSound, IndicationBeepChoices);
    Fill(cbLight, IndicationLightChoices);
    Fill(cbFrequency, IndicationFrequencyChoices);
    layout->addWidget(pnlHeader, 0, 0, 1, 4);
    layout->addWidget(lblMode, 1, 0);
    int column = 1;
    for (QComboBox* list : {cbSound, cbLight, cbFrequency}) {
        list->setFixedWidth(ListWidth);
        // A kept frequency list keeps its place when hidden.
        QSizePolicy policy = list->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        list->setSizePolicy(policy);
        layout->addWidget(list, 1, column++);
        QObject::connect(list, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
    }
    layout->setColumnStretch(0, 1);
    SetValue(0);
}

void TframeEditControllerIndication::SetHeaderVisible(bool visible) {
    pnlHeader->setVisible(visible);
}

// A mode outside the caption table, negative ones included, leaves the caption empty.
void TframeEditControllerIndication::SetMode(int32_t mode) {
    lblMode->setText(mode >= 0 && mode < static_cast<int32_t>(ControllerIndicationModeStrings.size())
                         ? tr(ControllerIndicationModeStrings[static_cast<size_t>(mode)])
                         : QString());
}

void TframeEditControllerIndication::SetValue(uint8_t value) {
    // Selecting entries below fires the lists' change signals; with the flag set ControlChanged
    // ignores them, and FValue keeps the byte exactly as given.
    FLoading = true;
    FValue = value;
    cbSound->setCurrentIndex(FindChoice(IndicationBeepChoices, value & BeepMask));
    // The exact pattern first: "red-green" (0x64) would normalise to "yellow blinking" (0x60 as well).
    const uint8_t light = value & LightMask;
    int lightIndex = FindChoice(IndicationLightChoices, light);
    // Runs only when no entry has the exact bits. For example 0x26 normalises to 0x24 and shows as
    // "red-yellow", while 0x20 shows as "green blinking", whose 0x22 also normalises to 0x20.
    for (size_t i = 0; lightIndex < 0 && i < IndicationLightChoices.size(); ++i)
        if (NormalizeLight(IndicationLightChoices[i].Value) == NormalizeLight(light))
            lightIndex = static_cast<int>(i);
    cbLight->setCurrentIndex(lightIndex);
    cbFrequency->setCurrentIndex(FindChoice(IndicationFrequencyChoices, value & FrequencyMask));
    UpdateFrequencyVisibility();
    FLoading = false;
}

void TframeEditControllerIndication::ControlChanged() {
    if (FLoading) return;
    // Intermittent beep, red blinking and 5 Hz give 0x11 | 0x44 | 0x80 = 0xD5. The frequency
    // counts even while its list is hidden.
    FValue = Selected(cbSound) | Selected(cbLight) | Selected(cbFrequency);
    UpdateFrequencyVisibility();
    if (OnChange) OnChange();
}

void TframeEditControllerIndication::UpdateFrequencyVisibility() {
    // A frequency has a meaning only for something that pulses: 0x10 is set just in the
    // intermittent beep, and 0x60 covers the blinking bits of both colours.
    cbFrequency->setVisible((Selected(cbSound) & 0x10) != 0 || (Selected(cbLight) & 0x60) != 0);
}

} // namespace kord
