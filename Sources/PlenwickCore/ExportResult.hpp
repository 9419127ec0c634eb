#pragma once

#include "PlenwickCore/ExportFailure.hpp"
#include "PlenwickCore/ExportSummary.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plenwick {

struct ExportResult {
    // Every file written, in input order and, within one input, in spec order.
    std::vector<std::filesystem::path> written;
    // At most one per input, in input order.
    std::vector<ExportFailure> failures;
    int64_t skipped = 0;
    // The notification's English words, as the record and the log keep them.
    std::string notificationText;
    // The same as values, for the words of the user's language.
    ExportSummary summary{};

    bool operator==(const ExportResult&) const = default;
};

} // namespace plenwick
