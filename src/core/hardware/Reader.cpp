#include "core/hardware/Reader.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/ReaderDevice.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <utility>

namespace kord {

int32_t _Reader = -1;
int32_t _Reader_RegisteredCard = -1;
int32_t _Reader_AccessPoint = -1;
int32_t _Reader_ReaderType = -1;
int32_t _ReaderSet = -1;

const char* const SCannotSetAccessPointToReader = "Cannot set access point to reader \"%s\"";

static TAutoInitMetadata<TReader> ReaderMetadata;
static TAutoInitMetadata<TReaderSet> ReaderSetMetadata;

void TReader::InitMetadata() {
    RegisterModelClass<TReader, TDeviceElement>(_Reader, "TReader")
        .String(_Reader_RegisteredCard, &TReader::FRegisteredCard, "FRegisteredCard")
        .Object<TPhysicalAccessPoint>(_Reader_AccessPoint, &TReader::FAccessPoint, "FAccessPoint")
        .Cardinal(_Reader_ReaderType, &TReader::FReaderType, "FReaderType");
}

void TReader::SetReaderType(TReaderType type) {
    if (SetField(_Reader_ReaderType, FReaderType, type)) DoChange(nmChanged);
}

TReaderStates TReader::DecodeStates(int32_t word) {
    return ElementStateFlags(word, rsMasked);
}

int32_t TReader::StateToHardwareState(TReaderStates states) {
    return ElementStateWord(0, states, rsMasked);
}

void TReader::SetStates(TReaderStates states) {
    SetHardwareState(StateToHardwareState(states));
}

void TReader::UpdateState(TReaderStates states, TStateUpdateFlag flag) {
    UpdateHardwareState(StateToHardwareState(states), flag);
}

bool TReader::ValidateAccessPoint(const TPhysicalAccessPoint* point) const {
    if (!point || !GetDevice() || point->GetDevice() != GetDevice()) return false;
    const auto* controller = dynamic_cast<const TController*>(GetDevice());
    if (controller && (controller->GetOptions() & doPairedReaders))
        return point->GetDeviceIndex() / 2 == GetDeviceIndex() / 2;
    return true;
}

void TReader::SetAccessPoint(TPhysicalAccessPoint* point) {
    if (point == FAccessPoint) return;
    if (!ValidateAccessPoint(point)) throw Exception(StrFormat(SCannotSetAccessPointToReader, {GetName()}));
    TReader* previousReader = point->GetReader();
    TPhysicalAccessPoint* previousPoint = FAccessPoint;
    {
        TNotificationLock hold(*this);
        SetField(_Reader_AccessPoint, FAccessPoint, point);
        point->SetReader(this);
        // The two readers swap; a reader with nothing to swap for is left without an access point, and
        // an access point without a reader to take it is left without one.
        if (previousReader && previousReader != this) {
            if (previousPoint)
                previousReader->SetAccessPoint(previousPoint);
            else if (previousReader->SetField(_Reader_AccessPoint, previousReader->FAccessPoint, nullptr))
                previousReader->DoChange(nmChanged);
        } else if (previousPoint && previousPoint->GetReader() == this) {
            previousPoint->SetReader(nullptr);
        }
        DoChange(nmChanged);
    }
    if (auto* controller = dynamic_cast<TController*>(GetDevice())) controller->AccessPointUpdated(point);
}

void TReader::UpdateCardState(const std::string& cardCode) {
    BeforeChange(_Reader_RegisteredCard);
    FRegisteredCard = cardCode;
    DoChange(nmChanged);
}

std::string TReader::GetRegisteredCard() {
    return std::exchange(FRegisteredCard, std::string());
}

TReaderTypes TReader::GetAvailableReaderTypes() {
    TReaderTypes types = 0;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        const TDevice* device = Devices->GetDevice(i);
        if (const auto* controller = dynamic_cast<const TController*>(device))
            for (int32_t r = 0; r < controller->GetReadersCount(); ++r)
                types |= ReaderTypeBit(controller->GetReaders(r)->GetReaderType());
        if (const auto* desktop = dynamic_cast<const TLocalReader*>(device); desktop && desktop->GetReader())
            types |= ReaderTypeBit(desktop->GetReader()->GetReaderType());
    }
    return types;
}

namespace {

// The significant card bits of each type of the set.
std::vector<int> BitnessesOf(TReaderTypes types) {
    std::vector<int> bits;
    for (size_t t = 0; t < SignificantCardBitsForReaderType.size(); ++t)
        if (HasReaderType(types, static_cast<TReaderType>(t)))
            bits.push_back(SignificantCardBitsForReaderType[t]);
    return bits;
}

} // namespace

int TReader::GetMinimalBitness(TReaderTypes types) {
    const std::vector<int> bits = BitnessesOf(types);
    return bits.empty() ? 0 : *std::min_element(bits.begin(), bits.end());
}

int TReader::GetMaximalBitness(TReaderTypes types) {
    const std::vector<int> bits = BitnessesOf(types);
    return bits.empty() ? 0 : *std::max_element(bits.begin(), bits.end());
}

void TReaderSet::InitMetadata() {
    RegisterClass<TReaderSet, TModelSet>(_ReaderSet, "TReaderSet");
}

} // namespace kord
