#pragma once

// What the fuzzers share: the check that makes a broken promise a finding,
// inputs cut into fields, and a scratch folder for the readers that take a
// file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace orv::fuzz {

// libFuzzer reports the abort with the input that caused it.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The fields of an input between separators: at least one, empty ones kept.
inline std::vector<std::string_view> fields(std::string_view input, char separator)
{
    std::vector<std::string_view> out;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find(separator, start), input.size());
        out.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A folder of this process's own in the temporary folder, removed at exit.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : m_dir(std::filesystem::temp_directory_path() / ("orv-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_dir); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_dir; }
    std::string file(const std::string& name) const { return (m_dir / name).string(); }

    // The input as a file in the folder; its path.
    std::string write(const std::string& name, std::string_view bytes) const
    {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path m_dir;
};

} // namespace orv::fuzz
