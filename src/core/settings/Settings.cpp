#include "Settings.h"

#include "UrlPassword.h"

#include "core/platform/AtomicFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orv {

namespace fs = std::filesystem;

namespace {

constexpr const char* S = kSetupSection;

template <class T>
using Keys = std::span<const KeyDef<T>>;

template <class T>
void loadKeys(T& s, const ProfileFile& f, Keys<T> keys, const ScrambleKey* scramble = nullptr)
{
    for (const auto& k : keys) {
        if (k.flags & (KeyDef<T>::SaveOnly | KeyDef<T>::Custom))
            continue;
        switch (k.type) {
        case KeyType::Integer:
            s.*k.integer = std::clamp(f.readInteger(S, k.name, s.*k.integer), k.low, k.high);
            break;
        case KeyType::Boolean:
            s.*k.boolean = f.readBool(S, k.name, s.*k.boolean);
            break;
        case KeyType::String:
            s.*k.text = f.readString(S, k.name, s.*k.text);
            break;
        case KeyType::Password:
            if (const auto v = f.value(S, k.name); v && scramble)
                s.*k.text = DecodePassword(*v, *scramble);
            break;
        }
    }
}

template <class T>
void saveKeys(const T& s, ProfileFile& f, Keys<T> keys, const ScrambleKey* scramble = nullptr)
{
    for (const auto& k : keys) {
        if (k.flags & KeyDef<T>::ReadOnly)
            continue;
        switch (k.type) {
        case KeyType::Integer: f.writeInteger(S, k.name, s.*k.integer); break;
        case KeyType::Boolean: f.writeBool(S, k.name, s.*k.boolean); break;
        case KeyType::String:
            // A text the user left as it was keeps its stored bytes (a
            // Windows-1252 value comes back from the dialog as UTF-8).
            if (const auto stored = f.value(S, k.name); !stored || !sameSettingsText(*stored, s.*k.text))
                f.writeString(S, k.name, s.*k.text);
            break;
        case KeyType::Password: {
            // Likewise a password: also one whose stored form does not
            // decode, which shows as empty, stays until a new one is typed.
            const auto stored = f.value(S, k.name);
            if (!scramble)
                f.writeString(S, k.name, std::string());
            else if (!stored || !sameSettingsText(DecodePassword(*stored, *scramble), s.*k.text))
                f.writeString(S, k.name, EncodePassword(s.*k.text, *scramble));
            break;
        }
        }
    }
}

bool isDir(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The folder of a file, without its trailing separator.
std::string folderOf(const std::string& file)
{
    const auto slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::optional<std::uint32_t> parseUnsigned32(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    const std::string& t = *text;
    std::uint64_t v = 0;
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    for (std::size_t i = hex ? 2 : 0; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

} // namespace

// --- shared rules ----------------------------------------------------------

std::string normaliseNumberText(const std::string& text, const std::string& def)
{
    const auto n = parseProfileInteger(text);
    return n ? std::to_string(*n) : def;
}

std::string leftChars(const std::string& text, std::size_t n)
{
    if (!isValidUtf8(text))
        return text.substr(0, n);
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

std::string filterPrefix(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '*' && c != '/' && c != ':' && c != '\\')
            out += c;
    return leftChars(out, 3);
}

std::string quoteParameter(const std::string& text)
{
    if (text.find(' ') == std::string::npos)
        return text;
    std::string out = text;
    if (out.front() != '"')
        out.insert(out.begin(), '"');
    if (out.back() != '"' || out.size() == 1)
        out += '"';
    return out;
}

// --- Orv.INI -----------------------------------------------------------------

std::span<const KeyDef<MainIni>> MainIni::keys()
{
    using K = KeyDef<MainIni>;
    static const K keys[] = {
        {"LockProg", KeyType::Boolean, nullptr, &MainIni::lockProg},
        {"LockSMTP", KeyType::Boolean, nullptr, &MainIni::lockSmtp},
        {"LockFTP", KeyType::Boolean, nullptr, &MainIni::lockFtp},
        {"LockFAX", KeyType::Boolean, nullptr, &MainIni::lockFax},
        {"CheckVer", KeyType::String, nullptr, nullptr, &MainIni::checkVer, INT_MIN, INT_MAX, K::ReadOnly},
    };
    return keys;
}

MainIni MainIni::load(const SettingsFileSet& files)
{
    MainIni ini;
    loadKeys(ini, ProfileFile::load(files[SettingsFile::Ini]), keys());
    return ini;
}

void MainIni::saveLocks(const SettingsFileSet& files) const
{
    const auto& path = files[SettingsFile::Ini];
    ProfileFile f = ProfileFile::loadForUpdate(path);
    saveKeys(*this, f, keys());
    f.save(path);
}

ScrambleKey loadScrambleKey(const SettingsFileSet& files)
{
    const ProfileFile f = ProfileFile::load(files[SettingsFile::Ini]);
    ScrambleKey key;
    key.seed = parseUnsigned32(f.value(S, "ScrambleSeed")).value_or(ScrambleKey::DefaultSeed);
    key.multiplier = parseUnsigned32(f.value(S, "ScrambleMultiplier")).value_or(ScrambleKey::DefaultMultiplier);
    return key;
}

// --- Orv_PARAM.DAT -----------------------------------------------------------

std::span<const KeyDef<ParamSettings>> ParamSettings::keys()
{
    using T = ParamSettings;
    using K = KeyDef<T>;
    static const K keys[] = {
        {"Sensibility", KeyType::Integer, &T::sensibility, nullptr, nullptr, 0, 100},
        // The scanner's older key; written beside "Differences", read only
        // when "Differences" is missing.
        {"Delta", KeyType::Integer, &T::delta, nullptr, nullptr, 0, 100, K::SaveOnly},
        {"Differences", KeyType::Integer, &T::delta, nullptr, nullptr, 0, 100},
        {"Sharpness", KeyType::Integer, &T::sharpness, nullptr, nullptr, 0, 5},
        {"Auto", KeyType::Boolean, nullptr, &T::autoStart},
        {"Delay", KeyType::Integer, &T::delay, nullptr, nullptr, 0, 60},
        {"Pause", KeyType::Boolean, nullptr, &T::pause},
        {"Select", KeyType::Boolean, nullptr, &T::select},
        {"Driver", KeyType::String, nullptr, nullptr, &T::driver},
        {"Scheduler", KeyType::Boolean, nullptr, &T::scheduler},
        {"ShellIcon", KeyType::Boolean, nullptr, &T::shellIcon},
        {"InfoBulle", KeyType::Boolean, nullptr, &T::infoBulle, nullptr, INT_MIN, INT_MAX, K::ReadOnly},
    };
    return keys;
}

void ParamSettings::load(const ProfileFile& f, const LoadContext&)
{
    delta = f.readInteger(S, "Delta", delta);
    loadKeys(*this, f, keys());
}

void ParamSettings::save(ProfileFile& f) const { saveKeys(*this, f, keys()); }

// --- Orv_IMAGE.DAT -----------------------------------------------------------

std::span<const KeyDef<ImageSettings>> ImageSettings::keys()
{
    using T = ImageSettings;
    using K = KeyDef<T>;
    static const K keys[] = {
        {"Frequency", KeyType::Integer, &T::frequency, nullptr, nullptr, 0, 5},
        {"Prefix", KeyType::String, nullptr, nullptr, &T::prefix},
        {"Folder", KeyType::String, nullptr, nullptr, &T::folder},
        {"Date", KeyType::Boolean, nullptr, &T::date},
        {"Quality", KeyType::Integer, &T::quality, nullptr, nullptr, 0, 100},
        {"KeepDays", KeyType::Integer, &T::keepDays, nullptr, nullptr, 0, 3650},
        {"LastImage", KeyType::String, nullptr, nullptr, &T::lastImage, INT_MIN, INT_MAX, K::ReadOnly},
    };
    return keys;
}

void ImageSettings::load(const ProfileFile& f, const LoadContext& ctx)
{
    loadKeys(*this, f, keys());
    prefix = filterPrefix(prefix);
    if (!isDir(folder)) {
        const std::string& captures = ctx.files.capturesDir();
        if (ctx.createFolders) {
            std::error_code ec;
            fs::create_directories(captures, ec);
            folder = isDir(captures) ? captures : std::string();
        } else {
            folder = captures;
        }
    }
    if (!isRegularFile(lastImage))
        lastImage.clear();
}

void ImageSettings::save(ProfileFile& f) const { saveKeys(*this, f, keys()); }

// --- Orv_ALERTE.DAT ----------------------------------------------------------

std::span<const KeyDef<AlerteSettings>> AlerteSettings::keys()
{
    using T = AlerteSettings;
    using K = KeyDef<T>;
    static const K keys[] = {
        {"Beep", KeyType::Boolean, nullptr, &T::beep},
        {"Wav", KeyType::String, nullptr, nullptr, &T::wav},
        {"Loop", KeyType::Boolean, nullptr, &T::loop},
        {"Program", KeyType::Boolean, nullptr, &T::program},
        {"Wait", KeyType::Boolean, nullptr, &T::wait},
        {"Email", KeyType::Boolean, nullptr, &T::email},
        {"Limit", KeyType::Boolean, nullptr, &T::limit},
        {"MaxEmail", KeyType::Integer, &T::maxEmail, nullptr, nullptr, 1, 50},
        {"LapsEmail", KeyType::Integer, &T::lapsEmail, nullptr, nullptr, 1, 120},
        {"FTP", KeyType::Boolean, nullptr, &T::ftp},
        {"LapsFTP", KeyType::Integer, &T::lapsFtp, nullptr, nullptr, 1, 120},
        {"FAX", KeyType::Boolean, nullptr, &T::fax},
        {"LimiteFAX", KeyType::Boolean, nullptr, &T::limiteFax},
        {"MaxFax", KeyType::Integer, &T::maxFax, nullptr, nullptr, 1, 100},
        {"LapsFAX", KeyType::Integer, &T::lapsFax, nullptr, nullptr, 10, 120},
        {"Log", KeyType::Boolean, nullptr, &T::log},
        {"Device", KeyType::Boolean, nullptr, &T::device},
    };
    return keys;
}

void AlerteSettings::load(const ProfileFile& f, const LoadContext&)
{
    loadKeys(*this, f, keys());
    if (!isRegularFile(wav))
        wav = kDefaultSoundText;
}

void AlerteSettings::save(ProfileFile& f) const { saveKeys(*this, f, keys()); }

// --- Orv_PROG.DAT ------------------------------------------------------------

std::span<const KeyDef<ProgSettings>> ProgSettings::keys()
{
    using T = ProgSettings;
    using K = KeyDef<T>;
    static const K keys[] = {
        {"Program", KeyType::String, nullptr, nullptr, &T::program},
        {"Parameter", KeyType::String, nullptr, nullptr, &T::parameter},
        {"Start", KeyType::String, nullptr, nullptr, &T::start, INT_MIN, INT_MAX, K::Custom},
        {"Window", KeyType::Integer, &T::window, nullptr, nullptr, 0, 2},
        {"Test", KeyType::Boolean, nullptr, &T::test},
    };
    return keys;
}

void ProgSettings::load(const ProfileFile& f, const LoadContext&)
{
    loadKeys(*this, f, keys());
    if (isRegularFile(program)) {
        start = f.readString(S, "Start", "");
        if (start.empty())
            start = folderOf(program);
    } else {
        program.clear();
        start.clear();
    }
    parameter = quoteParameter(parameter);
}

void ProgSettings::save(ProfileFile& f) const { saveKeys(*this, f, keys()); }

// --- Orv_NET.DAT -------------------------------------------------------------

std::span<const KeyDef<NetSettings>> NetSettings::keys()
{
    using T = NetSettings;
    static const KeyDef<T> keys[] = {
        {"Type", KeyType::Integer, &T::type, nullptr, nullptr, 0, 2},
        {"RAS", KeyType::String, nullptr, nullptr, &T::ras},
        {"Disconnect", KeyType::Boolean, nullptr, &T::disconnect},
        {"Delay", KeyType::Integer, &T::delay, nullptr, nullptr, 1, 5},
        {"ProxyServer", KeyType::String, nullptr, nullptr, &T::proxyServer},
        {"ProxyType", KeyType::Integer, &T::proxyType, nullptr, nullptr, 0, 4},
        {"SocksServer", KeyType::String, nullptr, nullptr, &T::socksServer},
        {"SocksPort", KeyType::String, nullptr, nullptr, &T::socksPort},
        {"SocksIdent", KeyType::Boolean, nullptr, &T::socksIdent},
        {"SocksUser", KeyType::String, nullptr, nullptr, &T::socksUser},
        {"SocksPassword", KeyType::Password, nullptr, nullptr, &T::socksPassword},
    };
    return keys;
}

void NetSettings::load(const ProfileFile& f, const LoadContext& ctx)
{
    type = ctx.system.proxyEnabled() ? 1 : 0;
    loadKeys(*this, f, keys(), &ctx.scramble);
    if (ras.empty())
        ras = ctx.system.defaultDialUpEntry();
    if (proxyServer.empty())
        proxyServer = ctx.system.proxyHost("ftp");
    if (socksServer.empty())
        socksServer = ctx.system.proxyHost("ftp");
    socksPort = normaliseNumberText(socksPort, "1080");
}

void NetSettings::save(ProfileFile& f, const ScrambleKey& key) const { saveKeys(*this, f, keys(), &key); }

// --- Orv_SMTP.DAT ------------------------------------------------------------

std::span<const KeyDef<SmtpSettings>> SmtpSettings::keys()
{
    using T = SmtpSettings;
    static const KeyDef<T> keys[] = {
        {"Host", KeyType::String, nullptr, nullptr, &T::host},
        {"Port", KeyType::String, nullptr, nullptr, &T::port},
        {"From", KeyType::String, nullptr, nullptr, &T::from},
        {"Reply", KeyType::String, nullptr, nullptr, &T::reply},
        {"To", KeyType::String, nullptr, nullptr, &T::to},
        {"Cc", KeyType::String, nullptr, nullptr, &T::cc},
        {"Bcc", KeyType::String, nullptr, nullptr, &T::bcc},
        {"Subject", KeyType::String, nullptr, nullptr, &T::subject},
        {"Date", KeyType::Boolean, nullptr, &T::date},
        {"Files", KeyType::Boolean, nullptr, &T::files},
        {"Num", KeyType::Integer, &T::num, nullptr, nullptr, 2, 20},
        {"Test", KeyType::Boolean, nullptr, &T::test},
        {"Security", KeyType::Integer, &T::security, nullptr, nullptr, 0, 2},
        {"Auth", KeyType::Boolean, nullptr, &T::auth},
        {"User", KeyType::String, nullptr, nullptr, &T::user},
        {"Password", KeyType::Password, nullptr, nullptr, &T::password},
        {"CAFile", KeyType::String, nullptr, nullptr, &T::caFile},
    };
    return keys;
}

void SmtpSettings::load(const ProfileFile& f, const LoadContext& ctx)
{
    loadKeys(*this, f, keys(), &ctx.scramble);
    port = normaliseNumberText(port, "25");
    if (reply.empty())
        reply = from;
}

void SmtpSettings::save(ProfileFile& f, const ScrambleKey& key) const { saveKeys(*this, f, keys(), &key); }

// --- Orv_FTP.DAT -------------------------------------------------------------

std::span<const KeyDef<FtpSettings>> FtpSettings::keys()
{
    using T = FtpSettings;
    static const KeyDef<T> keys[] = {
        {"Host", KeyType::String, nullptr, nullptr, &T::host},
        {"Port", KeyType::String, nullptr, nullptr, &T::port},
        {"UserName", KeyType::String, nullptr, nullptr, &T::userName},
        {"Password", KeyType::Password, nullptr, nullptr, &T::password},
        {"HostDir", KeyType::String, nullptr, nullptr, &T::hostDir},
        {"Lowercase", KeyType::Boolean, nullptr, &T::lowercase},
        {"Num", KeyType::Integer, &T::num, nullptr, nullptr, 2, 20},
        {"i-Mode", KeyType::Boolean, nullptr, &T::iMode},
        {"SendFile", KeyType::Boolean, nullptr, &T::sendFile},
        {"Filename", KeyType::String, nullptr, nullptr, &T::filename},
        {"Test", KeyType::Boolean, nullptr, &T::test},
        {"Security", KeyType::Integer, &T::security, nullptr, nullptr, 0, 2},
        {"Passive", KeyType::Boolean, nullptr, &T::passive},
        {"CAFile", KeyType::String, nullptr, nullptr, &T::caFile},
    };
    return keys;
}

void FtpSettings::load(const ProfileFile& f, const LoadContext& ctx)
{
    loadKeys(*this, f, keys(), &ctx.scramble);
    port = normaliseNumberText(port, "21");
    if (!isRegularFile(filename))
        filename.clear();
}

void FtpSettings::save(ProfileFile& f, const ScrambleKey& key) const { saveKeys(*this, f, keys(), &key); }

// --- Orv_FAX.DAT -------------------------------------------------------------

std::span<const KeyDef<FaxSettings>> FaxSettings::keys()
{
    using T = FaxSettings;
    static const KeyDef<T> keys[] = {
        {"Ident", KeyType::String, nullptr, nullptr, &T::ident},
        {"Comment", KeyType::String, nullptr, nullptr, &T::comment},
        {"Img", KeyType::Integer, &T::img, nullptr, nullptr, 1, 6},
        {"Port", KeyType::Integer, &T::port, nullptr, nullptr, 0, 9},
        {"DialType", KeyType::Integer, &T::dialType, nullptr, nullptr, 0, 1},
        {"Flow", KeyType::Integer, &T::flow, nullptr, nullptr, 0, 3},
        {"Init", KeyType::String, nullptr, nullptr, &T::init},
        {"Quality", KeyType::Integer, &T::quality, nullptr, nullptr, 0, 2},
        {"Prefix", KeyType::String, nullptr, nullptr, &T::prefix},
        {"Attempt", KeyType::Integer, &T::attempt, nullptr, nullptr, 1, 5},
        {"Delay", KeyType::Integer, &T::delay, nullptr, nullptr, 1, 360},
        {"Test", KeyType::Boolean, nullptr, &T::test},
        {"Device", KeyType::String, nullptr, nullptr, &T::device},
    };
    return keys;
}

void FaxSettings::load(const ProfileFile& f, const LoadContext&)
{
    loadKeys(*this, f, keys());
    ident = leftChars(ident, 16);
}

void FaxSettings::save(ProfileFile& f) const { saveKeys(*this, f, keys()); }

// --- Orv_VER.DAT -------------------------------------------------------------

std::span<const KeyDef<VerSettings>> VerSettings::keys()
{
    using T = VerSettings;
    static const KeyDef<T> keys[] = {
        {"Proxy", KeyType::String, nullptr, nullptr, &T::proxy},
        {"Port", KeyType::String, nullptr, nullptr, &T::port},
        {"ProxyIdent", KeyType::Boolean, nullptr, &T::proxyIdent},
        {"ProxyUser", KeyType::String, nullptr, nullptr, &T::proxyUser},
        {"ProxyPassword", KeyType::Password, nullptr, nullptr, &T::proxyPassword},
    };
    return keys;
}

void VerSettings::load(const ProfileFile& f, const LoadContext& ctx, const NetSettings& net)
{
    proxy = ctx.system.proxyHost("http");
    port = ctx.system.proxyPort("http");
    proxyIdent = net.socksIdent;
    proxyUser = net.socksUser;
    loadKeys(*this, f, keys(), &ctx.scramble);
}

void VerSettings::save(ProfileFile& f, const ScrambleKey& key) const { saveKeys(*this, f, keys(), &key); }

// --- all files -----------------------------------------------------------

namespace {

AllSettings loadFrom(const LoadContext& ctx, bool fromDisk)
{
    const auto& files = ctx.files;
    const auto profile = [&](SettingsFile f) {
        return fromDisk ? ProfileFile::load(files[f]) : ProfileFile();
    };
    AllSettings all;
    // The connection file comes before the e-mail and FTP files, and the
    // version-check proxy after it: its defaults are the connection's values.
    all.param.load(profile(SettingsFile::Param), ctx);
    all.image.load(profile(SettingsFile::Image), ctx);
    all.alerte.load(profile(SettingsFile::Alerte), ctx);
    all.prog.load(profile(SettingsFile::Prog), ctx);
    all.net.load(profile(SettingsFile::Net), ctx);
    all.smtp.load(profile(SettingsFile::Smtp), ctx);
    all.ftp.load(profile(SettingsFile::Ftp), ctx);
    all.fax.load(profile(SettingsFile::Fax), ctx);
    all.ver.load(profile(SettingsFile::Ver), ctx, all.net);
    if (fromDisk) {
        all.message = loadMessage(files[SettingsFile::Message]);
        if (auto numbers = loadFaxNumbers(files[SettingsFile::FaxNumbers]))
            all.faxNumbers = std::move(*numbers);
    }
    return all;
}

template <class Save>
void saveProfile(const std::string& path, FileAccess access, Save&& save)
{
    ProfileFile f = ProfileFile::loadForUpdate(path);
    save(f);
    f.save(path, access);
}

} // namespace

AllSettings AllSettings::defaults(const LoadContext& ctx) { return loadFrom(ctx, false); }

AllSettings AllSettings::load(const LoadContext& ctx) { return loadFrom(ctx, true); }

void AllSettings::save(const SettingsFileSet& files, const ScrambleKey& key, bool messageChanged) const
{
    using F = SettingsFile;
    const auto normal = FileAccess::Normal;
    const auto secret = FileAccess::Private;
    // A camera address may carry its password ("rtsp://user:password@...").
    saveProfile(files[F::Param], urlHoldsPassword(param.driver) ? secret : normal,
                [&](ProfileFile& f) { param.save(f); });
    saveProfile(files[F::Image], normal, [&](ProfileFile& f) { image.save(f); });
    saveProfile(files[F::Alerte], normal, [&](ProfileFile& f) { alerte.save(f); });
    saveProfile(files[F::Prog], normal, [&](ProfileFile& f) { prog.save(f); });
    saveProfile(files[F::Smtp], secret, [&](ProfileFile& f) { smtp.save(f, key); });
    saveProfile(files[F::Ftp], secret, [&](ProfileFile& f) { ftp.save(f, key); });
    saveProfile(files[F::Net], secret, [&](ProfileFile& f) { net.save(f, key); });
    saveProfile(files[F::Fax], normal, [&](ProfileFile& f) { fax.save(f); });
    saveProfile(files[F::Ver], secret, [&](ProfileFile& f) { ver.save(f, key); });
    if (messageChanged)
        saveMessage(files[F::Message], message.value_or(std::string()));
    saveFaxNumbers(files[F::FaxNumbers], faxNumbers);
}

// --- fax numbers and message ---------------------------------------------

std::vector<std::string> parseFaxNumbers(const std::string& bytes)
{
    std::vector<std::string> numbers;
    std::string current;
    for (char c : bytes) {
        if (c == ',') {
            if (!current.empty())
                numbers.push_back(std::move(current));
            current.clear();
        } else if ((c >= '0' && c <= '9') || c == '+') {
            current += c;
        }
    }
    if (!current.empty())
        numbers.push_back(std::move(current));
    if (numbers.size() > kMaxFaxNumbers)
        numbers.resize(kMaxFaxNumbers);
    return numbers;
}

std::optional<std::vector<std::string>> loadFaxNumbers(const std::string& path)
{
    const auto bytes = readWholeFile(path, ProfileFile::MaxFileBytes);
    if (!bytes)
        return std::nullopt;
    return parseFaxNumbers(*bytes);
}

std::string formatFaxNumbers(const std::vector<std::string>& numbers)
{
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i)
            out += ',';
        const std::string& n = numbers[i];
        if (n.find_first_of(" ,\"") != std::string::npos) {
            out += '"';
            for (char c : n) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += n;
        }
    }
    return out + "\r\n";
}

void saveFaxNumbers(const std::string& path, const std::vector<std::string>& numbers)
{
    // A list that exists but could not be read is not replaced by what the
    // dialog showed instead of it.
    readForUpdate(path, ProfileFile::MaxFileBytes);
    writeSettingsFile(path, formatFaxNumbers(numbers));
}

std::optional<std::string> loadMessage(const std::string& path)
{
    auto bytes = readWholeFile(path, ProfileFile::MaxFileBytes);
    if (!bytes)
        return std::nullopt;
    std::string text;
    text.reserve(bytes->size());
    for (char c : *bytes)
        if (c != '\r')
            text += c;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void saveMessage(const std::string& path, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    if (!text.empty()) {
        while (true) {
            const auto end = text.find('\n', start);
            std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            out += line;
            out += "\r\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    readForUpdate(path, ProfileFile::MaxFileBytes);
    writeSettingsFile(path, out);
}

} // namespace orv
