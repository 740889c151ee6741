// The viewpoint file: its exact text, a round trip, a file without header, the polygon mode and
// shade model that are never taken, and incomplete or non-finite files that change nothing.

#include "surfaces/ViewpointFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>

namespace {

// The expected text is compared byte for byte, so a changed order, number of decimals or line
// ending fails here. Real values carry six decimals and whole numbers and switches stand bare, one
// per line after the header and an empty line.
TEST(ViewpointFile, DefaultTextAndRoundTrip) {
    const QByteArray text = viewpointText(Viewpoint());
    EXPECT_EQ(text.toStdString(), "FileVersion: 1.0\n\n187.000000\n0.000000\n0.000000\n-80.000000\n0.050000\n"
                                  "-1050.000000\n1\n1\n-0.800000\n-0.200000\n0.650000\n0.700000\n0.700000\n0.700000\n"
                                  "1\n-0.800000\n-0.200000\n-0.650000\n0.700000\n0.700000\n0.700000\n6914\n7425\n1\n0\n"
                                  "30.000000\n400.000000\n1.000000\n1200.000000\n");
    // Each value set here differs from the default, so a field that the reader skipped would keep
    // its default and fail. The numbers also survive six decimals exactly, which is why the
    // comparisons need no tolerance; 1/3 would come back as 0.333333.
    Viewpoint written;
    written.rotation = {12.5, -30.0, 4.25};
    written.translation = {1.0, -2.5, -700.0};
    written.coordinateDisplay = 3;
    written.light2On = false;
    written.light1Color = {0.25f, 0.5f, 1.0f};
    written.perspective = true;
    written.fieldOfView = 45.0f;
    written.farPlane = 2000.0f;
    QTemporaryDir dir;
    const QString path = dir.filePath("view.vwp");
    ASSERT_TRUE(writeViewpointFile(path, written));
    Viewpoint read;
    ASSERT_TRUE(readViewpointFile(path, read));
    EXPECT_EQ(read.rotation, written.rotation);
    EXPECT_EQ(read.translation, written.translation);
    EXPECT_EQ(read.coordinateDisplay, 3);
    EXPECT_FALSE(read.light2On);
    EXPECT_EQ(read.light1Color, written.light1Color);
    EXPECT_TRUE(read.perspective);
    EXPECT_EQ(read.fieldOfView, 45.0f);
    EXPECT_EQ(read.farPlane, 2000.0f);
    // Nothing in the fresh directory has this name, so reading must report failure through its
    // result.
    EXPECT_FALSE(readViewpointFile(dir.filePath("missing.vwp"), read));
}

TEST(ViewpointFile, HeaderlessFilesKeepRenderModesAndBadFilesChangeNothing) {
    // The numbers differ from the defaults for the fields checked below, so a match shows that
    // they came from the text.
    const QByteArray values = "10\n20\n30\n1\n2\n-900\n2\n0\n-1\n0\n0\n1\n1\n1\n1\n0\n0\n1\n0.5\n0.5\n0.5\n"
                              "6913\n7424\n0\n1\n50\n300\n2\n1500\n";
    // The last four values: field of view, orthographic half width, near and far plane.
    const auto withProjection = [&](const char* projection) {
        // Keeps everything up to and including the newline before the 50, then appends four new
        // lines. The search needs "50" alone on its line and finds it once.
        return values.left(values.indexOf("\n50\n") + 1) + projection;
    };
    // A missing value, a word and a non-finite number share this message.
    const QString incomplete = "a value is missing or is not a finite number";
    struct Case {
        const char* name;
        QByteArray text;
        bool taken;
        QString problem;
    };
    // Both limits of the field of view are excluded: 0 and 180 are refused while 179.5 is taken.
    // The far plane must be strictly beyond the near one, so 20 and 20 fail. The short text lacks
    // the last of its 29 values. "inf" and "nan" have their own rows because common number parsers
    // accept them as numbers.
    const std::vector<Case> cases = {
        {"no header", values, true, ""},
        {"header", "FileVersion: 1.0\n\n" + values, true, ""},
        {"short", values.left(values.lastIndexOf("1500")), false, incomplete},
        {"not a number", QByteArray(values).replace("-900", "abc"), false, incomplete},
        {"infinite", QByteArray(values).replace("-900", "inf"), false, incomplete},
        {"not a number value", QByteArray(values).replace("-900", "nan"), false, incomplete},
        {"empty", "", false, incomplete},
        {"field of view 0", withProjection("0\n300\n2\n1500\n"), false,
         "its field of view (0 degrees) must lie between 0 and 180 degrees"},
        {"field of view 180", withProjection("180\n300\n2\n1500\n"), false,
         "its field of view (180 degrees) must lie between 0 and 180 degrees"},
        {"field of view just below 180", withProjection("179.5\n300\n2\n1500\n"), true, ""},
        {"near plane 0", withProjection("50\n300\n0\n1500\n"), false,
         "its near clipping distance (0) must be greater than 0"},
        {"far before near", withProjection("50\n300\n20\n10\n"), false,
         "its far clipping distance (10) must be greater than the near one (20)"},
        {"far equal to near", withProjection("50\n300\n20\n20\n"), false,
         "its far clipping distance (20) must be greater than the near one (20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewpoint v;
        v.polygonMode = 0x1B01; // wireframe in the view
        QString problem;
        EXPECT_EQ(parseViewpoint(c.text, v, &problem), c.taken);
        EXPECT_EQ(problem, c.problem);
        if (c.taken) {
            EXPECT_EQ(v.rotation, (std::array<double, 3>{10.0, 20.0, 30.0}));
            EXPECT_EQ(v.translation[2], -900.0);
            EXPECT_EQ(v.coordinateDisplay, 2);
            EXPECT_FALSE(v.light1On);
            EXPECT_EQ(v.light2Color, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
            EXPECT_FALSE(v.backFaceCulling);
            EXPECT_TRUE(v.perspective);
            // Only one row replaces the field of view and is still taken, so the text itself tells
            // which value to expect.
            EXPECT_EQ(v.fieldOfView, c.text.contains("\n179.5\n") ? 179.5f : 50.0f);
            EXPECT_EQ(v.farPlane, 1500.0f);
        } else {
            // The rotation stands before the faulty value in most of these texts and is readable
            // there. It must still keep its default, so a parser may store results only after the
            // whole text has passed its checks.
            EXPECT_EQ(v.rotation, Viewpoint().rotation);
            EXPECT_EQ(v.translation, Viewpoint().translation);
        }
        // The file's polygon mode and shade model are never taken.
        EXPECT_EQ(v.polygonMode, 0x1B01);
        EXPECT_EQ(v.shadeModel, Viewpoint().shadeModel);
    }
}

TEST(ViewpointFile, CommaLocaleStillWritesDecimalPoints) {
    // The returned string may be overwritten by the next setlocale call, hence the copy.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A failed call leaves the locale as it was, so skipping here needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
    const QByteArray text = viewpointText(Viewpoint());
    Viewpoint read;
    // Clears the default of 187, so that finding 187 afterwards proves it was parsed.
    read.rotation = {0.0, 0.0, 0.0};
    const bool parsed = parseViewpoint(text, read);
    // The locale belongs to the whole process. It is restored before the expectations, but only
    // after both writing and parsing have run under the comma locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_FALSE(text.contains(','));
    EXPECT_TRUE(text.contains("0.050000\n"));
    EXPECT_TRUE(parsed);
    EXPECT_EQ(read.rotation[0], 187.0);
}

} // namespace
