#pragma once
// The split modes of a video window (how many channels it shows and how they are laid out) and the
// arithmetic of the channel panels: pure functions, shared by every driver and the video surface.
#include <array>
#include <bitset>
#include <cstdint>

namespace kord {

enum TPinetronDvrSpliteMode : int32_t {
    pdsmUnknown,
    pdsm1,
    pdsm4,
    pdsm6,
    pdsm7,
    pdsm8,
    pdsm9,
    pdsm10,
    pdsm16,
    pdsm25,
    pdsm36,
    pdsm49,
    pdsm64
};
inline constexpr int32_t SpliteModeCount = 13;
inline bool IsKnownSpliteMode(int32_t value) {
    return value >= 0 && value < SpliteModeCount;
}
// Bit n for mode n.
using TPinetronDvrSpliteModes = std::bitset<SpliteModeCount>;

// Channels shown per split mode.
extern const std::array<int32_t, SpliteModeCount> PinetronDvrSpliteModeChannelCount;
inline int32_t SpliteModeChannelCount(TPinetronDvrSpliteMode mode) {
    return IsKnownSpliteMode(mode) ? PinetronDvrSpliteModeChannelCount[mode] : 0;
}
// pdsm1 .. pdsm64.
TPinetronDvrSpliteModes AllSpliteModes();
// pdsm1, pdsm4, pdsm9, pdsm16.
TPinetronDvrSpliteModes IntellexSpliteModes();

// Right and bottom are exclusive.
struct TVideoRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TVideoRect&) const = default;
};

// Where channel N (from 1) of the mode lies in an area of Width x Height; empty for a channel the mode
// does not show.
TVideoRect GetChannelRect(TPinetronDvrSpliteMode mode, int32_t width, int32_t height, int32_t channel);
// The centred 4:3 box of the channel panels inside the parent's area (relative to the parent).
TVideoRect VideoBoxRect(int32_t width, int32_t height);
// A channel panel's bounds inside the box: its layout rectangle shrunk by 1 pixel on every side. With a
// maximized channel (0 = none) that channel takes the whole box and the others of the mode none.
TVideoRect ChannelPanelRect(TPinetronDvrSpliteMode mode, int32_t width, int32_t height, int32_t channel,
                            int32_t maximized);

} // namespace kord
