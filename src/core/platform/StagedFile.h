#pragma once

#include <cstddef>
#include <string>

namespace orv {

// A file that arrives in pieces (a download) and takes the place of its
// target only once it is complete: the pieces go to a new file beside the
// target, which commit() renames over it. Until then the target keeps its
// old content; a staged file that is not committed is removed, so a failed
// or aborted transfer leaves nothing behind.
class StagedFile {
public:
    // Creates the new file beside target. Throws FileWriteError(target)
    // when the folder refuses it.
    explicit StagedFile(std::string target);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& target() const { return m_target; }
    // The new file's path while it is staged.
    const std::string& stagedPath() const { return m_staged; }
    std::size_t size() const { return m_size; }

    // Appends; false when the system refused (disk full...).
    bool write(const char* data, std::size_t size);
    // On disk, then in the target's place. Throws FileWriteError(target);
    // the staged file is gone either way.
    void commit();
    // Removes the staged file; the target is left as it was.
    void discard() noexcept;

private:
    std::string m_target;
    std::string m_staged;
    int m_fd = -1;
    std::size_t m_size = 0;
};

} // namespace orv
