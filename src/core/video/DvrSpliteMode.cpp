/*
 * Turns a split mode, an area and a channel number into pixel rectangles. Each mode lies on a
 * square grid whose cells are numbered from 1, row by row; channel N takes cell N unless the mode
 * has a table of start cells and sides. ChannelPanelRect builds on GetChannelRect and takes off
 * the border. The arrays are indexed by the mode's value, so they must keep the order of the enum.
 */
#include "core/video/DvrSpliteMode.h"

#include <utility>

namespace kord {

const std::array<int32_t, SpliteModeCount> PinetronDvrSpliteModeChannelCount = {0,  1,  4,  6,  7,  8, 9,
                                                                                10, 16, 25, 36, 49, 64};

namespace {

// The side of the grid of cells per mode.
constexpr std::array<int32_t, SpliteModeCount> GridSide = {0, 1, 2, 3, 4, 4, 3, 4, 4, 5, 6, 7, 8};

// (top-left cell, side in cells) of the channels of the modes with large channels.
using TCell = std::pair<int32_t, int32_t>;
// On the 3 x 3 grid {1, 2} covers cells 1, 2, 4 and 5, which leaves 3 and 6 to 9 for the small
// channels.
constexpr std::array<TCell, 6> Mode6Cells = {{{1, 2}, {3, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}};
// On the 4 x 4 grid the three large channels cover all but cells 11, 12, 15 and 16.
constexpr std::array<TCell, 7> Mode7Cells = {{{1, 2}, {3, 2}, {9, 2}, {11, 1}, {12, 1}, {15, 1}, {16, 1}}};
constexpr std::array<TCell, 8> Mode8Cells = {
    {{1, 3}, {4, 1}, {8, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}}};
constexpr std::array<TCell, 10> Mode10Cells = {
    {{1, 2}, {3, 2}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}}};

template <std::size_t N>
TCell CellOf(const std::array<TCell, N>& cells, int32_t channel) {
    return cells[static_cast<std::size_t>(channel - 1)];
}

// A side of 2 pixels or less ends with its far edge at or before the near one, which IsEmpty
// reports.
TVideoRect Shrunk(TVideoRect rect) {
    return {rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
}

} // namespace

TPinetronDvrSpliteModes AllSpliteModes() {
    TPinetronDvrSpliteModes modes;
    for (int32_t mode = pdsm1; mode <= pdsm64; ++mode)
        modes.set(static_cast<std::size_t>(mode));
    return modes;
}

TPinetronDvrSpliteModes IntellexSpliteModes() {
    TPinetronDvrSpliteModes modes;
    for (TPinetronDvrSpliteMode mode : {pdsm1, pdsm4, pdsm9, pdsm16})
        modes.set(static_cast<std::size_t>(mode));
    return modes;
}

TVideoRect GetChannelRect(TPinetronDvrSpliteMode mode, int32_t width, int32_t height, int32_t channel) {
    // This also keeps the table lookups in range and g above zero, as pdsmUnknown shows 0
    // channels.
    if (channel < 1 || channel > SpliteModeChannelCount(mode)) return {};
    const int32_t g = GridSide[mode];
    TCell cell{channel, 1};
    switch (mode) {
    case pdsm6:
        cell = CellOf(Mode6Cells, channel);
        break;
    case pdsm7:
        cell = CellOf(Mode7Cells, channel);
        break;
    case pdsm8:
        cell = CellOf(Mode8Cells, channel);
        break;
    case pdsm10:
        cell = CellOf(Mode10Cells, channel);
        break;
    default:
        break;
    }
    const auto [c, s] = cell;
    TVideoRect rect;
    // The product comes before the division, to lose less in rounding. In pdsm6 on 300 x 300,
    // channel 3 is cell 6: Left 2 * 300 / 3 = 200, Top 100, Right 300, Bottom 200.
    rect.Left = (c - 1) % g * width / g;
    rect.Top = (c - 1) / g * height / g;
    rect.Right = rect.Left + width * s / g;
    rect.Bottom = rect.Top + height * s / g;
    return rect;
}

TVideoRect VideoBoxRect(int32_t width, int32_t height) {
    const int32_t a = width * 3 / 4;
    // A 400 x 600 parent gives a = 300 and the box {0, 150, 400, 450}; 800 x 450 gives a = 600,
    // too high, so c = 600 and {100, 0, 700, 450}.
    if (a < height) return {0, (height - a) / 2, width, (height - a) / 2 + a};
    const int32_t c = height * 4 / 3;
    return {(width - c) / 2, 0, (width - c) / 2 + c, height};
}

TVideoRect ChannelPanelRect(TPinetronDvrSpliteMode mode, int32_t width, int32_t height, int32_t channel,
                            int32_t maximized) {
    if (channel < 1 || channel > SpliteModeChannelCount(mode)) return {};
    if (maximized > 0) {
        // A maximized number the mode does not show, such as 9 in pdsm4, leaves all panels empty.
        if (channel != maximized) return {};
        return Shrunk(GetChannelRect(pdsm1, width, height, 1));
    }
    return Shrunk(GetChannelRect(mode, width, height, channel));
}

} // namespace kord
