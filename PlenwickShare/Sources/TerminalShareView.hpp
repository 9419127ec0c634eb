#pragma once

#include "ShareView.hpp"

#include <string>

namespace plenwick {

// The share without a display: the label as a progress line on standard error and, when there
// is more than one photo, one more line as each finishes. The lines are English in every
// locale, as the rest of what the program writes to the terminal.
class TerminalShareView final : public ShareView {
public:
    void show() override;
    // One write per line, so it needs no hand-over to another thread.
    void showProgress(int64_t finished, int64_t total) override;

private:
    static void write(const std::string& label);
};

} // namespace plenwick
