#pragma once
// A date, time, date-time or duration column. Its datum is one date-time (8 bytes: days since
// 30.12.1899, the time of day as fraction). It renders with its format text, or as a duration, and its
// range filters and sorting compare values, not texts.
#include "core/descriptors/DataDescriptor.h"

#include <array>

namespace kord {

extern int32_t _DateTimeDescriptor;
extern int32_t _DateTimeDescriptor_DateTimeFormat;
extern int32_t _DateTimeDescriptor_DateTimeKind;
extern int32_t _DateTimeDescriptor_HideSubZero;

enum TDateTimeKind : uint8_t {
    dtkDateTime,
    dtkDate,
    dtkTime,
    dtkDuration
};

extern const char* const SDefaultDateTimeFormat;
// The format each kind takes when the kind is set.
extern const std::array<const char*, 4> DateTimeFormats;

// Reads a filter's date-time as the rendered texts write it: "dd.mm.yy" (or a four-digit year, or no
// year for the current one), optionally followed by "HH:nn[:ss[.zzz]]", or a time alone.
[[nodiscard]] bool TryStrToDescriptorDateTime(const std::string& text, double& value);

class TDateTimeDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    void Bind(const void* data, size_t size) override;
    void BindTime(double value) { Bind(&value, sizeof value); }
    void Unbind() override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(double); }
    int CompareData(const void* a, const void* b) const override;
    int CompareValues(const std::string& a, const std::string& b) const override;
    bool IsValidBound(const std::string& text) const override;
    bool IsStorable() const override { return true; }

    double GetValue() const { return FValue; }
    const std::string& GetDateTimeFormat() const { return FDateTimeFormat; }
    void SetDateTimeFormat(const std::string& value);
    TDateTimeKind GetDateTimeKind() const { return FDateTimeKind; }
    // Also takes the kind's format.
    void SetDateTimeKind(TDateTimeKind value);
    bool GetHideSubZero() const { return FHideSubZero; }
    void SetHideSubZero(bool value);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    std::string RenderBoundText() const override;

private:
    std::string FDateTimeFormat;
    TDateTimeKind FDateTimeKind = dtkDateTime;
    bool FHideSubZero = false;
    double FValue = 0;
};

} // namespace kord
