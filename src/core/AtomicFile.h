#pragma once
// Writing a whole file so that a reader never sees it half written and a failed write never
// destroys the file that was there: the bytes go to a temporary file in the same folder, which
// replaces the target by a rename only when every byte was written.

#include <QByteArray>
#include <QString>

// False, with the system's reason in error and an existing file left as it was, when anything fails.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
