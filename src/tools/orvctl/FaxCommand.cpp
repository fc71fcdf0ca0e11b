// orvctl fax DIR: the Fax page's Test without the dialog, with the fax
// settings, numbers and latest picture of program directory DIR.
// orvctl faxpage DIR OUT.pbm [--number N]: the page that test would send,
// written as a PBM file to look at.
#include "Command.h"
#include "Interrupt.h"

#include "core/actions/FaxPageComposer.h"
#include "core/actions/FaxTrialText.h"
#include "core/actions/TFaxThread.h"
#include "core/fax/TFax.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/Settings.h"
#include "core/worker/MessageQueue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>

namespace orv::tools {

namespace {

const char* const kQualities[] = {"High", "Normal", "Low"};

// The settings of a program directory and the fax component they describe.
struct FaxSetup {
    explicit FaxSetup(const std::string& dir)
        : files(programFiles(dir)),
          all(AllSettings::load(LoadContext{files, SystemDefaults{}, loadScrambleKey(files), false}))
    {
        applyFaxSettings(all.fax, modemTemplate);
    }
    SettingsFileSet files;
    AllSettings all;
    TFax modemTemplate;
};

int runFax(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        err << "usage: orvctl fax DIR\n";
        return 2;
    }
    FaxSetup setup(args[0]);
    const SettingsFileSet& files = setup.files;
    const AllSettings& all = setup.all;
    const TFax& modemTemplate = setup.modemTemplate;

    std::mutex outMutex;
    auto print = [&](const std::string& line) {
        std::lock_guard lk(outMutex);
        out << line << std::endl;
    };
    const std::string device = modemTemplate.deviceName().empty()
                                   ? TFax::deviceFor(modemTemplate.faxDevice()).value_or("?")
                                   : modemTemplate.deviceName();
    print("Fax: " + std::to_string(all.faxNumbers.size()) + " number(s), device " + device + ", quality " +
          kQualities[std::clamp(all.fax.quality, 0, 2)] + ", " + std::to_string(all.fax.attempt) + " attempt(s), " +
          std::to_string(all.fax.delay) + " min between, picture " +
          (all.image.lastImage.empty() ? std::string("(none)") : all.image.lastImage) +
          (all.alerte.log ? ", log " + files.faxLog() : ", no log file"));

    MessageQueue queue;
    const std::vector<std::string> pictures{all.image.lastImage};
    auto job = std::make_unique<TFaxThread>(&queue, files.faxLog(), files.faxTempBmp(), &pictures, &all.faxNumbers,
                                            &modemTemplate);
    setUpFaxRun(*job, all.fax, all.alerte, true);
    job->activityLog().setLineObserver([&](const std::string& line) { print("log: " + line); });
    try {
        job->start();
    } catch (const std::exception& e) {
        print(std::string("Error: cannot start the fax job: ") + e.what());
        return 1;
    }

    std::optional<PostedMessage> end;
    {
        // Ctrl+C is the page's "Abort": the call is ended cleanly and the job
        // still reports.
        const StopOnInterrupt interrupt([&] {
            print("Stop (interrupted)");
            job->requestStop();
        });
        int lastPrepare = -1;
        while (!end) {
            const auto m = queue.take(std::chrono::hours(24 * 365));
            if (!m)
                break;
            if (m->message == WM_FAX_END) {
                end = m;
            } else if (m->message == WM_FAX_PROGRESS) {
                // The preparation reports every row of every picture: the
                // page's own steps are enough here.
                if (m->wParam == kFaxPreparing) {
                    const int prepare = static_cast<int>(m->lParam & 0xFFFF);
                    if (prepare == lastPrepare)
                        continue;
                    lastPrepare = prepare;
                }
                print("Test result: " + faxProgressText(static_cast<int>(m->wParam), m->lParam));
            }
        }
    }
    // Freeing the job writes the modem dialogue and the closing lines.
    job->join();
    job.reset();
    const bool ok = end && end->lParam == 1;
    if (end)
        print("End message: WM_FAX_END wParam=" + std::to_string(end->wParam) + " lParam=" + std::to_string(end->lParam));
    print(ok ? "Test result: Succes" : "Test result: Not tested or Failed");
    return ok ? 0 : 1;
}

// The page without the job: no pauses, no lock, lines printed.
class PrintingHost : public FaxPageHost {
public:
    explicit PrintingHost(std::ostream& out) : m_out(out) {}
    void log(const std::string& line) override { m_out << "log: " << line << "\n"; }
    void preparing(int, int) override {}
    void pause(std::chrono::milliseconds) override {}
    bool stopRequested() const override { return false; }
    WorkerLock* lock() override { return nullptr; }

private:
    std::ostream& m_out;
};

int runFaxPage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> positional;
    std::optional<std::string> number;
    bool unknown = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--number" && i + 1 < args.size())
            number = args[++i];
        else if (args[i].rfind("--", 0) == 0)
            unknown = true;
        else
            positional.push_back(args[i]);
    }
    if (unknown || positional.size() != 2 || positional[0].empty()) {
        err << "usage: orvctl faxpage DIR OUT.pbm [--number N]\n";
        return 2;
    }
    FaxSetup setup(positional[0]);
    const AllSettings& all = setup.all;
    const TFax& modemTemplate = setup.modemTemplate;
    const int scale = modemTemplate.scaleFactorX();

    FaxPage page(scale);
    PrintingHost host(out);
    FaxPageComposer composer(page, scale, host);
    FaxPageText text;
    text.identification = modemTemplate.faxIdentification();
    text.comment = all.fax.comment;
    text.date = formatLogDate(systemClock().local(), userMonthNames());
    text.days = userDayNames();
    text.months = userMonthNames();
    if (composer.compose(text, {all.image.lastImage}) != FaxPageComposer::Result::Composed) {
        out << "The page cannot be composed.\n";
        return 1;
    }
    composer.prepareForSending();
    if (number)
        composer.drawAddressee(*number);

    const FaxPageLayout& layout = composer.layout();
    out << "Page: " << page.width() << " x " << page.height() << " (quality " << kQualities[scale - 1] << ")\n";
    out << "Addressee line at y=" << layout.addresseeTop << ", test line at y=" << layout.testLineTop
        << ", comment at y=" << layout.commentTop << ", footer at y=" << layout.footerTop << "\n";
    for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
        const auto& p = layout.pictures[i];
        out << "Picture " << i + 1 << ": x=" << p.area.left << " y=" << p.area.top << " " << p.area.width() << " x "
            << p.area.height() << (p.missing ? " (missing)" : "");
        if (p.captionTop >= 0)
            out << ", caption at y=" << p.captionTop;
        out << "\n";
    }
    try {
        writeFileAtomically(positional[1], page.bits().toPbm());
    } catch (const FileWriteError& e) {
        err << "orvctl faxpage: " << e.what() << "\n";
        return 1;
    }
    out << "Written: " << positional[1] << "\n";
    return 0;
}

} // namespace

const Command kFaxCommand{"fax", "[DIR]",
                          "fax the test page to the first number, as the Fax page's Test does, with the settings of DIR",
                          runFax};
const Command kFaxPageCommand{"faxpage", "[DIR] OUT.pbm [--number N]",
                              "compose the fax test page with the latest picture of DIR and write it as a PBM file",
                              runFaxPage};

} // namespace orv::tools
