/*
 * Merges the rows of several SQL readers into one sorted stream without repeats, or gives them
 * reader after reader when there are no sort columns. Next drives it: it moves the source of the
 * previous row on, opens further parts as far as needed, picks the source whose row comes first
 * and skips a row that another source gave before. Sources are remembered by their index in
 * FSources, which only grows, and FLive lists those not at their end. The getters read from the
 * chosen source's reader, so a row lasts until the following call of Next.
 */
#include "core/database/storage/MergedPartsReader.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <memory>
#include <new>

namespace kord {

namespace {

const char* const SNoCurrentRow = "The merged rows of the database parts have no current row";

// The reader's row as one key: each value's kind, then its content with its length.
std::string MergedRowKey(const TSqlReader& reader) {
    std::string key;
    const int count = reader.GetFieldCount();
    for (int i = 0; i < count; ++i) {
        const TSqlValue value = reader.GetValue(i);
        // Keeps values of different kinds apart, such as the integer 1 and the text "1".
        key += static_cast<char>(value.Kind());
        switch (value.Kind()) {
        case vkNull:
            break;
        case vkInteger: {
            const int64_t number = value.AsInt64();
            // A number has a fixed size, so it needs no length before it.
            key.append(reinterpret_cast<const char*>(&number), sizeof(number));
            break;
        }
        case vkDouble: {
            const double number = value.AsDouble();
            key.append(reinterpret_cast<const char*>(&number), sizeof(number));
            break;
        }
        case vkText:
            // The length marks where the text ends: "ab", "c" gives 2:ab and 1:c, while "a", "bc"
            // gives 1:a and 2:bc. No byte inside a text can pass for the next value's kind.
            key += std::to_string(value.AsText().size()) + ':' + value.AsText();
            break;
        case vkBlob:
            key += std::to_string(value.AsBlob().size()) + ':';
            key.append(value.AsBlob().begin(), value.AsBlob().end());
            break;
        }
    }
    return key;
}

bool MergedRowIs(const TSqlReader& reader, const std::vector<TSqlValue>& row) {
    for (size_t i = 0; i < row.size(); ++i)
        if (!(reader.GetValue(static_cast<int>(i)) == row[i])) return false;
    return true;
}

// Integers and doubles share a rank so that Compare goes on to their values: 2 and 1.5 are
// compared as numbers, while a text follows both whatever it holds.
int Rank(TSqlValueKind kind) {
    switch (kind) {
    case vkNull:
        return 0;
    case vkInteger:
    case vkDouble:
        return 1;
    case vkText:
        return 2;
    case vkBlob:
        return 3;
    }
    return 4;
}

template <class T>
int Sign(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

TMergedPartsReader::TMergedPartsReader(std::vector<std::unique_ptr<TSqlReader>> readers,
                                       std::vector<TOrderTerm> order, int64_t limit)
    : FOrder(std::move(order)), FLimit(limit) {
    FSources.reserve(readers.size());
    for (auto& reader : readers) {
        FSources.push_back({std::move(reader), std::vector<TSqlValue>(FOrder.size()), 0, false});
        // Listed before Fetch, because an empty reader is finished there at once and takes its
        // index out of FLive again.
        FLive.push_back(FSources.size() - 1);
        Fetch(FSources.back());
    }
}

// Opens nothing yet, so handlers set after construction are in place before the first part is
// read.
TMergedPartsReader::TMergedPartsReader(std::shared_ptr<const std::vector<TLazySource>> parts, TOpenPart open,
                                       std::vector<TOrderTerm> order, int64_t limit)
    : FLazy(std::move(parts)), FOpen(std::move(open)), FOrder(std::move(order)), FLimit(limit) {
    // Most reads stop at the first parts.
    FSources.reserve(std::min<size_t>(FLazy->size(), 4));
}

// Opens parts until the best row at hand surely precedes the rest. Sorting descending with 90 at
// hand, a next part whose extreme is 80 stays closed. At 80 against 80 it is opened, since it may
// hold an equal row that IsGivenAlready has to see. With no row at hand, parts are opened until
// one gives a row or none is left.
void TMergedPartsReader::OpenNeededParts() {
    const size_t lazyCount = FLazy ? FLazy->size() : 0;
    while (FNextLazy < lazyCount) {
        const TLazySource& lazy = (*FLazy)[FNextLazy];
        if (const TSource* best = Best(); best && !FOrder.empty() && !lazy.Unbounded) {
            const TOrderTerm& first = FOrder.front();
            const int c = Compare(Key(*best, 0), lazy.Extreme);
            // The row at hand goes before anything the next part (and every later one) holds.
            if (first.Descending ? c > 0 : c < 0) return;
        }
        bool enough = false;
        const size_t index = FNextLazy;
        // Adding a source may move the others in memory, so pointers from Best must not be used
        // beyond this.
        FSources.push_back(
            {FOpen(index, FCount, enough), std::vector<TSqlValue>(FOrder.size()), 0, false, index});
        FLive.push_back(FSources.size() - 1);
        FNextLazy = enough ? lazyCount : FNextLazy + 1;
        Fetch(FSources.back());
    }
}

// On equal keys the source opened earlier stays ahead, because Before is false for a tie. Without
// sort columns the first live source is taken until it ends.
TMergedPartsReader::TSource* TMergedPartsReader::Best() {
    TSource* next = nullptr;
    for (size_t live : FLive) {
        TSource& source = FSources[live];
        if (!next) {
            next = &source;
            if (FOrder.empty()) break;
        } else if (Before(source, *next)) {
            next = &source;
        }
    }
    return next;
}

void TMergedPartsReader::Fetch(TSource& source) {
    try {
        source.Eof = !source.Reader->Next();
    } catch (const std::exception& error) {
        // A source given at once has no part index to report, so its error is always passed on. A
        // part the handler agrees to leave out is treated as ended; the rows it gave before stay
        // given.
        if (source.Lazy == NoSource || !FOnPartFailure || !FOnPartFailure(source.Lazy, error)) throw;
        source.Eof = true;
    }
    if (source.Eof) {
        Finish(source);
        return;
    }
    // Every source has the same columns: the first with a row answers for their names.
    if (FNamesFrom == NoSource) FNamesFrom = static_cast<size_t>(&source - FSources.data());
    // Its sort values are read when a comparison needs them.
    source.KeysRead = 0;
}

// The entry stays in FSources with an empty reader, so the indexes of the other sources remain
// valid.
void TMergedPartsReader::Finish(TSource& source) {
    const size_t index = static_cast<size_t>(&source - FSources.data());
    std::erase(FLive, index);
    // Must come before the reader is released, as the names can be had only from it.
    if (index == FNamesFrom && !FNames) FNames = source.Reader->GetColumnNames();
    source.Reader.reset();
    if (source.Lazy != NoSource && FOnPartRead) FOnPartRead(source.Lazy);
}

// Reads the sort columns from the current row up to the one asked for and keeps them until Fetch
// resets KeysRead. With one value read and index 2 asked for, it reads the values 1 and 2 and
// leaves 0 alone.
const TSqlValue& TMergedPartsReader::Key(const TSource& source, size_t index) const {
    for (; source.KeysRead <= index; ++source.KeysRead) {
        // Read in place: the value is made where it goes, not moved there from a temporary.
        TSqlValue& key = source.Keys[source.KeysRead];
        std::destroy_at(&key);
        {
            // If reading the value throws, an empty one is put back; otherwise the vector would
            // later destroy an object that no longer exists. KeysRead has not moved, so the value
            // is read again next time.
            TUndoOnFailure undoOnFailure([&] { ::new (static_cast<void*>(&key)) TSqlValue(); });
            ::new (static_cast<void*>(&key))
                TSqlValue(source.Reader->GetValue(FOrder[source.KeysRead].Column));
        }
    }
    return source.Keys[index];
}

const std::vector<TSqlValue>& TMergedPartsReader::AllKeys(const TSource& source) const {
    // Asking for the last key reads all those before it as well.
    if (!FOrder.empty()) Key(source, FOrder.size() - 1);
    return source.Keys;
}

int TMergedPartsReader::Compare(const TSqlValue& a, const TSqlValue& b) {
    const int ra = Rank(a.Kind()), rb = Rank(b.Kind());
    if (ra != rb) return Sign(ra, rb);
    switch (a.Kind()) {
    case vkNull:
        return 0;
    case vkInteger:
    case vkDouble:
        // Two integers are not compared as doubles, which cannot hold each large value:
        // 9007199254740993 would equal 9007199254740992.
        if (a.Kind() == vkInteger && b.Kind() == vkInteger) return Sign(a.AsInt64(), b.AsInt64());
        return Sign(a.AsDouble(), b.AsDouble());
    case vkText: {
        const int c = a.AsText().compare(b.AsText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case vkBlob:
        return Sign(a.AsBlob(), b.AsBlob());
    }
    return 0;
}

// Later keys are read only when the earlier ones tie. With the first column descending and the
// second ascending, (5, 1) goes before (5, 2), and both go before (4, 0).
bool TMergedPartsReader::Before(const TSource& a, const TSource& b) const {
    for (size_t i = 0; i < FOrder.size(); ++i) {
        const int c = Compare(Key(a, i), Key(b, i));
        if (c != 0) return FOrder[i].Descending ? c > 0 : c < 0;
    }
    return false;
}

// Looks at the vectors directly, so both must be filled: callers pass AllKeys or the copy in
// FRunKeys.
bool TMergedPartsReader::SameKeys(const std::vector<TSqlValue>& a, const std::vector<TSqlValue>& b) const {
    for (size_t i = 0; i < FOrder.size(); ++i)
        if (Compare(a[i], b[i]) != 0) return false;
    return true;
}

// Say sources A and B both stand on the same row. A's turn finds B on equal keys, keeps the row
// and gives it; on B's turn the row is found in FRunRows, and Next skips it.
bool TMergedPartsReader::IsGivenAlready(const TSource& source) {
    if (FOrder.empty()) return !FSeen.insert(MergedRowKey(*source.Reader)).second;
    if (!FRunRows.empty()) {
        if (!SameKeys(FRunKeys, AllKeys(source))) {
            // The rows come sorted, so once the keys change no kept row can come again.
            FRunRows.clear();
        } else {
            for (const auto& row : FRunRows)
                if (MergedRowIs(*source.Reader, row)) return true;
        }
    }
    // Each part's rows differ: only another source standing on the same keys may give it again (the
    // parts that may hold such rows are open by now, see OpenNeededParts).
    for (size_t live : FLive) {
        const TSource& other = FSources[live];
        if (&other != &source && Compare(Key(other, 0), Key(source, 0)) == 0 &&
            SameKeys(AllKeys(other), AllKeys(source))) {
            std::vector<TSqlValue> row;
            const int count = GetFieldCount();
            row.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                row.push_back(source.Reader->GetValue(i));
            FRunKeys = source.Keys;
            FRunRows.push_back(std::move(row));
            break;
        }
    }
    return false;
}

bool TMergedPartsReader::Next() {
    // The source of the row given last moves on only now: its row was read from it until here.
    if (FCurrentPending) Fetch(FSources[FCurrent]);
    FCurrentPending = false;
    // Stays so when no row follows, which makes the getters throw after the end.
    FCurrent = NoSource;
    // Only rows given count towards the limit: with a limit of 2 and the rows 9, 9 repeated and 8,
    // the result is 9 and 8.
    while (FLimit <= 0 || FCount < FLimit) {
        // Repeated after each skipped row, because the source has moved on and its new row may no
        // longer precede the next part.
        OpenNeededParts();
        TSource* next = nullptr;
        if (FSources.size() == 1) {
            // Alone from the start: its rows are its statement's, each once.
            if (FSources.front().Eof) return false;
            next = &FSources.front();
        } else {
            next = Best();
            if (!next) return false;
            if (IsGivenAlready(*next)) {
                Fetch(*next);
                continue;
            }
        }
        FCurrent = static_cast<size_t>(next - FSources.data());
        FCurrentPending = true;
        ++FCount;
        return true;
    }
    return false;
}

const TSqlReader& TMergedPartsReader::Current() const {
    if (FCurrent == NoSource) throw ESqlError(SNoCurrentRow);
    return *FSources[FCurrent].Reader;
}

// Before any source has had a row the count is 0. After the naming source has ended, the names
// kept by Finish give it.
int TMergedPartsReader::GetFieldCount() const {
    if (FNamesFrom == NoSource) return 0;
    const TSource& names = FSources[FNamesFrom];
    if (names.Reader) return names.Reader->GetFieldCount();
    return FNames ? static_cast<int>(FNames->size()) : 0;
}

std::string TMergedPartsReader::GetColumnName(int index) const {
    if (FNamesFrom == NoSource) throw ESqlError("No column " + std::to_string(index) + " in the result");
    const TSource& names = FSources[FNamesFrom];
    if (names.Reader) return names.Reader->GetColumnName(index);
    // Reached when the naming source has ended; the index is then checked against the kept names.
    if (!FNames || index < 0 || static_cast<size_t>(index) >= FNames->size())
        throw ESqlError("No column " + std::to_string(index) + " in the result");
    return (*FNames)[static_cast<size_t>(index)];
}

std::shared_ptr<const std::vector<std::string>> TMergedPartsReader::GetColumnNames() const {
    if (FNamesFrom == NoSource) return TSqlReader::GetColumnNames();
    const TSource& names = FSources[FNamesFrom];
    if (names.Reader) return names.Reader->GetColumnNames();
    return FNames ? FNames : TSqlReader::GetColumnNames();
}

} // namespace kord
