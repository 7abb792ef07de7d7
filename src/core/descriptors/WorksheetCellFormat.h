#pragma once
// The packed format word of a report sheet's cell: the line type of its four borders (2 bits each,
// top, left, bottom, right from bit 0), its font's index among the sheet's fonts (bits 8-15), and its
// horizontal (bits 16-19) and vertical (bits 20-23) alignment. Column descriptors, reports, the stored
// worksheet and the worksheet control all speak this word, so its layout never changes.
#include <cstdint>
#include <string>

namespace kord {

enum TWorksheetLineType : uint8_t {
    ltNone,
    ltSingle
};
enum TWorksheetBorderType : uint8_t {
    btTop,
    btLeft,
    btBottom,
    btRight
};
enum TWorksheetHorzAlign : uint8_t {
    haLeft,
    haRight,
    haCenter
};
enum TWorksheetVertAlign : uint8_t {
    vaTop,
    vaBottom,
    vaCenter
};

inline constexpr uint32_t TopSingle = 1;
inline constexpr uint32_t LeftSingle = 4;
inline constexpr uint32_t BottomSingle = 16;
inline constexpr uint32_t RightSingle = 64;
inline constexpr uint32_t RectSingle = 85;
inline constexpr uint32_t LeftAlign = 0;
inline constexpr uint32_t RightAlign = 65536;
inline constexpr uint32_t HCenterAlign = 131072;
inline constexpr uint32_t TopAlign = 0;
inline constexpr uint32_t BottomAlign = 1048576;
inline constexpr uint32_t VCenterAlign = 2097152;

constexpr uint32_t MakeWCFormat(TWorksheetLineType top, TWorksheetLineType left, TWorksheetLineType bottom,
                                TWorksheetLineType right, uint8_t fontIndex, TWorksheetHorzAlign horzAlign,
                                TWorksheetVertAlign vertAlign) {
    return (static_cast<uint32_t>(top) & 3u) | (static_cast<uint32_t>(left) & 3u) << 2 |
           (static_cast<uint32_t>(bottom) & 3u) << 4 | (static_cast<uint32_t>(right) & 3u) << 6 |
           static_cast<uint32_t>(fontIndex) << 8 | (static_cast<uint32_t>(horzAlign) & 15u) << 16 |
           (static_cast<uint32_t>(vertAlign) & 15u) << 20;
}

// Each getter reads one part of the word; each setter replaces that part and keeps every other bit.
TWorksheetLineType GetWCBorder(uint32_t format, TWorksheetBorderType border);
void SetWCBorder(uint32_t& format, TWorksheetBorderType border, TWorksheetLineType lineType);
uint8_t GetWCFontIndex(uint32_t format);
void SetWCFontIndex(uint32_t& format, uint8_t fontIndex);
TWorksheetHorzAlign GetWCHorzAlign(uint32_t format);
void SetWCHorzAlign(uint32_t& format, TWorksheetHorzAlign align);
TWorksheetVertAlign GetWCVertAlign(uint32_t format);
void SetWCVertAlign(uint32_t& format, TWorksheetVertAlign align);

// One cell as report code hands it to the sheet. The spans count the columns and rows of a merged area
// on each side of the cell; all zero for a cell that is not merged.
struct TDrawableWorksheetCell {
    std::string Text;
    uint32_t Format = 0;
    uint8_t SpanLeft = 0;
    uint8_t SpanRight = 0;
    uint8_t SpanUp = 0;
    uint8_t SpanDown = 0;
};

} // namespace kord
