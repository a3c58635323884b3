// The outgoing queue behind local delivery's queue copies: each is staged
// in the queue folder under a name no sender reads, and published (or
// dropped) as one item.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "servers/delivery/QueuedCopy.h"
#include "servers/queue/OutgoingQueue.h"

namespace quorvex {

class OutgoingQueueStaging final : public QueueStaging {
public:
    explicit OutgoingQueueStaging(OutgoingQueue& queue) : queue_(queue) {}

    std::unique_ptr<QueuedCopy> Stage(const std::string& message, std::string_view recipient,
                                      std::string_view sender) override;

private:
    OutgoingQueue& queue_;
};

}  // namespace quorvex
