#pragma once
// The page header or footer strip above or below the worksheet grid: the title's left, centre and
// right texts with their field codes filled in, boxed; no height at all for a blank title. The same
// strip prints itself onto each page between the margins.
#include "core/reports/StoredWorksheet.h"
#include "desk/reports/WorksheetPageLayout.h"
#include "desk/reports/WorksheetPainter.h"

#include <QtWidgets/QWidget>

class QPainter;

namespace kord {

class TPageTitleControl : public QWidget {
public:
    TPageTitleControl(bool isHeader, QWidget* parent);

    // Title, field values (not owned) and the font (the sheet's font 0), then the strip sized again.
    void SetTitle(const TPageTitle& title, const TFieldValues* values, const QFont& font);
    const TPageTitle& GetTitle() const { return FTitle; }
    // The title's three texts as they show now.
    std::string ItemText(const std::string& text) const;

    // 0 for a blank title; else what the tallest text needs with the font on the device, plus 5.
    int32_t TitleHeight(QPainter& painter) const;
    // The three texts in the rectangle: at its top for a header, at its bottom for a footer.
    void DrawTitle(QPainter& painter, const QRect& rect, const TWorksheetPainter& drawer) const;
    // Onto a page: between the side margins, from the header margin down or up to the footer margin.
    void Print(QPainter& painter, const TDeviceMargins& margins, int32_t horzRes, int32_t vertRes,
               const TWorksheetPainter& drawer) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateHeight();

    bool FIsHeader;
    TPageTitle FTitle;
    const TFieldValues* FValues = nullptr;
    QFont FFont;
};

} // namespace kord
