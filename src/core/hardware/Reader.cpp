#include "core/hardware/Reader.h"

#include "core/hardware/PhysicalAccessPoint.h"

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

void TReaderSet::InitMetadata() {
    RegisterClass<TReaderSet, TModelSet>(_ReaderSet, "TReaderSet");
}

} // namespace kord
