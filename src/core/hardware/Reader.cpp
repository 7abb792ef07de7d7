/*
 * Registers the reader element's stored fields and works out how long the card codes of a group of
 * readers can be. GetAvailableReaderTypes gathers the types in use as a bit set, and
 * GetMinimalBitness and GetMaximalBitness turn such a set into bit counts through BitnessesOf.
 */
#include "core/hardware/Reader.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"

#include <algorithm>

namespace kord {

int32_t _Reader = -1;
int32_t _Reader_RegisteredCard = -1;
int32_t _Reader_AccessPoint = -1;
int32_t _Reader_ReaderType = -1;
int32_t _ReaderSet = -1;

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

TReaderTypes TReader::GetAvailableReaderTypes() {
    TReaderTypes types = 0;
    // Without Devices the result is the empty set, 0. Devices that are not controllers are passed
    // over, so a TLocalReader or TPrintReader adds nothing. One 42-bit and one 26-bit reader give
    // 1 | 2 = 3.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (const auto* controller = dynamic_cast<const TController*>(Devices->GetDevice(i)))
            for (int32_t r = 0; r < controller->GetReadersCount(); ++r)
                types |= ReaderTypeBit(controller->GetReaders(r)->GetReaderType());
    return types;
}

namespace {

// The significant card bits of each type of the set.
std::vector<int> BitnessesOf(TReaderTypes types) {
    std::vector<int> bits;
    // The table's size bounds the loop, so a new reader type needs an entry there to be counted.
    // The set 3 gives {40, 24}: minimum 24, maximum 40.
    for (size_t t = 0; t < SignificantCardBitsForReaderType.size(); ++t)
        if (HasReaderType(types, static_cast<TReaderType>(t)))
            bits.push_back(SignificantCardBitsForReaderType[t]);
    return bits;
}

} // namespace

int TReader::GetMinimalBitness(TReaderTypes types) {
    const std::vector<int> bits = BitnessesOf(types);
    // On an empty vector min_element returns the end iterator, which must not be dereferenced.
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
