#pragma once

#include "PlenwickCore/ExportFailure.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plenwick {

// What a run's notification tells, as values rather than words: the programs put it into the
// user's language, while the diagnostic record and the log keep its English form.
struct ExportSummary {
    // Inputs that were exported for every spec.
    int64_t exported = 0;
    // The first input that failed, with its error; the notification names no other.
    std::optional<ExportFailure> firstFailure;
    int64_t skipped = 0;

    // "Exported 3 photos to Socials, 2 items skipped" or
    // "Plenwick failed on a.png: not a readable image (2 exported)".
    std::string english() const;

    bool operator==(const ExportSummary&) const = default;
};

} // namespace plenwick
