#pragma once

// Every settings file as a plain struct holding what the dialog shows, with
// load and save that apply the keys' defaults, clamps, load rules and
// orders. Member initialisers are the defaults of missing keys.

#include "PasswordCodec.h"
#include "ProfileFile.h"
#include "SettingsFileSet.h"
#include "SystemDefaults.h"
#include "TextEncoding.h"

#include <climits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv {

inline constexpr const char* kSetupSection = "Setup";
inline constexpr const char* kDefaultSoundText = "Default sound";
inline constexpr const char* kDefaultModemInit = "&E1Q0V1S0=0";

// What loading needs besides the file itself.
struct LoadContext {
    const SettingsFileSet& files;
    const SystemDefaults& system;
    ScrambleKey scramble;
    // Create the default pictures folder when it is missing, as the dialog
    // does; a read-only look (orvctl) leaves the disk alone.
    bool createFolders = true;
};

enum class KeyType { Integer, Boolean, String, Password };

// One key of a settings file. Exactly one member pointer is set.
template <class S>
struct KeyDef {
    // ReadOnly: never written by this program. SaveOnly: written, never read.
    // Custom: read by the struct's own load rule, not the generic reader.
    enum Flags : unsigned { None = 0, ReadOnly = 1, SaveOnly = 2, Custom = 4 };
    const char* name;
    KeyType type;
    int S::*integer = nullptr;
    bool S::*boolean = nullptr;
    std::string S::*text = nullptr;
    int low = INT_MIN;
    int high = INT_MAX;
    unsigned flags = None;
};

// --- "Orv.INI" -----------------------------------------------------------
struct MainIni {
    bool lockProg = false;
    bool lockSmtp = false;
    bool lockFtp = false;
    bool lockFax = false;
    std::string checkVer; // read only
    static std::span<const KeyDef<MainIni>> keys();
    // Locks and the version address. The scramble key is read separately.
    static MainIni load(const SettingsFileSet& files);
    // Writes the four locks only.
    void saveLocks(const SettingsFileSet& files) const;
};
// "ScrambleSeed"/"ScrambleMultiplier" of "Orv.INI"; never written.
ScrambleKey loadScrambleKey(const SettingsFileSet& files);

// --- "Orv_PARAM.DAT" -----------------------------------------------------
struct ParamSettings {
    int sensibility = 85;
    int delta = 5;
    int sharpness = 0;
    bool autoStart = false;
    int delay = 1;
    bool pause = true;
    bool select = false;
    std::string driver;
    bool scheduler = false;
    bool shellIcon = false;
    bool infoBulle = true; // read only
    static std::span<const KeyDef<ParamSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f) const;
};

// --- "Orv_IMAGE.DAT" -----------------------------------------------------
struct ImageSettings {
    int frequency = 0;
    std::string prefix = "ORV";
    std::string folder;
    bool date = true;
    int quality = 90;
    // Days the scanner keeps its pictures (0: no age limit), after the
    // original keys.
    int keepDays = 0;
    std::string lastImage; // read only
    static std::span<const KeyDef<ImageSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f) const;
};

// --- "Orv_ALERTE.DAT" ----------------------------------------------------
struct AlerteSettings {
    bool beep = true;
    std::string wav = kDefaultSoundText;
    bool loop = true;
    bool program = false;
    bool wait = true;
    bool email = false;
    bool limit = false;
    int maxEmail = 1;
    int lapsEmail = 30;
    bool ftp = false;
    int lapsFtp = 10;
    bool fax = false;
    bool limiteFax = false;
    int maxFax = 1;
    int lapsFax = 30;
    bool log = true;
    bool device = true;
    static std::span<const KeyDef<AlerteSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f) const;
};

// --- "Orv_PROG.DAT" ------------------------------------------------------
struct ProgSettings {
    std::string program;
    std::string parameter;
    std::string start;
    int window = 0;
    bool test = false;
    static std::span<const KeyDef<ProgSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f) const;
};

// --- "Orv_NET.DAT" -------------------------------------------------------
struct NetSettings {
    int type = 0;
    std::string ras;
    bool disconnect = true;
    int delay = 1;
    std::string proxyServer;
    int proxyType = 1;
    std::string socksServer;
    std::string socksPort = "1080";
    bool socksIdent = false;
    std::string socksUser;
    std::string socksPassword;
    static std::span<const KeyDef<NetSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f, const ScrambleKey& key) const;
};

// --- "Orv_SMTP.DAT" ------------------------------------------------------
struct SmtpSettings {
    std::string host;
    std::string port = "25";
    std::string from;
    std::string reply;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    bool date = true;
    bool files = true;
    int num = 5;
    bool test = false;
    // Secure mail, after the original keys; the defaults are the original
    // behaviour (plain SMTP, no log-in).
    int security = 0; // 0 none, 1 STARTTLS required, 2 SSL/TLS from the first byte
    bool auth = false;
    std::string user;
    std::string password;
    std::string caFile; // extra trusted CAs (PEM)
    static std::span<const KeyDef<SmtpSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f, const ScrambleKey& key) const;
};

// --- "Orv_FTP.DAT" -------------------------------------------------------
struct FtpSettings {
    std::string host;
    std::string port = "21";
    std::string userName;
    std::string password;
    std::string hostDir;
    bool lowercase = true;
    int num = 3;
    bool iMode = false;
    bool sendFile = false;
    std::string filename;
    bool test = false;
    // Secure transfers and the data connection mode, after the original
    // keys; the defaults are the original behaviour (plain FTP, passive).
    int security = 0; // 0 plain, 1 explicit TLS required (AUTH TLS), 2 implicit TLS
    bool passive = true;
    std::string caFile; // extra trusted CAs (PEM)
    static std::span<const KeyDef<FtpSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f, const ScrambleKey& key) const;
};

// --- "Orv_FAX.DAT" -------------------------------------------------------
struct FaxSettings {
    std::string ident = "i-Orvalis";
    std::string comment;
    int img = 6;
    int port = 0;
    int dialType = 0;
    int flow = 1;
    std::string init = kDefaultModemInit;
    int quality = 1;
    std::string prefix;
    int attempt = 3;
    int delay = 15;
    bool test = false;
    std::string device; // serial device overriding "COM n" when set
    static std::span<const KeyDef<FaxSettings>> keys();
    void load(const ProfileFile& f, const LoadContext& ctx);
    void save(ProfileFile& f) const;
};

// --- "Orv_VER.DAT" -------------------------------------------------------
struct VerSettings {
    std::string proxy;
    std::string port;
    bool proxyIdent = false;
    std::string proxyUser;
    std::string proxyPassword;
    static std::span<const KeyDef<VerSettings>> keys();
    // Some defaults are the connection file's values just loaded.
    void load(const ProfileFile& f, const LoadContext& ctx, const NetSettings& net);
    void save(ProfileFile& f, const ScrambleKey& key) const;
};

// --- Everything that OK / Apply writes -----------------------------------
struct AllSettings {
    ParamSettings param;
    ImageSettings image;
    AlerteSettings alerte;
    ProgSettings prog;
    NetSettings net;
    SmtpSettings smtp;
    FtpSettings ftp;
    FaxSettings fax;
    VerSettings ver;
    std::vector<std::string> faxNumbers;
    // The message body as last loaded or typed; nothing when no file exists
    // and nothing was typed.
    std::optional<std::string> message;

    // Defaults for every key, as with no file at all (system defaults applied).
    static AllSettings defaults(const LoadContext& ctx);
    // Reads every file in the loading order.
    static AllSettings load(const LoadContext& ctx);
    // Writes the nine INI files in the saving order, the message when
    // messageChanged, then the fax-number list. Stops at the first refused
    // write with SettingsWriteError; files before it stay written.
    void save(const SettingsFileSet& files, const ScrambleKey& key, bool messageChanged) const;
};

// Load-rule helpers shared with the dialog's field handlers.

// Numeric text fields: the text as a number and back; def when not a number.
std::string normaliseNumberText(const std::string& text, const std::string& def);
// The picture-name prefix: " *:/\\" left out, at most three characters.
std::string filterPrefix(const std::string& text);
// First n characters (UTF-8 aware when the text is valid UTF-8, else bytes).
std::string leftChars(const std::string& text, std::size_t n);
// The parameter quoting rule: a text with a space gets a double quote at its
// start and end unless it already has one there.
std::string quoteParameter(const std::string& text);

// The fax-number list file: load (nothing when the file does not exist)
// keeps only digits, "+" and ",", splits at commas, at most ten entries.
std::optional<std::vector<std::string>> loadFaxNumbers(const std::string& path);
std::vector<std::string> parseFaxNumbers(const std::string& bytes);
void saveFaxNumbers(const std::string& path, const std::vector<std::string>& numbers);
std::string formatFaxNumbers(const std::vector<std::string>& numbers);
inline constexpr std::size_t kMaxFaxNumbers = 10;

// The message body: lines ended by CR LF. Nothing when the file is missing.
std::optional<std::string> loadMessage(const std::string& path);
void saveMessage(const std::string& path, const std::string& text);

} // namespace orv
