// What a live game of Dravelle says it waits for, under its 700-pixel field.

#include "dravelle/FeedbackFolder.h"
#include "dravelle/PongGame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <string>
#include <vector>

namespace pongwaiting {

using namespace dravelle;

// A stream that has already read a file. The index of 4 is arbitrary, as the waiting text does not
// show it; synced is what separates "level 0" from "no file".
PollStream found() {
    PollStream stream;
    stream.synced = true;
    stream.index = 4;
    return stream;
}

TEST(DravellePongWaiting, TheFieldSaysWhatTheGameWaitsFor) {
    struct Case {
        std::string name;
        PollStream s1, s2;
        int go1, go2;
        bool manualPausing;
        QString text;
    };
    // An empty pair of braces is a stream still in its first search. When neither has a file, the
    // text names the file patterns; once one has, it gives each subject's state. A go above 0 from
    // either subject empties the text, because the game then has nothing to wait for.
    const std::vector<Case> cases = {
        {"no file of either subject yet", {}, {}, 0, 0, false, "Waiting for demo-s1-*.bpg or demo-s2-*.bpg"},
        {"one stream, its condition without a level",
         found(),
         {},
         0,
         0,
         false,
         "Waiting for a go - S1: level 0, S2: no file (names like Task_1)"},
        {"the second stream only",
         {},
         found(),
         0,
         0,
         false,
         "Waiting for a go - S1: no file, S2: level 0 (names like Task_1)"},
        {"both streams at rest", found(), found(), 0, 0, false,
         "Waiting for a go - S1: level 0, S2: level 0 (names like Task_1)"},
        {"manual pausing", found(), found(), 0, 0, true, "Paused: G starts the game"},
        {"one go is enough to serve", found(), {}, 2, 0, false, ""},
        {"the second subject's go", found(), found(), 0, 1, false, ""},
    };
    // The width is measured in bold 14 point, based on the application's font. A longer wording
    // can therefore fail here although the text itself is correct.
    QFont font = QApplication::font();
    font.setPointSize(14);
    font.setBold(true);
    const QFontMetrics metrics(font);
    for (const Case& c : cases) {
        const QString text = pongWaitingText(c.s1, c.s2, c.go1, c.go2, c.manualPausing, QStringLiteral("demo"));
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_LE(metrics.horizontalAdvance(text), gameWidth) << c.name << ": the text fits under the field";
    }
}

} // namespace pongwaiting
