#pragma once

#include <string>

namespace orv {

// Icon and button codes of the program's one message box, with the numeric
// values every caller and the scanner's conventions use.
enum class BoxIcon : int { Warning = 0, Error = 1, Information = 2, Question = 3 };
enum class BoxButtons : int { YesNo = 0, YesNoCancel = 1, Ok = 2, OkCancel = 3, RetryCancel = 4 };

// Results: the codes of the button pressed.
enum BoxResult : int { IdOk = 1, IdCancel = 2, IdRetry = 4, IdYes = 6, IdNo = 7 };

// How core code asks the user something without knowing about any GUI.
// The GUI implements it with its message box; tests answer it directly.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // text: "\r" marks a line break. Returns the BoxResult of the button pressed.
    virtual int showMessage(const std::string& text, BoxIcon icon, BoxButtons buttons) = 0;
};

} // namespace orv
