/*
 * Names each alarm kind for log lines; a value outside the enum gives "?".
 */
#include "AlarmAction.h"

namespace orv::scan {

const char* alarmKindName(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Sound: return "Sound";
    case AlarmKind::Program: return "Program";
    case AlarmKind::Email: return "E-mail";
    case AlarmKind::Ftp: return "FTP";
    case AlarmKind::Fax: return "Fax";
    }
    return "?";
}

} // namespace orv::scan
