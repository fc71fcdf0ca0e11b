/*
 * Splits a parameter text into arguments in one pass. quoted tracks whether a double-quoted group
 * is open, and inArg tracks whether an argument has begun, so an empty group still yields an
 * argument.
 */
#include "CommandLine.h"

namespace orv {

std::vector<std::string> SplitCommandLine(std::string_view text)
{
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg) {
                args.push_back(std::move(current));
                current.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        inArg = true;
        // Example: a, three backslashes, a quote, then b gives a\"b. Each pair of backslashes
        // gives one backslash, and the odd one makes the quote literal.
        if (c == '\\') {
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // An even count leaves the quote for the next round.
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside a group "" is a literal quote, while a lone quote toggles the group, so the
            // text "" on its own gives one empty argument.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArg)
        args.push_back(std::move(current));
    return args;
}

} // namespace orv
