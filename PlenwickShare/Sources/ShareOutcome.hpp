#pragma once

#include <string>

namespace plenwick {

// How a share ended, for the host's exit status and the terminal's last line.
struct ShareOutcome {
    enum class Status { exported, incomplete, dismissed };

    Status status = Status::exported;
    // The notification body in English, as the terminal, the record and the log show it;
    // empty when the share was dismissed while loading.
    std::string body;
    // The same body in the user's language, as the notification shows it.
    std::string notification{};

    // 0 when every input was exported, 1 with failures or skipped items, 130 when dismissed.
    int exitStatus() const;
};

} // namespace plenwick
