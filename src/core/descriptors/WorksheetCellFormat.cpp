#include "core/descriptors/WorksheetCellFormat.h"

namespace kord {

namespace {

uint32_t CellFormatPart(uint32_t format, unsigned shift, uint32_t mask) {
    return format >> shift & mask;
}

void SetCellFormatPart(uint32_t& format, unsigned shift, uint32_t mask, uint32_t value) {
    format = (format & ~(mask << shift)) | (value & mask) << shift;
}

} // namespace

TWorksheetLineType GetWCBorder(uint32_t format, TWorksheetBorderType border) {
    return static_cast<TWorksheetLineType>(CellFormatPart(format, 2u * border, 3u));
}

void SetWCBorder(uint32_t& format, TWorksheetBorderType border, TWorksheetLineType lineType) {
    SetCellFormatPart(format, 2u * border, 3u, lineType);
}

uint8_t GetWCFontIndex(uint32_t format) {
    return static_cast<uint8_t>(CellFormatPart(format, 8, 0xFFu));
}

void SetWCFontIndex(uint32_t& format, uint8_t fontIndex) {
    SetCellFormatPart(format, 8, 0xFFu, fontIndex);
}

TWorksheetHorzAlign GetWCHorzAlign(uint32_t format) {
    return static_cast<TWorksheetHorzAlign>(CellFormatPart(format, 16, 15u));
}

void SetWCHorzAlign(uint32_t& format, TWorksheetHorzAlign align) {
    SetCellFormatPart(format, 16, 15u, align);
}

TWorksheetVertAlign GetWCVertAlign(uint32_t format) {
    return static_cast<TWorksheetVertAlign>(CellFormatPart(format, 20, 15u));
}

void SetWCVertAlign(uint32_t& format, TWorksheetVertAlign align) {
    SetCellFormatPart(format, 20, 15u, align);
}

} // namespace kord
