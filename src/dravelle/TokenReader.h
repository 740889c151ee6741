#pragma once
// Reads white-space separated numbers from the text files Dravelle reads (Pong data files and
// PONG movies). Line ends of either kind are white space. A token that is not a number reads as 0
// and is consumed, so one bad number does not shift the ones after it.

#include <QByteArray>

namespace dravelle {

class TokenReader {
public:
    explicit TokenReader(const QByteArray& text);

    bool atEnd() const;
    // The next token, or an empty array at the end.
    QByteArray word();
    int readInt();
    float readFloat();

private:
    void skipSpace();

    QByteArray data;
    qsizetype pos = 0;
};

} // namespace dravelle
