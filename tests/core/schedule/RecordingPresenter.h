#pragma once

#include "core/platform/MessageBox.h"

#include <string>
#include <vector>

namespace orv::test {

// Answers every box with OK and keeps what it was asked to show.
class RecordingPresenter : public MessagePresenter {
public:
    int showMessage(const std::string& text, BoxIcon icon, BoxButtons buttons) override
    {
        texts.push_back(text);
        icons.push_back(icon);
        this->buttons.push_back(buttons);
        return IdOk;
    }
    std::vector<std::string> texts;
    std::vector<BoxIcon> icons;
    std::vector<BoxButtons> buttons;
};

} // namespace orv::test
