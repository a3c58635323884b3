// Local delivery's queue copies as staged items of the outgoing queue.
#include "servers/queue/QueueStagingPort.h"

#include <utility>

namespace quorvex {

namespace {

// A staged item: published once, or dropped with this object.
class StagedQueueCopy final : public QueuedCopy {
public:
    StagedQueueCopy(OutgoingQueue& queue, int staged) : queue_(queue), staged_(staged) {}
    ~StagedQueueCopy() override {
        if (staged_ > 0) queue_.DropStagedItem(staged_);
    }
    StagedQueueCopy(const StagedQueueCopy&) = delete;
    StagedQueueCopy& operator=(const StagedQueueCopy&) = delete;

    // A publish that fails removes the item's own files: nothing is left
    // to drop either way.
    bool Publish() override {
        const int staged = std::exchange(staged_, 0);
        return staged > 0 && queue_.PublishItem(staged);
    }

private:
    OutgoingQueue& queue_;
    int staged_;
};

}  // namespace

std::unique_ptr<QueuedCopy> OutgoingQueueStaging::Stage(const std::string& message, std::string_view recipient,
                                                        std::string_view sender) {
    const int staged = queue_.StageItem(message, recipient, sender);
    if (staged < 0) return nullptr;
    return std::make_unique<StagedQueueCopy>(queue_, staged);
}

}  // namespace quorvex
