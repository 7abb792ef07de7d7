/*
 * Shows a time interval through two date-time children and moves its datum between a caller's
 * buffer and them. Bind splits the 16 bytes over the children and GetData joins them again in the
 * same order, while CompareData works on raw datums and needs no bound row. Creation and upgrade
 * grow the children through the same factory, so both routes give the same columns.
 */
#include "core/descriptors/IntervalDescriptor.h"

#include "core/time/DateTime.h"

#include <cstring>

namespace kord {

int32_t _IntervalDescriptor = -1;

const char* const SIntervalStart = "Start";
const char* const SIntervalFinish = "Finish";

namespace {
TAutoInitMetadata<TIntervalDescriptor> IntervalDescriptorMetadata;
} // namespace

void TIntervalDescriptor::InitMetadata() {
    RegisterModelClass<TIntervalDescriptor, TDataDescriptor>(_IntervalDescriptor, "TIntervalDescriptor");
}

// The name also serves as the caption; an index other than idStart yields the finish column.
TDataDescriptor* TIntervalDescriptor::CreateIntervalChild(int32_t index) {
    const char* name = index == idStart ? SIntervalStart : SIntervalFinish;
    auto* child = MakeChild<TDateTimeDescriptor>(name);
    child->SetCaption(name);
    return child;
}

void TIntervalDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    GrowChildren(2, [this](int32_t index) { return CreateIntervalChild(index); });
}

void TIntervalDescriptor::Upgrade() {
    TDataDescriptor::Upgrade();
    GrowChildren(2, [this](int32_t index) { return CreateIntervalChild(index); });
}

void TIntervalDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    GetChild(idStart)->Bind(bytes, sizeof(double));
    GetChild(idFinish)->Bind(bytes + sizeof(double), sizeof(double));
}

void TIntervalDescriptor::BindInterval(double start, double finish) {
    // The array lays out both values just as Bind reads them.
    const double data[2] = {start, finish};
    Bind(data, sizeof data);
}

void TIntervalDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The buffer must hold both doubles, 16 bytes.
    GetChild(idStart)->GetData(bytes, sizeof(double));
    GetChild(idFinish)->GetData(bytes + sizeof(double), sizeof(double));
}

int TIntervalDescriptor::CompareData(const void* a, const void* b) const {
    double first[2], second[2];
    std::memcpy(first, a, sizeof first);
    std::memcpy(second, b, sizeof second);
    const int byStart = CompareDateTime(first[0], second[0]);
    // The finish decides only between equal starts: 08:00-12:00 sorts before 08:00-17:00.
    return byStart != 0 ? byStart : CompareDateTime(first[1], second[1]);
}

} // namespace kord
