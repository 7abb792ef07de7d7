#pragma once
// A descriptor tree written out as text, one line per node with its stored fields and what it renders
// for fixed data, so that two processes can be shown to hold and render the same tree.
#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/IntervalDescriptor.h"
#include "core/descriptors/NumberDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/time/DateTime.h"

#include <string>
#include <vector>

namespace kord::test {

inline int32_t _TestRowDescriptor = -1;

// A report row of every value kind: Name, Sum, Time, Period and a cardholder group (added last, so a
// row stored without it is one of an older layout).
class TTestRowDescriptor : public TDataDescriptor {
public:
    static constexpr int32_t ChildCount = 5;

    static void InitMetadata() {
        RegisterModelClass<TTestRowDescriptor, TDataDescriptor>(_TestRowDescriptor, "TTestRowDescriptor");
    }
    size_t GetDataSize() const override { return 0; }
    int CompareData(const void*, const void*) const override { return 0; }
    void Upgrade() override {
        GrowChildren(ChildCount, [this](int32_t index) { return MakeRowChild(index); });
    }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override {
        TDataDescriptor::DoCreate(set, name);
        Upgrade();
    }

private:
    TDataDescriptor* MakeRowChild(int32_t index) {
        switch (index) {
        case 0:
            return MakeChild<TPCharDescriptor>("Name");
        case 1:
            return MakeChild<TNumberDescriptor>("Sum");
        case 2:
            return MakeChild<TDateTimeDescriptor>("Time");
        case 3:
            return MakeChild<TIntervalDescriptor>("Period");
        default:
            return MakeChild<TCardHolderDescriptor>("Card holder");
        }
    }
};

inline TAutoInitMetadata<TTestRowDescriptor> TestRowDescriptorMetadata;

// The columns of an event row that the tests read, by full name: every top-level column and the class
// of the cardholder and of the visitor.
inline const std::vector<std::string> EventRowColumns = {
    "Message", "Date && time", "Device",   "Card",  "Card code",         "Card holder",  "Place",
    "Comment", "Visitor",      "ObjectId", "Video", "Card holder.Class", "Visitor.Class"};

// The texts of the columns of the bound row.
inline std::vector<std::string> ColumnTexts(const TDataDescriptor& row,
                                            const std::vector<std::string>& names) {
    std::vector<std::string> texts;
    for (const std::string& name : names)
        texts.push_back(row.GetFieldText(name));
    return texts;
}

// 2 March 2026, 14:05:30.
inline double DumpMoment() {
    return EncodeDate(2026, 3, 2) + (14 * 3600 + 5 * 60 + 30) / 86400.0;
}

// Binds the fixed datum of the descriptor's kind and answers the bound text.
inline std::string RenderSample(TDataDescriptor& descriptor) {
    if (auto* text = dynamic_cast<TPCharDescriptor*>(&descriptor)) {
        text->BindText("Tessornet_01");
    } else if (auto* number = dynamic_cast<TNumberDescriptor*>(&descriptor)) {
        number->BindDouble(1234.5);
    } else if (auto* dateTime = dynamic_cast<TDateTimeDescriptor*>(&descriptor)) {
        dateTime->BindTime(dateTime->GetDateTimeKind() == dtkDuration ? 1.25 : DumpMoment());
    } else if (auto* interval = dynamic_cast<TIntervalDescriptor*>(&descriptor)) {
        interval->BindInterval(DumpMoment(), DumpMoment() + 1.5);
        return interval->GetStart()->GetBoundText() + " - " + interval->GetFinish()->GetBoundText();
    } else {
        return "";
    }
    return descriptor.GetBoundText();
}

inline std::string DumpDescriptor(TDataDescriptor& descriptor, const std::string& indent = "") {
    std::string line = indent + descriptor.GetClassName() + " '" + descriptor.GetName() + "' full '" +
                       descriptor.GetFullName() + "' caption '" + descriptor.GetCaption() + "' flags " +
                       std::to_string(descriptor.GetRowFlags()) + " order " +
                       std::to_string(descriptor.GetOrderMode()) + " filter '" + descriptor.GetFilterValue() +
                       "' suppress " + std::to_string(descriptor.GetSuppressRepeatedValues()) + " internal " +
                       std::to_string(descriptor.GetIsInternal());
    if (auto* dateTime = dynamic_cast<TDateTimeDescriptor*>(&descriptor))
        line += " kind " + std::to_string(dateTime->GetDateTimeKind()) + " format '" +
                dateTime->GetDateTimeFormat() + "' hide " + std::to_string(dateTime->GetHideSubZero());
    if (auto* number = dynamic_cast<TNumberDescriptor*>(&descriptor))
        line += " format '" + number->GetNumberFormat() + "' hide " + std::to_string(number->GetHideZero()) +
                std::to_string(number->GetHideNegative());
    if (descriptor.GetParent() && descriptor.GetParent()->IndexOfChild(&descriptor) < 0) line += " ORPHAN";
    line +=
        " renders '" + RenderSample(descriptor) + "' passes " + std::to_string(descriptor.GetPassFilter());
    descriptor.Unbind();
    std::string text = line + "\n";
    for (int32_t i = 0; i < descriptor.GetChildCount(); ++i)
        text += DumpDescriptor(*descriptor.GetChild(i), indent + "  ");
    return text;
}

} // namespace kord::test
