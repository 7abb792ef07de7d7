#pragma once
// The commands an operator gives a door (or a floor) of a controller. The number is what a stored door
// command holds; from the stored call down to the datagram the command travels as this type.
#include <cstdint>
#include <optional>

namespace kord {

enum TPhysicalDoorCommand : int32_t {
    pdcNormal,
    pdcLetIn,
    pdcLetOut,
    pdcFreePass,
    pdcBlock,
    pdcFreePassIn,
    pdcFreePassOut,
    pdcShunt,
    pdcUnshunt
};

// The command a stored number stands for; none for a number that is no command.
constexpr std::optional<TPhysicalDoorCommand> PhysicalDoorCommandOf(int32_t value) {
    if (value < pdcNormal || value > pdcUnshunt) return std::nullopt;
    return static_cast<TPhysicalDoorCommand>(value);
}

// Shunting and unshunting reach the door's inputs, every other command its sides.
constexpr bool IsShuntingCommand(TPhysicalDoorCommand command) {
    return command == pdcShunt || command == pdcUnshunt;
}

} // namespace kord
