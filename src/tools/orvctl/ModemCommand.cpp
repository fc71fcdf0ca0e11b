// orvctl modem DIR: the fax modem test of the fax settings of program
// directory DIR, with the modem dialogue.
#include "Command.h"
#include "Interrupt.h"

#include "core/fax/TFax.h"
#include "core/settings/Settings.h"

#include <mutex>
#include <ostream>

namespace orv::tools {

namespace {

// The settings' order of the flow-control list differs from the component's.
constexpr TFlowControl kFlowBySetting[] = {fcNone, fcCTS, fcXOFF, fcDSR};
const char* const kFlowNames[] = {"None", "RTS/CTS", "XON/XOFF", "DSR"};

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1) {
        err << "usage: orvctl modem DIR\n";
        return 2;
    }
    const SettingsFileSet files = programFiles(args[0]);
    const SystemDefaults system;
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    FaxSettings settings;
    settings.load(ProfileFile::load(files[SettingsFile::Fax]), ctx);

    TFax modem;
    modem.setFaxDevice(static_cast<TFaxDevice>(settings.port));
    modem.setDeviceName(settings.device);
    const int flow = settings.flow >= 0 && settings.flow <= 3 ? settings.flow : 1;
    modem.setFlowControl(kFlowBySetting[flow]);
    if (!settings.init.empty())
        modem.setModemInitStr(settings.init);

    const std::string device = settings.device.empty() ? TFax::deviceFor(modem.faxDevice()).value_or("?") : settings.device;
    out << "Device: " << device << " (COM " << settings.port + 1 << "), flow control " << kFlowNames[flow]
        << ", init \"AT" << modem.modemInitStr() << "\"\n";

    // The dialogue as the fax job traces it: one line per command and per
    // response, control bytes left out. The interrupt's thread prints too.
    std::mutex outMutex;
    std::string line;
    auto trace = [&](TFax&, std::string& text) {
        if (text.empty() || static_cast<unsigned char>(text[0]) < 32 || static_cast<unsigned char>(text[0]) > 126)
            return;
        std::lock_guard lock(outMutex);
        line += text;
        if (line.find('\r') != std::string::npos) {
            std::string shown;
            for (const char c : line)
                if (c != '\r')
                    shown += c;
            // Shown as it happens, also through a pipe.
            out << shown << std::endl;
            line.clear();
        }
    };
    modem.onCommReceive = trace;
    modem.onCommTransmit = trace;
    modem.onError = [&](TFax& fax, const std::string& message) {
        {
            std::lock_guard lock(outMutex);
            out << "Error: " << message << "\n";
        }
        fax.abort();
    };

    bool offered = false;
    {
        // Ctrl+C ends the test as an abort: the modem is reset and the port
        // closed (or the line dropped when the modem does not answer).
        const StopOnInterrupt interrupt([&] {
            {
                std::lock_guard lock(outMutex);
                out << "Stop (interrupted)" << std::endl;
            }
            modem.abort();
        });
        try {
            offered = modem.testModem();
        } catch (const EFaxError& e) {
            std::lock_guard lock(outMutex);
            out << "Error: " << e.what() << "\n";
        }
    }
    modem.endCall();
    if (!line.empty())
        out << line << "\n";
    out << "Modem class 2 : " << (offered ? "OK" : "NO") << "\n";
    return offered ? 0 : 1;
}

} // namespace

const Command kModemCommand{"modem", "[DIR]",
                            "test the fax modem of program directory DIR for Class 2 and show the dialogue", run};

} // namespace orv::tools
