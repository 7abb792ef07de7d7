#pragma once
// Two small report kinds for the tests, over the events of their period that a hardware event filter
// selects: TEventListReport stores rows through the event row's columns; TEventSheetReport builds its
// rows itself, each a device heading (row type 1, merged across both columns) or an event line (row
// type 0: date and message), and reads them through the typed cell reader.
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/reports/Report.h"

namespace kord::test {

extern int32_t _EventListReport;
extern int32_t _EventListReport_Filter;
extern int32_t _EventSheetReport;
extern int32_t _EventSheetReport_Filter;

class TEventListReport : public TReport {
public:
    static void InitMetadata();

    THardwareEventFilter* GetFilter() const { return FFilter; }
    THardwareEventDescriptor* GetEventRow() const {
        return dynamic_cast<THardwareEventDescriptor*>(GetRowDescriptor());
    }
    // The event row's column of the item (THardwareEventItem).
    TDataDescriptor* Column(int32_t item) const { return GetRowDescriptor()->GetChild(item); }

protected:
    TDataDescriptor* CreateRowDescriptor() override;
    void MakeReport() override;
    void CopyParametersInternal(TReport* source) override;
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    THardwareEventFilter* FFilter = nullptr;
};

class TEventSheetReport : public TReport {
public:
    static void InitMetadata();
    static constexpr int32_t ItemCount = 2;
    static constexpr int32_t HeadingRow = 1;
    static constexpr int32_t EventRow = 0;
    // Headings have no top or bottom line of their own; event lines are boxed.
    static uint32_t CellFormat(int32_t col, int32_t rowType);

    THardwareEventFilter* GetFilter() const { return FFilter; }
    int32_t GetColumnCount() const override { return ItemCount; }
    void GetDrawableCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) override;

protected:
    void MakeReport() override;
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    THardwareEventFilter* FFilter = nullptr;
};

} // namespace kord::test
