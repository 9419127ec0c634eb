/*
 * Builds the share's words through Qt's translation lookup, for the window's label, its progress
 * line and the notification. body picks a success sentence or one naming the first failure, then
 * appends the skipped count and the update nudge. Counts go through count so that the %n plural
 * forms get an int.
 */
#include "ShareTexts.hpp"

#include <algorithm>
#include <limits>

namespace plenwick {

namespace {

QString number(int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

// Clamps to the largest int, since %n takes an int: 3000000000 becomes 2147483647.
int count(int64_t value) {
    return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max()));
}

} // namespace

QString ShareTexts::title() {
    return tr("Plenwick");
}

QString ShareTexts::label() {
    return tr("Exporting for Instagram, Threads and Facebook…");
}

QString ShareTexts::progress(int64_t finished, int64_t total) {
    return tr("Exporting for Instagram, Threads and Facebook… %1 of %2")
        .arg(number(finished), number(total));
}

QString ShareTexts::body(const ExportSummary& summary, bool nudged) {
    QString text;
    if (!summary.firstFailure) {
        text = tr("Exported %n photo(s) to Socials", nullptr, count(summary.exported));
    } else {
        const ExportFailure& failure = *summary.firstFailure;
        text = tr("Plenwick failed on %1: %2")
                   .arg(QString::fromStdString(failure.input.filename().string()),
                        reason(failure.error));
        // Only a failed run that still exported some photos adds the count.
        if (summary.exported > 0)
            text += tr(" (%n exported)", nullptr, count(summary.exported));
    }
    if (summary.skipped > 0)
        text += tr(", %n item(s) skipped", nullptr, count(summary.skipped));
    // The middle dot stays the same in every language; only the nudge is translated.
    if (nudged)
        text += QStringLiteral(" \u00b7 ") + tr("Update available: open Plenwick");
    return text;
}

QString ShareTexts::failedShare(const std::string& reason) {
    return tr("Plenwick failed: %1").arg(QString::fromStdString(reason));
}

QString ShareTexts::reason(const ExportError& error) {
    switch (error.kind) {
    case ExportError::Kind::unreadable:
        return tr("not a readable image");
    case ExportError::Kind::encodeFailed:
        return tr("could not encode JPEG");
    case ExportError::Kind::write:
        // Write failures show the message they carry, untranslated.
        return QString::fromStdString(error.message);
    case ExportError::Kind::cancelled:
        break;
    }
    // Reached by cancelled and by any kind the switch does not name.
    return tr("cancelled");
}

} // namespace plenwick
