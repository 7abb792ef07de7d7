/*
 * Defines two report kinds for tests, both of which read events through a hardware event filter
 * they create in DoCreate and destroy in DoDestroy. MakeReport asks that filter for an enumerator
 * over the report's period and tests each event it yields once more with IsAcceptEvent__. The list
 * report binds an accepted event to its row descriptor and adds a row from it; the sheet report
 * packs its own row blocks of two texts and a row type. GetDrawableCell later reads that type back
 * to merge heading cells.
 */
#include "ReportTestKinds.h"

#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/time/DateTime.h"

namespace kord::test {

int32_t _EventListReport = -1;
int32_t _EventListReport_Filter = -1;
int32_t _EventSheetReport = -1;
int32_t _EventSheetReport_Filter = -1;

// The desktop helper program registers them only for the report it makes (see there).
#ifndef KORD_REPORT_TEST_KINDS_ON_DEMAND
static TAutoInitMetadata<TEventListReport> EventListReportMetadata;
static TAutoInitMetadata<TEventSheetReport> EventSheetReportMetadata;
#endif

namespace {

// A filter already in osDestruction is left alone, so a report destroyed while its filter is going
// does not start that destruction again.
void DestroyFilter(THardwareEventFilter* filter) {
    if (filter && filter->GetState() != osDestruction) filter->Destroy();
}

} // namespace

void TEventListReport::InitMetadata() {
    RegisterModelClass<TEventListReport, TReport>(_EventListReport, "TEventListReport")
        .Object<THardwareEventFilter>(_EventListReport_Filter, &TEventListReport::FFilter, "FFilter");
}

void TEventListReport::DoCreate(TModelSet* set, const std::string& name) {
    TReport::DoCreate(set, name);
    FFilter = TModelObject::CreateInStorage<THardwareEventFilter>(GetStorage(), name);
}

void TEventListReport::DoDestroy() {
    TReport::DoDestroy();
    DestroyFilter(FFilter);
}

TDataDescriptor* TEventListReport::CreateRowDescriptor() {
    return MakeRowDescriptor<THardwareEventDescriptor>(GetName());
}

void TEventListReport::MakeReport() {
    THardwareEventDescriptor* row = GetEventRow();
    auto events = FFilter->GetEnumerator(GetPeriod());
    int32_t made = 0;
    while (events->MoveNext()) {
        THardwareEvent* event = events->GetEvent();
        if (!FFilter->IsAcceptEvent__(event)) continue;
        row->BindEvent(event);
        AddRow(-1);
        // The counter goes up for accepted events alone. A false answer ends the loop early, and
        // the rows added so far stay.
        if (!DoProgress(ProgressInfo("", ++made, 0, false))) break;
    }
    // Reached after a break as well, so the row descriptor does not go on pointing at the last
    // event once the enumerator is gone.
    row->BindEvent(nullptr);
}

void TEventListReport::CopyParametersInternal(TReport* source) {
    TReport::CopyParametersInternal(source);
    // A source of another kind passes on just the base parameters, and this report's filter stays
    // as it is.
    if (auto* list = dynamic_cast<TEventListReport*>(source)) FFilter->CopyParameters(*list->FFilter);
}

void TEventSheetReport::InitMetadata() {
    RegisterModelClass<TEventSheetReport, TReport>(_EventSheetReport, "TEventSheetReport")
        .Object<THardwareEventFilter>(_EventSheetReport_Filter, &TEventSheetReport::FFilter, "FFilter");
}

void TEventSheetReport::DoCreate(TModelSet* set, const std::string& name) {
    TReport::DoCreate(set, name);
    FFilter = TModelObject::CreateInStorage<THardwareEventFilter>(GetStorage(), name);
}

void TEventSheetReport::DoDestroy() {
    TReport::DoDestroy();
    DestroyFilter(FFilter);
}

uint32_t TEventSheetReport::CellFormat(int32_t /*col*/, int32_t rowType) {
    return rowType == HeadingRow ? MakeWCFormat(ltNone, ltSingle, ltNone, ltSingle, 1, haCenter, vaCenter)
                                 : RectSingle;
}

void TEventSheetReport::MakeReport() {
    auto events = FFilter->GetEnumerator(GetPeriod());
    std::string device;
    bool first = true;
    auto add = [&](const std::string& a, const std::string& b, int32_t type) {
        TReportRowBlock block;
        // The extra item after the two texts holds the row type, at index ItemCount.
        block.SetCount(ItemCount + 1);
        for (int32_t i = 0; i < ItemCount; ++i) {
            const std::string& text = i == 0 ? a : b;
            block.SetItemSize(i, static_cast<int32_t>(text.size() + 1));
            text.copy(reinterpret_cast<char*>(block.GetItemData(i)), text.size());
        }
        block.SetDataAsInteger(ItemCount, type);
        InsertRowBlock(block, -1);
    };
    while (events->MoveNext()) {
        THardwareEvent* event = events->GetEvent();
        if (!FFilter->IsAcceptEvent__(event)) continue;
        const std::string name = GetModelObjectName(event->GetDevice(), "");
        // The flag gives the first event a heading even if its device name is empty, like the
        // initial value of device. Headings follow changes of name: devices A, A, B, A give three
        // headings and four event lines.
        if (first || name != device) add(name, "", HeadingRow);
        first = false;
        device = name;
        add(FormatDateTime("hh:nn", event->GetDateTime()), GetModelObjectName(event->GetMsg(), ""), EventRow);
    }
}

void TEventSheetReport::GetDrawableCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
    cell = TDrawableWorksheetCell();
    // A heading spans both columns: its left cell starts the area, its right cell lies in it.
    if ((col == 0 || col == 1) && row > 0 && row <= GetRowCount()) {
        // Sheet row 1 shows row block 0, so sheet row 0 has no block to look up.
        const TReportRowBlock block = ReadRowBlock(row - 1);
        // The item count is tested first, so that the type is read only from a block that has one.
        if (block.GetCount() == ItemCount + 1 && block.GetDataAsInteger(ItemCount) == HeadingRow)
            (col == 0 ? cell.SpanRight : cell.SpanLeft) = 1;
    }
    GetDrawableCellEx(col, row, &CellFormat, ItemCount, cell);
}

} // namespace kord::test
