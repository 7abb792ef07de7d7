#pragma once
// The panel lists answered lately, kept until the model changes, so that a list of hundreds of
// controllers asked for again and again is read and encoded once rather than for every request. Any
// creation, change or removal of a model object that the window notifier announces (another client's
// change applied from the database among them) ends every kept answer. An answer is kept for the account,
// options and filter it was made for: one account's answer never reaches another.
//
// The generation is read under the model's locks together with what the answer shows: a change is made
// and announced under the window notifier's lock, so an answer kept with a generation shows the model as
// it stood at that generation.
#include "rtl/ThreadSafety.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kord {

class TWebAnswerCache : private IWindowNotificationHandler {
public:
    struct TKey {
        int64_t Account = 0; // the web-access account's object identifier
        bool Hardware = false;
        bool Indication = false;
        std::optional<int64_t> Type;
        auto operator<=>(const TKey&) const = default;
    };

    // Listens to the process's window notifier until destroyed.
    TWebAnswerCache();
    ~TWebAnswerCache() override;
    TWebAnswerCache(const TWebAnswerCache&) = delete;
    TWebAnswerCache& operator=(const TWebAnswerCache&) = delete;

    // How many changes were announced so far; read it under the model's locks.
    uint64_t GetGeneration() const { return FGeneration.load(std::memory_order_acquire); }
    // The answer kept for the key, made at this generation; none when there is none.
    std::shared_ptr<const std::string> Find(const TKey& key, uint64_t generation) const;
    // Keeps an answer made from the model at the generation; one of an older generation is not kept.
    void Keep(const TKey& key, uint64_t generation, std::string text);

private:
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

    std::atomic<uint64_t> FGeneration{0};
    mutable TMutex FLock;
    uint64_t FKept GUARDED_BY(FLock) = 0;
    std::map<TKey, std::shared_ptr<const std::string>> FAnswers GUARDED_BY(FLock);
};

} // namespace kord
