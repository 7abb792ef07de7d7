#include "core/database/storage/MergedPartsReader.h"

#include <cstdlib>

namespace kord {

namespace {

const char* const SNoCurrentRow = "The merged rows of the database parts have no current row";

// The row as one key: each value's kind, then its content with its length.
std::string RowKey(const std::vector<TSqlValue>& row) {
    std::string key;
    for (const TSqlValue& value : row) {
        key += static_cast<char>(value.Kind());
        switch (value.Kind()) {
        case vkNull:
            break;
        case vkInteger: {
            const int64_t number = value.AsInt64();
            key.append(reinterpret_cast<const char*>(&number), sizeof(number));
            break;
        }
        case vkDouble: {
            const double number = value.AsDouble();
            key.append(reinterpret_cast<const char*>(&number), sizeof(number));
            break;
        }
        case vkText:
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
    for (auto& reader : readers) {
        FSources.push_back({std::move(reader), {}, false});
        Fetch(FSources.back());
    }
}

TMergedPartsReader::TMergedPartsReader(std::vector<TLazySource> parts, std::vector<TOrderTerm> order,
                                       int64_t limit)
    : FLazy(std::move(parts)), FOrder(std::move(order)), FLimit(limit) {
    FSources.reserve(FLazy.size());
}

void TMergedPartsReader::OpenNeededParts() {
    while (FNextLazy < FLazy.size()) {
        if (const TSource* best = Best(); best && !FOrder.empty() && !FLazy[FNextLazy].Unbounded) {
            const TOrderTerm& first = FOrder.front();
            const int c = Compare(best->Row.at(static_cast<size_t>(first.Column)), FLazy[FNextLazy].Extreme);
            // The row at hand goes before anything the next part (and every later one) holds.
            if (first.Descending ? c > 0 : c < 0) return;
        }
        FSources.push_back({FLazy[FNextLazy++].Open(FCount), {}, false});
        Fetch(FSources.back());
    }
}

TMergedPartsReader::TSource* TMergedPartsReader::Best() {
    TSource* next = nullptr;
    for (TSource& source : FSources) {
        if (source.Eof) continue;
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
    source.Row.clear();
    source.Eof = !source.Reader->Next();
    if (source.Eof) return;
    const int count = source.Reader->GetFieldCount();
    if (FNames.empty())
        for (int i = 0; i < count; ++i)
            FNames.push_back(source.Reader->GetColumnName(i));
    source.Row.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        source.Row.push_back(source.Reader->GetValue(i));
}

int TMergedPartsReader::Compare(const TSqlValue& a, const TSqlValue& b) {
    const int ra = Rank(a.Kind()), rb = Rank(b.Kind());
    if (ra != rb) return Sign(ra, rb);
    switch (a.Kind()) {
    case vkNull:
        return 0;
    case vkInteger:
    case vkDouble:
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

bool TMergedPartsReader::Before(const TSource& a, const TSource& b) const {
    for (const TOrderTerm& term : FOrder) {
        const auto column = static_cast<size_t>(term.Column);
        const int c = Compare(a.Row.at(column), b.Row.at(column));
        if (c != 0) return term.Descending ? c > 0 : c < 0;
    }
    return false;
}

bool TMergedPartsReader::Next() {
    FRow.clear();
    while (FLimit <= 0 || FCount < FLimit) {
        OpenNeededParts();
        TSource* next = Best();
        if (!next) return false;
        std::vector<TSqlValue> row = std::move(next->Row);
        Fetch(*next);
        if (!FSeen.insert(RowKey(row)).second) continue;
        FRow = std::move(row);
        ++FCount;
        return true;
    }
    return false;
}

const TSqlValue& TMergedPartsReader::Value(int index) const {
    if (FRow.empty()) throw ESqlError(SNoCurrentRow);
    return FRow.at(static_cast<size_t>(index));
}

std::string TMergedPartsReader::GetColumnName(int index) const {
    return FNames.at(static_cast<size_t>(index));
}

int64_t TMergedPartsReader::GetInt64(int index) const {
    const TSqlValue& value = Value(index);
    switch (value.Kind()) {
    case vkDouble:
        return static_cast<int64_t>(value.AsDouble());
    case vkText:
        return std::strtoll(value.AsText().c_str(), nullptr, 10);
    case vkBlob:
        return 0;
    default:
        return value.AsInt64();
    }
}

double TMergedPartsReader::GetDouble(int index) const {
    const TSqlValue& value = Value(index);
    switch (value.Kind()) {
    case vkText:
        return std::strtod(value.AsText().c_str(), nullptr);
    case vkBlob:
        return 0.0;
    default:
        return value.AsDouble();
    }
}

std::string TMergedPartsReader::GetText(int index) const {
    const TSqlValue& value = Value(index);
    switch (value.Kind()) {
    case vkNull:
        return {};
    case vkInteger:
        return std::to_string(value.AsInt64());
    case vkDouble:
        return value.ToString();
    case vkText:
        return value.AsText();
    case vkBlob:
        return std::string(value.AsBlob().begin(), value.AsBlob().end());
    }
    return {};
}

TSqlBlob TMergedPartsReader::GetBlob(int index) const {
    const TSqlValue& value = Value(index);
    if (value.Kind() == vkText) return TSqlBlob(value.AsText().begin(), value.AsText().end());
    return value.Kind() == vkBlob ? value.AsBlob() : TSqlBlob();
}

} // namespace kord
