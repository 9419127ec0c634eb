#include "PlatformServices/SystemError.hpp"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <memory>

namespace plenwick {

namespace {

struct LocaleFree {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// errno's words in English whatever the user's locale: they go into log lines and records,
// which read the same in every locale.
std::string englishDescription(int code) {
    static const Locale english(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)));
    return english ? strerror_l(code, english.get()) : std::strerror(code);
}

} // namespace

SystemError SystemError::fromErrno(std::string_view what, int code) {
    SystemError error{englishDescription(code), code};
    return what.empty() ? error : error.prefixed(what);
}

SystemError SystemError::prefixed(std::string_view what) const {
    return {std::string(what) + ": " + message, code};
}

} // namespace plenwick
