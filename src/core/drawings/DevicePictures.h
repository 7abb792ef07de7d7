#pragma once
// The pictures device items draw: the host computer, and a device connected, disconnected or disabled.
// They hold no picture until the desktop program fills them from its own pictures at start-up; a program
// without pictures (the service, the tools) leaves them empty, and items then draw nothing for them.
#include "core/graphics/GraphicsTypes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kord {

class TCanvas;

class TDevicePicture {
public:
    // PNG bytes; none empties the picture.
    void Assign(std::vector<uint8_t> png) { FData = std::move(png); }
    bool GetIsEmpty() const { return FData.empty(); }
    std::span<const uint8_t> GetData() const { return FData; }
    // Stretched into rect; nothing when empty.
    void Draw(TCanvas& canvas, const TRect& rect) const;

private:
    std::vector<uint8_t> FData;
};

// Filled on the main thread before the first drawing is shown and only read afterwards.
extern TDevicePicture DIHost;
extern TDevicePicture DIDeviceConnected;
extern TDevicePicture DIDeviceDisconnected;
extern TDevicePicture DIDeviceDisabled;

} // namespace kord
