#include "WorkerKind.h"

#include "MessageSink.h"

namespace orv {

namespace {

constexpr LogSizeLimits kCommonLimits{32768, 55, 51};
// The e-mail log keeps whole server dialogues, hence the larger rule.
constexpr LogSizeLimits kEmailLimits{131072, 2048, 64};

const WorkerKindInfo kKinds[kWorkerKindCount] = {
    {WorkerKind::Sound, "Sound Alarm", WM_SOUND_END,
     {"Logfile \"Sound Alarm\"", "End of Thread \"Sound Alarm\"", kCommonLimits, false, true}},
    {WorkerKind::Program, "Execute program", WM_PROGRAM_END,
     {"Logfile \"Program\"", "End of Thread \"Program\"", kCommonLimits, false, true}},
    {WorkerKind::Email, "Send an E-mail", WM_EMAIL_END,
     {"Logfile \"E-mail\"", "End of Thread \"E-mail\"", kEmailLimits, false, false}},
    // The lower-case "thread" is what existing FTP logs already contain.
    {WorkerKind::Ftp, "Transfer by FTP", WM_FTP_END,
     {"Logfile \"FTP\"", "End of thread \"FTP\"", kCommonLimits, true, true}},
    {WorkerKind::Fax, "Send by FAX", WM_FAX_END,
     {"Logfile \"Fax\"", "End of Thread \"Fax\"", kCommonLimits, false, true}},
};

} // namespace

const WorkerKindInfo& workerKindInfo(WorkerKind kind)
{
    return kKinds[static_cast<std::size_t>(kind)];
}

std::string createThreadErrorText(WorkerKind kind)
{
    return std::string("Error create thread\r\"") + workerKindInfo(kind).actionName + "\" !";
}

bool isSuccessfulEnd(WorkerKind kind, std::uint32_t message, std::intptr_t lParam)
{
    return message == workerKindInfo(kind).endMessage && lParam == 1;
}

} // namespace orv
