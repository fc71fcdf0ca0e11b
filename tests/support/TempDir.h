#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

// A fresh directory under the system's temporary folder, removed with its
// content when the object goes. Tests use it as a program directory.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The directory with a trailing "/", as the settings layer forms it.
    std::string dir() const { return m_path.string() + "/"; }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The names of a folder's entries, sorted: shows what a run left behind.
std::vector<std::string> namesIn(const std::filesystem::path& dir);

} // namespace orv::test
