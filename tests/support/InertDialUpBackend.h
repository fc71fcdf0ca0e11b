#pragma once

#include "core/platform/DialUpBackend.h"

namespace orv::test {

// A dial-up service with an empty phone book and no editor: the dialog's
// tests touch neither the system bus nor the desktop's programs.
class InertDialUpBackend : public DialUpBackend {
public:
    void setListener(Listener*) override {}
    std::vector<DialUpEntry> entries() const override { return {}; }
    std::vector<DialUpConnection> connections() const override { return {}; }
    std::string defaultDialUpEntry() const override { return {}; }
    void dial(const std::string&) override {}
    void hangUp(const std::string&) override {}
    EditorStart editEntry(const std::string&) override { return EditorStart::NoEditor; }
    EditorStart createEntry() override { return EditorStart::NoEditor; }
};

} // namespace orv::test
