// The outgoing queue as local delivery uses it: copies for addresses
// outside are written where no sender takes them yet, and handed to the
// senders only once the message stays.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

// A copy of a message written and flushed into the outgoing queue where
// no sender takes it yet. Publish hands it to the senders; one never
// published is removed with this object.
class QueuedCopy {
public:
    virtual ~QueuedCopy() = default;
    // False when it could not be handed over (it is gone then).
    virtual bool Publish() = 0;
};

// Where the queue copies of a delivery are written.
class QueueStaging {
public:
    virtual ~QueueStaging() = default;
    // A copy of the message file for `recipient`, not yet handed to the
    // senders; null when it could not be written (nothing of it is left).
    virtual std::unique_ptr<QueuedCopy> Stage(const std::string& message, std::string_view recipient,
                                              std::string_view sender) = 0;
};

}  // namespace quorvex
