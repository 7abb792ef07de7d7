/*
 * Works out the steps in which queued operations walk a range, and how many card-ex records go
 * into one step. The increment is cut to what is left after each move, so an increment of 0 marks
 * the end.
 */
#include "link/framework/CommandParameter.h"

#include "rtl/Exception.h"

#include <algorithm>

namespace kord {

const char* const SOperationIsUnsupportedNow = "Operation is unsupported now";

namespace {

// The bytes of a card-ex packet: the descriptor and the records.
constexpr std::size_t CardExPacketSize = 999;

} // namespace

TIndexParameter::TIndexParameter(uint32_t count, TObject* owner, uint32_t increment)
    : FOwner(owner), FCount(count), FIncrement(increment) {
    CheckIncrement();
}

void TIndexParameter::CheckIncrement() {
    // With count 10 and increment 4 the steps are 4, 4 and 2, then 0. Testing the index first
    // keeps the unsigned subtraction from wrapping.
    FIncrement = FIndex >= FCount ? 0 : std::min(FIncrement, FCount - FIndex);
}

void TIndexParameter::Next() {
    FIndex += FIncrement;
    CheckIncrement();
}

// Checked must run first, and does because FAccess is declared before FIndex, whose initialiser
// already dereferences access.
TSetCardExParameter::TSetCardExParameter(TDriverAccess* access, bool unsupported, bool temporary)
    : FAccess(Checked(access, unsupported)),
      FIndex(static_cast<uint32_t>(temporary ? access->GetTemporaryCardList().GetCount()
                                             : access->GetCardList().GetCount()),
             this, RecordsPerPacket(*access, temporary)),
      FTemporary(temporary) {}

TDriverAccess* TSetCardExParameter::Checked(TDriverAccess* access, bool unsupported) {
    if (unsupported) throw Exception(SOperationIsUnsupportedNow);
    if (!access) throw EAssertionFailed("Card-ex loading needs the controller's tables");
    return access;
}

uint32_t TSetCardExParameter::RecordsPerPacket(const TDriverAccess& access, bool temporary) {
    const TSetCardExTable table = temporary ? sctTemporary : sctStandard;
    // Counts whole records only: a 9-byte descriptor with 100-byte records would give 990 / 100 =
    // 9.
    return static_cast<uint32_t>((CardExPacketSize - access.GetFormatSizeForCardEx(table)) /
                                 access.GetCardExSize(table));
}

} // namespace kord
