#pragma once

// A fixture for tests that drive the real options dialog on a temporary
// program directory. Header-only: GUI test targets link orv_gui themselves.

#include "InertDialUpBackend.h"
#include "TempDir.h"

#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"
#include "gui/AppMessageBox.h"
#include "gui/ContextHelp.h"
#include "gui/TFormOptions.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace orv::test {

// Records what the dialog asked the help system for.
class RecordingHelp : public HelpViewer {
public:
    struct Call {
        char kind; // 't' topic, 'p' popup, 'f' file, 'q' quit
        int topic;
    };
    void showTopic(int topic) override { calls.push_back({'t', topic}); }
    void showPopup(int topic, QPoint) override { calls.push_back({'p', topic}); }
    void openHelpFile() override { calls.push_back({'f', 0}); }
    void closeHelp() override { calls.push_back({'q', 0}); }
    std::vector<Call> calls;
};

class DialogFixture : public ::testing::Test {
protected:
    DialogFixture()
        : files(dir.dir() + "orvsetup", dir.dir() + "tmp/"),
          answerer([this](const MessageBoxRequest& request) {
              boxes.push_back(request);
              if (onBox)
                  onBox(request);
              if (answers.empty())
                  return request.buttons == 0 || request.buttons == 1 ? int(IdYes) : int(IdOk);
              const int answer = answers.front();
              answers.pop_front();
              return answer;
          })
    {
        // Autostart entries of these tests live in the test's own folder.
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    }

    ~DialogFixture() override
    {
        if (form) {
            form->hide();
            form.reset();
        }
    }

    // Creates the dialog (loading the files of the program directory).
    TFormOptions& open()
    {
        help = std::make_shared<RecordingHelp>();
        OptionsServices services;
        services.help = help;
        services.openTextFile = [this](const std::string& path) {
            openedFiles.push_back(path);
            return openTextFileResult;
        };
        services.clock = clock;
        services.dialUpBackend = dialUpBackend ? dialUpBackend
                                               : [] { return std::make_unique<InertDialUpBackend>(); };
        form = std::make_unique<TFormOptions>(files, system, services);
        return *form;
    }

    // Closes and re-opens the dialog on the same files.
    TFormOptions& reopen()
    {
        form.reset();
        return open();
    }

    template <class T>
    T* find(const char* name) const
    {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << "no control named " << name;
        return child;
    }

    TempDir dir;
    SettingsFileSet files;
    SystemDefaults system;
    std::shared_ptr<RecordingHelp> help;
    std::vector<MessageBoxRequest> boxes;
    std::deque<int> answers; // answers for the next boxes; default Yes / OK
    std::function<void(const MessageBoxRequest&)> onBox; // runs as each box "shows"
    std::vector<std::string> openedFiles;
    bool openTextFileResult = true;
    Clock* clock = nullptr; // the dialog's clock; null: the system's
    // Makes the dial-up backend of the next open(); empty: an inert one.
    std::function<std::unique_ptr<DialUpBackend>()> dialUpBackend;
    ScopedMessageBoxAnswerer answerer;
    std::unique_ptr<TFormOptions> form;
};

} // namespace orv::test
