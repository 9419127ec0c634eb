#pragma once

#include "PlenwickCore/ExportError.hpp"
#include "PlenwickCore/ExportSummary.hpp"

#include <cstdint>
#include <string>

#include <QCoreApplication>
#include <QString>

namespace plenwick {

// The share's words in the user's language, for its window and its notification. The terminal,
// the diagnostic record and the log keep the English words that scripts read.
class ShareTexts {
    Q_DECLARE_TR_FUNCTIONS(plenwick::ShareTexts)

public:
    static QString title();
    static QString label();
    // The label with "37 of 120" photos finished; the numbers are plain digits in every locale.
    static QString progress(int64_t finished, int64_t total);
    // The notification body of a run, with the update nudge after it when `nudged`.
    static QString body(const ExportSummary& summary, bool nudged);
    // The body of a share that could not run; `reason` is the system's own words.
    static QString failedShare(const std::string& reason);
    static QString reason(const ExportError& error);
};

} // namespace plenwick
