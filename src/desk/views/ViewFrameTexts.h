#pragma once
// Texts the view frames show for stored values: an enumeration's text by a stored (or device-reported)
// value, dates in the system's short form, the device's battery and signal readings.
#include "desk/common/DisplayStrings.h"

#include <QtCore/QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace kord {

// The text at the value's index; empty for a value the list has no text for (device data and old
// databases may hold any number).
template <class Text, size_t N>
QString EnumerationText(const std::array<Text, N>& texts, int64_t value) {
    if (value < 0 || value >= static_cast<int64_t>(N)) return {};
    if constexpr (std::is_same_v<Text, std::string>)
        return QString::fromStdString(texts[static_cast<size_t>(value)]);
    else
        return DisplayText(texts[static_cast<size_t>(value)]);
}

// A stored moment (days since 30 December 1899) in the system's short date (and time) form.
QString ShortDateText(double moment);
QString ShortDateTimeText(double moment);
// The date and time text, or "Never" for a moment never set (0).
QString SynchronizationTimeText(double moment);

// The battery level's format applied to the voltage in millivolts, written in volts with one decimal;
// empty for an unknown level.
QString BatteryLevelText(int64_t level, int32_t millivolts);
// The strength's format applied to the two bytes of each of the two stored levels, each byte a signed
// number; empty for an unknown strength.
QString SignalStrengthText(int64_t strength, int32_t level1, int32_t level2);

} // namespace kord
