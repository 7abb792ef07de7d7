#pragma once
// Byte streams that also carry object ids: the 8 bytes of the id as they stand.
#include "core/database/base/ObjectId.h"
#include "rtl/ByteStream.h"

namespace kord {

class TOBByteStream : public TByteStream {
public:
    using TByteStream::Get;
    using TByteStream::Put;
    using TByteStream::TByteStream;
    void Put(TObjectId id) { TByteStream::Put(id.Value); }
    void Get(TObjectId& id) { TByteStream::Get(id.Value); }
};

class TOBByteStreamMapped : public TByteStreamMapped {
public:
    using TByteStreamMapped::Get;
    using TByteStreamMapped::Put;
    using TByteStreamMapped::TByteStreamMapped;
    void Put(TObjectId id) { TByteStreamMapped::Put(id.Value); }
    void Get(TObjectId& id) { TByteStreamMapped::Get(id.Value); }
};

} // namespace kord
