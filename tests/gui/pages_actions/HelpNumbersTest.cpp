// Help numbers of the Program, E-mail and FTP pages, as a help request on
// each control resolves them (a label answers with its field's number).

#include "DialogFixture.h"

#include "gui/ContextHelp.h"

#include <QWidget>

namespace orv {
namespace {

using test::DialogFixture;

// Uses the dialog fixture with nothing added, only to open the dialog and look up widgets by
// object name.
class ActionPagesHelp : public DialogFixture {};

TEST_F(ActionPagesHelp, EveryControlAnswersWithItsTopic)
{
    // Object names paired with the number resolveHelpNumber must return. Each label shares its
    // field's number; the tab sheets and the program result label carry negative values.
    const std::pair<const char*, int> table[] = {
        {"TabSheetWINEXEC", -41300},
        {"LabelProgram", 41310},
        {"FilenameEditProgram", 41310},
        {"LabelParam", 41320},
        {"EditParam", 41320},
        {"LabelPath", 41330},
        {"DirectoryEditDirProg", 41330},
        {"LabelWindowStyle", 41340},
        {"ComboBoxWindowStyle", 41340},
        {"BitBtnTestWINEXEC", 41350},
        {"BitBtnClear", 6000},
        {"LabelWINEXECResult", -41300},

        {"TabSheetSMTP", -41400},
        {"LabelSMTPServer", 41410},
        {"EditHostSmtp", 41410},
        {"LabelSMTPPort", 41420},
        {"EditPortSmtp", 41420},
        {"LabelSMTPFrom", 41430},
        {"EditFrom", 41430},
        {"LabelSMTPReply", 41440},
        {"EditReply", 41440},
        {"LabelTo", 41450},
        {"EditTo", 41450},
        {"LabelCc", 41460},
        {"EditCc", 41460},
        {"LabelCci", 41470},
        {"EditCci", 41470},
        {"LabelSubject", 41480},
        {"EditSubject", 41480},
        {"LabelMessage", 41485},
        {"MemoMessage", 41485},
        {"CheckBoxDateMail", 41490},
        {"CheckBoxAttachedFiles", 41495},
        {"SpinEditSMTPFilesNumber", 41495},
        {"BitBtnTestSmtp", 41496},
        {"TabSheetMessage", -41400},

        {"TabSheetFTP", -41500},
        {"LabelFTPServer", 41510},
        {"EditHostFTP", 41510},
        {"LabelFTPPort", 41515},
        {"EditPortFTP", 41515},
        {"LabelFTPUser", 41520},
        {"EditUserNameFTP", 41520},
        {"LabelFTPPassword", 41525},
        {"EditPasswordFTP", 41525},
        {"LabelFTPRemoteDir", 41530},
        {"EditInitialHostDir", 41530},
        {"CheckBoxForceLowercase", 41535},
        {"LabelFTPNumber", 41540},
        {"SpinEditFTPFilesNumber", 41540},
        {"LabelImageName", 41540},
        {"CheckBoxSendHTML", 41545},
        {"FilenameEditHTML", 41545},
        {"BitBtnTestFTP", 41550},
        {"CheckBoxiMode", 41560},
    };
    // The dialog must be open before find can look up these object names.
    open();
    // A point outside every control: the control itself answers.
    const QPoint away(-30000, -30000);
    for (const auto& [name, number] : table) {
        // ASSERT stops the test on an unknown name, so resolveHelpNumber is never called with
        // null.
        QWidget* w = find<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        // The name is streamed into the message, so a failing row identifies itself.
        EXPECT_EQ(resolveHelpNumber(w, away), number) << name;
    }
}

} // namespace
} // namespace orv
