#pragma once

#include <cstdint>

namespace plenwick {

// What the user sees while a share runs: a spinner and one line of text. The window and the
// terminal each draw it their own way and in their own words; the share session only says what
// to show.
class ShareView {
public:
    virtual ~ShareView() = default;

    // Shows the share's label.
    virtual void show() = 0;
    // The label with `finished` of `total` photos, called on the share's own thread while the
    // share runs; the view brings it to the thread that draws it.
    virtual void showProgress(int64_t finished, int64_t total) = 0;
};

} // namespace plenwick
