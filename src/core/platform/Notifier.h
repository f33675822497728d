#pragma once

#include <QString>

#include <functional>

// Tells the user something in the program's message box: the message, the
// texts of its right and left buttons (an empty text hides its button) and
// how long it stays before closing itself (below 1: until a button is
// clicked). Subsystems are handed one by the application; tests hand in
// their own.
using Notifier =
    std::function<void(int autoCloseMs, const QString& rightText, const QString& leftText, const QString& message)>;
