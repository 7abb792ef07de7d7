#pragma once
// Runs fn in a committed transaction of the storage; on an exception the transaction is rolled back
// and the exception raised again.
#include "core/database/objects/OBTransaction.h"

namespace kord::test {

template <class Fn>
void InTransaction(TOBStorage& storage, Fn&& fn) {
    TOBTransactionScope scope(storage);
    fn();
    scope.Commit();
}

} // namespace kord::test
