// libFuzzer target for the profile-file reader and writer: whatever the
// bytes (UTF-16 files included), reading never crashes, numbers parse or
// give the default, and a written key reads back as written without
// disturbing any other key.
#include "FuzzSupport.h"
#include "core/settings/PasswordCodec.h"
#include "core/settings/ProfileFile.h"
#include "core/settings/TextEncoding.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using orv::fuzz::check;

// Names the fuzzer can reach from the input: the real keys and some noise.
constexpr const char* kNames[] = {"Setup", "setup", "Other", "Sensibility", "Port", "Prefix", "Password",
                                  "Delta", "Differences", "Key", "A", "i-Mode"};

const char* pick(std::uint8_t byte) { return kNames[byte % std::size(kNames)]; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const char* section = pick(data[0]);
    const char* key = pick(data[1]);
    const char* otherKey = pick(data[2]);
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    // The first line of the rest is the value to write, the others the file.
    const auto cut = rest.find('\n');
    const std::string_view newValue = rest.substr(0, cut == std::string_view::npos ? rest.size() : cut);
    const std::string_view fileBytes = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

    using namespace orv;
    ProfileFile f = ProfileFile::fromBytes(fileBytes);
    for (const char* s : kNames)
        for (const char* k : kNames) {
            const auto v = f.value(s, k);
            check(!v || v->size() <= ProfileFile::MaxString);
            const int n = f.readInteger(s, k, 12345);
            check(!v || parseProfileInteger(*v).value_or(12345) == n);
            (void)f.readBool(s, k, true);
            check(f.readString(s, k, "def") == (v ? *v : std::string("def")));
            if (v)
                (void)DecodePassword(*v, ScrambleKey());
        }

    // Written bytes read back the same.
    const std::string bytes = f.bytes();
    check(ProfileFile::fromBytes(bytes).bytes() == bytes);

    const auto otherBefore = f.value("Other", otherKey);
    const auto sameSectionBefore = f.value(section, otherKey);
    f.writeString(section, key, newValue);
    const ProfileFile back = ProfileFile::fromBytes(f.bytes());

    std::string expected(newValue);
    for (auto& c : expected)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    // A UTF-16 file holds what that encoding can give back of the value.
    if (f.encoding() == ProfileFile::Encoding::Utf16Le || f.encoding() == ProfileFile::Encoding::Utf16Be)
        expected = utf16ToUtf8(utf8ToUtf16(expected));
    check(back.value(section, key) == expected.substr(0, ProfileFile::MaxString));
    if (!sameName(section, "Other"))
        check(back.value("Other", otherKey) == otherBefore);
    if (!sameName(otherKey, key))
        check(back.value(section, otherKey) == sameSectionBefore);

    f.writeInteger(section, key, static_cast<int>(size) - 1000);
    check(ProfileFile::fromBytes(f.bytes()).readInteger(section, key, 0) == static_cast<int>(size) - 1000);
    return 0;
}
