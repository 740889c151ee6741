#pragma once
// The registration library reports every failure through the warning box, message as text, empty
// informative text and no parent; a failure deep inside therefore shows a chain of boxes, innermost
// first.

#include "core/MessageBoxes.h"

#include <QString>

// Shows the message and returns 1, the library's failure result.
inline int registrationFailure(const char* message) {
    warningMessageBox(QString::fromLatin1(message), QString());
    return 1;
}
