#pragma once

#include "core/platform/SingleInstance.h"
#include "core/settings/SettingsFileSet.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace orv {

// Makes the program's main window once the start is allowed.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>(const SettingsFileSet&)>;

// The program from the single-instance check to the end of its event loop;
// the application object and the file table exist already.
// - Another copy (or the scanner) runs: the information box, then a request
//   to the running copy to come to the front; returns 0 without touching
//   any file.
// - Otherwise: holds the lock for the whole run, calls the splash library,
//   shows the main window (which comes to the front when another copy asks)
//   and returns the event loop's result.
// runtimeDir: where the lock and the request socket live.
int runApplication(const SettingsFileSet& files, const MainWindowFactory& createMainWindow,
                   const std::string& runtimeDir = userRuntimeDir());

} // namespace orv
