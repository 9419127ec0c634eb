/*
 * Gets the share's label and each progress count as text from ShareSession, and writes each one as
 * a single line to standard error.
 */
#include "TerminalShareView.hpp"

#include "ShareSession.hpp"

#include <unistd.h>

namespace plenwick {

void TerminalShareView::show() {
    write(std::string(ShareSession::label));
}

void TerminalShareView::showProgress(int64_t finished, int64_t total) {
    write(ShareSession::progressLabel(finished, total));
}

void TerminalShareView::write(const std::string& label) {
    // The newline is added before writing, so the label and its newline go out in one write call
    // rather than two.
    std::string line = label + "\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace plenwick
