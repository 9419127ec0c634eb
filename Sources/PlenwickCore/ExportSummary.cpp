/*
 * Words a summary in English: the exported count when nothing failed, otherwise the first
 * failure's name and reason, then any skipped count.
 */
#include "PlenwickCore/ExportSummary.hpp"

namespace plenwick {

std::string ExportSummary::english() const {
    std::string text;
    if (!firstFailure) {
        text = "Exported " + std::to_string(exported) + " photo" + (exported == 1 ? "" : "s") +
               " to Socials";
    } else {
        text = "Plenwick failed on " + firstFailure->input.filename().string() + ": " +
               firstFailure->error.reason();
        // After a failure, the count appears only when something was exported.
        if (exported > 0)
            text += " (" + std::to_string(exported) + " exported)";
    }
    if (skipped > 0)
        text += ", " + std::to_string(skipped) + " items skipped";
    return text;
}

} // namespace plenwick
