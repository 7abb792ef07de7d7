#include "web/WebAnswerCache.h"

namespace kord {

namespace {

// Accounts times options and filters in use at once: more are not kept, so that a client going through
// every filter cannot make the service hold an answer for each.
constexpr size_t WebMaxKeptAnswers = 32;

} // namespace

TWebAnswerCache::TWebAnswerCache() {
    WindowNotifier().RegisterEvent(NotificationMask(nmCreated) | NotificationMask(nmDestroyed) |
                                       NotificationMask(nmChanged),
                                   nullptr, this);
}

TWebAnswerCache::~TWebAnswerCache() {
    // Changes are announced by the holder of the notifier's lock: none is on its way to this object once
    // it is taken.
    TWindowNotifierLock lock;
    WindowNotifier().UnregisterEvent(this);
}

void TWebAnswerCache::Notification(TObject*, TNotificationMessage, TObject*) {
    FGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const std::string> TWebAnswerCache::Find(const TKey& key, uint64_t generation) const {
    TLockGuard lock(FLock);
    if (generation != FKept) return nullptr;
    const auto found = FAnswers.find(key);
    return found == FAnswers.end() ? nullptr : found->second;
}

void TWebAnswerCache::Keep(const TKey& key, uint64_t generation, std::string text) {
    auto answer = std::make_shared<const std::string>(std::move(text));
    TLockGuard lock(FLock);
    if (generation < FKept) return;
    if (generation > FKept || FAnswers.size() >= WebMaxKeptAnswers) {
        FAnswers.clear();
        FKept = generation;
    }
    FAnswers[key] = std::move(answer);
}

} // namespace kord
