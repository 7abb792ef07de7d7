/*
 * Defines the shared device pictures and draws one into a rectangle, passing its bytes to the
 * canvas as PNG.
 */
#include "core/drawings/DevicePictures.h"

#include "core/graphics/Canvas.h"

namespace kord {

TDevicePicture DIHost;
TDevicePicture DIDeviceConnected;
TDevicePicture DIDeviceDisconnected;
TDevicePicture DIDeviceDisabled;

void TDevicePicture::Draw(TCanvas& canvas, const TRect& rect) const {
    if (!FData.empty()) canvas.DrawImage(rect, gcPNGImage, FData);
}

} // namespace kord
