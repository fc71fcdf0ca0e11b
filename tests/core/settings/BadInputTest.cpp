// Damaged settings files: everything loads, numbers stay within their
// bounds, unreadable values give the defaults, and the next save works.
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace orv {
namespace {

using namespace std::string_literals;
using test::ProgramDir;
using F = SettingsFile;

// Draws n bytes from a Mersenne Twister seeded with seed and keeps the low eight bits of each
// draw. A given seed therefore always yields the same bytes, and a failing case can be rerun
// exactly.
std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Random lines that look almost like settings: keys of the real files,
// brackets, quotes, equals signs, line ends of every kind.
std::string randomProfile(std::size_t lines, unsigned seed)
{
    // The "\0"s piece is a std::string, so it really holds one NUL byte; a plain literal would be
    // empty. The byte-order marks and the lone CR or LF pieces put encoding marks and line ends in
    // the middle of lines.
    static const std::string pieces[] = {
        "[Setup]", "[setup", "[]", "[Other]", "Sensibility", "Port", "Num", "Prefix", "Folder", "Password",
        "SocksPassword", "Delta", "Differences", "=", "==", "\"", ";", " ", "\t", "0x", "-", "12ab", "150",
        "2147483648", "\xEF\xBB\xBF", "\0"s, "\xFF\xFE", "\r", "\n", "\r\n", "abc", "Wav", "LastImage",
    };
    std::mt19937 rng(seed);
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        // Each line takes zero to four pieces, so empty lines occur. It ends in LF about one time
        // in three and in CRLF otherwise.
        const int n = static_cast<int>(rng() % 5);
        for (int j = 0; j < n; ++j)
            out += pieces[rng() % std::size(pieces)];
        out += (rng() % 3 == 0) ? "\n" : "\r\n";
    }
    return out;
}

// Walks the key table of the settings type. Through the member pointer k.integer, it checks that
// every integer key not flagged SaveOnly lies within [low, high]; other key types are skipped.
template <class T>
void expectWithinBounds(const T& s, const std::string& what)
{
    for (const auto& k : T::keys()) {
        if (k.type != KeyType::Integer || (k.flags & KeyDef<T>::SaveOnly))
            continue;
        EXPECT_GE(s.*k.integer, k.low) << what << " " << k.name;
        EXPECT_LE(s.*k.integer, k.high) << what << " " << k.name;
    }
}

// Covers the nine settings groups; fax numbers and string lengths are checked by the test itself.
void expectAllWithinBounds(const AllSettings& a, const std::string& what)
{
    expectWithinBounds(a.param, what);
    expectWithinBounds(a.image, what);
    expectWithinBounds(a.alerte, what);
    expectWithinBounds(a.prog, what);
    expectWithinBounds(a.net, what);
    expectWithinBounds(a.smtp, what);
    expectWithinBounds(a.ftp, what);
    expectWithinBounds(a.fax, what);
    expectWithinBounds(a.ver, what);
}

struct Damage {
    const char* name;
    std::string bytes;
    bool unreadable; // nothing in it can be read: every value is the default
    bool big = false; // too big to be read: written to a few files only, to keep the test quick
};

TEST(BadInput, DamagedFilesLoadWithDefaultsAndSaveAgain)
{
    // 10 << 20 is 10,485,760 bytes of '7' as one value, followed by a Quality key cut off after
    // its equals sign with no line end.
    const std::string tenMegabyteLine = "[Setup]\r\nSensibility=" + std::string(10 << 20, '7') + "\r\nQuality=";
    // In "nul inside" the literal is split as "\0" "50" so that the NUL is not read as the octal
    // escape \05. The s suffix makes the whole joined literal a std::string that keeps its NULs.
    const Damage corpus[] = {
        {"random bytes", randomBytes(64 << 10, 1), true},
        {"random bytes 2", randomBytes(4096, 2), true},
        {"nul bytes", std::string(4096, '\0'), true},
        {"nul inside", "[Setup]\r\nSensibility=\0" "50\r\nQuality=5\0"s, false},
        {"ten megabyte line", tenMegabyteLine, true, true},
        {"ten megabytes without a line end", std::string(10 << 20, 'x'), true, true},
        {"no Setup section", "Sensibility=10\r\n[Other]\r\nQuality=5\r\nPort=12\r\n", true},
        {"only a truncated header", "[Setu", true},
        {"truncated after the equals sign", "[Setup]\r\nSensibility=", true},
        {"everything in quotes", "[Setup]\r\nSensibility=\"\r\nQuality=\"\"\r\n", true},
        {"almost settings", randomProfile(2000, 3), false},
        {"almost settings 2", randomProfile(2000, 4), false},
        {"duplicated keys and sections",
         "[Setup]\r\nSensibility=40\r\nSensibility=41\r\n[Setup]\r\nSensibility=42\r\nQuality=7\r\n", false},
        {"truncated line", "[Setup]\r\nQuality=5\r\nSensibility=4", false},
    };
    for (const auto& d : corpus) {
        // Each entry gets a fresh directory. defaults is loaded before anything is written and is
        // the reference that unreadable entries must reproduce.
        ProgramDir p;
        const AllSettings defaults = p.load();
        const auto all = {F::Ini,   F::Param, F::Image, F::Alerte, F::Prog,       F::Smtp,
                          F::Ftp,   F::Net,   F::Ver,   F::Fax,    F::FaxNumbers, F::Message};
        const auto few = {F::Param, F::Fax, F::FaxNumbers, F::Message};
        for (auto f : d.big ? few : all)
            p.write(f, d.bytes);

        const AllSettings a = p.load();
        expectAllWithinBounds(a, d.name);
        // Lists and strings have their own caps: at most kMaxFaxNumbers numbers, 16 × 4 = 64 bytes
        // for the fax ident and 3 × 4 = 12 for the image prefix.
        EXPECT_LE(a.faxNumbers.size(), kMaxFaxNumbers) << d.name;
        EXPECT_LE(a.fax.ident.size(), 16u * 4) << d.name;
        EXPECT_LE(a.image.prefix.size(), 3u * 4) << d.name;
        if (d.unreadable) {
            // dumpAll renders every value as text, so this demands the defaults exactly, not just
            // values in range.
            EXPECT_EQ(test::dumpAll(a), test::dumpAll(defaults)) << d.name;
        }

        if (d.big) {
            // Never read, so never replaced: the save refuses at the first.
            EXPECT_THROW(a.save(p.files, loadScrambleKey(p.files), false), SettingsWriteError) << d.name;
            // The Param file still holds the damaged bytes unchanged, so the refused save left it
            // as it was.
            EXPECT_EQ(p.read(F::Param), d.bytes) << d.name;
            continue;
        }
        // The next save replaces the damage with readable files.
        a.save(p.files, loadScrambleKey(p.files), false);
        // Reloading what was just saved must give back every value, which shows the rewritten
        // files are readable.
        const AllSettings again = p.load();
        EXPECT_EQ(test::dumpAll(again, true), test::dumpAll(a, true)) << d.name;
    }
}

// Traces the reading rules. Sensibility is 40, the first of three. Pause=0 sits in the second
// Setup section, so pause keeps true. Attempt=2 counts although the file lacks a final line end.
// Quality=5\0 0 reads as 5, not 50. Frequency, whose value starts with a NUL, reads as 0.
TEST(BadInput, DuplicatesAndTruncationReadTheFirstCompleteValue)
{
    ProgramDir p;
    p.write(F::Param, "[Setup]\r\nSensibility=40\r\nSensibility=41\r\nDelay=3\r\n[Setup]\r\nSensibility=42\r\n"
                      "Pause=0\r\n");
    p.write(F::Fax, "[Setup]\r\nImg=4\r\nAttempt=2");
    p.write(F::Image, "[Setup]\r\nQuality=5\0" "0\r\nFrequency=\0" "3\r\n"s);
    const AllSettings a = p.load();
    EXPECT_EQ(a.param.sensibility, 40);
    EXPECT_EQ(a.param.delay, 3);
    EXPECT_TRUE(a.param.pause) << "a second Setup section is not read";
    EXPECT_EQ(a.fax.attempt, 2);
    EXPECT_EQ(a.image.quality, 5) << "a value stops at a NUL";
    EXPECT_EQ(a.image.frequency, 0);
}

} // namespace
} // namespace orv
