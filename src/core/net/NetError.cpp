/*
 * Builds NetError values and turns their detail into a sentence for the user.
 */
#include "NetError.h"

namespace orv {

std::string NetError::reason() const
{
    if (ok())
        return {};
    // An empty detail becomes a generic sentence; a period is added only when the text lacks one,
    // so "Time-out" gives "Time-out.".
    std::string text = detail.empty() ? std::string("The transfer failed") : detail;
    if (text.back() != '.')
        text += '.';
    return text;
}

NetError makeNetError(NetErrorKind kind, std::string detail)
{
    NetError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
}

} // namespace orv
