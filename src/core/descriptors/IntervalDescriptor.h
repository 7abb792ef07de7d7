#pragma once
// A time interval: two date-time columns, start and finish. Its datum is 16 bytes, the start followed
// by the finish; the children carry the texts and the filters, and intervals sort by start, then
// finish.
#include "core/descriptors/DateTimeDescriptor.h"

namespace kord {

extern int32_t _IntervalDescriptor;

extern const char* const SIntervalStart;
extern const char* const SIntervalFinish;

enum TIntervalDescriptorChildren : int32_t {
    idStart,
    idFinish
};

class TIntervalDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    void Bind(const void* data, size_t size) override;
    void BindInterval(double start, double finish);
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return 2 * sizeof(double); }
    int CompareData(const void* a, const void* b) const override;
    bool IsStorable() const override { return true; }
    // Makes the children that an interval stored without them lacks.
    void Upgrade() override;

    TDateTimeDescriptor* GetStart() const { return dynamic_cast<TDateTimeDescriptor*>(GetChild(idStart)); }
    TDateTimeDescriptor* GetFinish() const { return dynamic_cast<TDateTimeDescriptor*>(GetChild(idFinish)); }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    TDataDescriptor* CreateIntervalChild(int32_t index);
};

} // namespace kord
