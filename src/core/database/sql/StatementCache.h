#pragma once
// The compiled statements a connection keeps for the next run of the same text: a storage runs the same
// few in every transaction, and compiling them again cost more than running them. The most recently used
// come first; past the capacity the least recently used goes.
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kord {

template <class T>
class TStatementCache {
public:
    // Enough for every statement of a save, a batch of events and the notifier; texts that differ each
    // time (literal values) only pass through.
    static constexpr std::size_t Capacity = 128;

    // What is kept for `sql`, made the most recently used; null when nothing is.
    T* Find(const std::string& sql) {
        const auto found = FByText.find(sql);
        if (found == FByText.end()) return nullptr;
        FEntries.splice(FEntries.begin(), FEntries, found->second);
        return &found->second->second;
    }
    // Keeps `value` for `sql`, which has nothing kept yet; answers what had to go to make room.
    std::optional<T> Add(const std::string& sql, T value) {
        FEntries.emplace_front(sql, std::move(value));
        FByText.emplace(FEntries.front().first, FEntries.begin());
        if (FEntries.size() <= Capacity) return std::nullopt;
        std::optional<T> dropped(std::move(FEntries.back().second));
        FByText.erase(FEntries.back().first);
        FEntries.pop_back();
        return dropped;
    }
    // Lets everything go, handing each kept value to `release` first.
    template <class Release>
    void Clear(Release release) {
        for (auto& entry : FEntries)
            release(entry.second);
        FByText.clear();
        FEntries.clear();
    }

private:
    using TEntries = std::list<std::pair<std::string, T>>;
    TEntries FEntries;
    std::unordered_map<std::string_view, typename TEntries::iterator> FByText;
};

} // namespace kord
