#pragma once

#include <iosfwd>
#include <string>

namespace orv::scan {

// Where the capture devices are looked for: ORV_DEVICE_DIR, else /dev; their
// names come from ORV_SYSFS_DIR, else /sys. (A made-up tree for tests and
// for looking at another machine's listing.)
std::string deviceDir();
std::string sysfsDir();

// orvscan --list-sources: every video device with its name, path, formats
// and sizes, and the mode the scanner would choose. Returns the exit code.
int printSources(std::ostream& out, std::ostream& err);

} // namespace orv::scan
