// Surface-map files: the version 2 round trip with its lags, version 1 maps taking the default
// colours of their set position, and the files refused with the mesh's maps kept.

#include "surfaces/SmpFile.h"
#include "support/FileTestSupport.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace {

// A version 1 map file of `nMaps` maps over `nVertices` vertices, map k valued k + vertex / 10.
QByteArray version1Maps(int nVertices, int nMaps, int setType) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream defaults to big-endian and to writing floats as 8-byte doubles. Both settings
    // are needed for the little-endian fields and 4-byte floats of the map file.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    // The head takes 2 + 4 + 2 + 2 + 2 = 12 bytes: version, vertex count at byte 2, map count at
    // byte 6, set type at byte 8 and lag count at byte 10. The refusal cases below patch bytes at
    // these offsets, so a change here must be carried over there.
    out << qint16(1) << qint32(nVertices) << qint16(nMaps) << qint16(setType) << qint16(4);
    // The length 10 is the nine characters plus the terminating zero, which is what ends the name
    // in the file; the map name below works the same way with 6.
    out.writeRawData("brain.srf", 10);
    for (int k = 0; k < nMaps; k++) {
        // Kind, lower and upper threshold, then three parameters. Version 1 has no colours,
        // switches or factor here, so a reader has to fill those in itself.
        out << qint32(12) << 1.5f << 2.5f << qint32(1) << qint32(2) << qint32(3);
        out.writeRawData("v1map", 6);
        for (int v = 0; v < nVertices; v++)
            out << static_cast<float>(k) + static_cast<float>(v) / 10.0f;
    }
    return bytes;
}

// Gives the tetrahedron nMaps default maps of 4 values, one for each of its vertices. The index k
// is passed on because the default colours depend on a map's position in the set.
SurfaceMesh meshWithMaps(int nMaps, int setType) {
    SurfaceMesh m = tetrahedron();
    m.MapSetType = setType;
    m.NrOfMapVertices = 4;
    for (int k = 0; k < nMaps; k++)
        m.maps.push_back(defaultSurfaceMap(k, 4));
    return m;
}

TEST(SurfaceMaps, Version2RoundTripKeepsEveryFieldAndLagsOnlyForType3) {
    struct Case {
        const char* name;
        int setType;
        int lagsRead;
    };
    // Both cases set NrOfLags to 5 before saving, so the 0 read back for type 1 shows that the
    // count is dropped for that type and not merely missing in the mesh.
    const std::vector<Case> cases = {{"type 3 keeps lags", 3, 5}, {"type 1 writes 0 lags", 1, 0}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh m = meshWithMaps(2, c.setType);
        m.NrOfLags = 5;
        m.OriginalSRFFile = "subject/lh.srf";
        SurfaceMap& map = m.maps[1];
        // These values, like the thresholds and the factor below, have exact float forms, so the
        // comparisons after the round trip can ask for equality.
        map.values = {-1.5f, 0.0f, 2.25f, 1e6f};
        map.kind = 7;
        map.switch1 = 0;
        map.lowerValue = 2.0f;
        map.upperValue = 9.5f;
        map.params[0] = -3;
        map.params[2] = 44;
        map.colourLow = {1, 2, 3};
        map.colourHigh = {250, 251, 252};
        map.switch2 = 0;
        map.factor = 0.25f;
        map.name = "contrast A > B";
        const QString path = dir.filePath("maps.smp");
        ASSERT_TRUE(saveSurfaceMaps(path, m).ok);
        // Saving also records the path in the mesh, which is why the mesh passed in can't be
        // const.
        EXPECT_EQ(QString::fromLatin1(m.SMPFileName), path);

        // The target starts without maps, so whatever is found in it after loading came from the
        // file.
        SurfaceMesh back = tetrahedron();
        ASSERT_TRUE(loadSurfaceMaps(path, back).ok);
        ASSERT_EQ(back.nrOfSurfaceMaps(), 2);
        EXPECT_EQ(back.MapSetType, c.setType);
        EXPECT_EQ(back.NrOfLags, c.lagsRead);
        EXPECT_EQ(back.NrOfMapVertices, 4);
        EXPECT_EQ(back.OriginalSRFFile, "subject/lh.srf");
        const SurfaceMap& r = back.maps[1];
        EXPECT_EQ(r.values, map.values);
        EXPECT_EQ(r.kind, 7);
        EXPECT_EQ(r.switch1, 0);
        EXPECT_EQ(r.lowerValue, 2.0f);
        EXPECT_EQ(r.upperValue, 9.5f);
        EXPECT_EQ(r.params[0], -3);
        EXPECT_EQ(r.params[2], 44);
        EXPECT_EQ(r.colourLow, (RgbColour{1, 2, 3}));
        EXPECT_EQ(r.colourHigh, (RgbColour{250, 251, 252}));
        EXPECT_EQ(r.switch2, 0);
        EXPECT_EQ(r.factor, 0.25f);
        EXPECT_EQ(r.name, "contrast A > B");
        // Map 0 was left at its defaults, so its blue shows that the edits to map 1 did not spill
        // over.
        EXPECT_EQ(back.maps[0].colourHigh, (RgbColour{0, 0, 255}));
    }
}

TEST(SurfaceMaps, AddingTwoVersion1MapsToFourGivesCyanAndYellowDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath("two.smp");
    ASSERT_TRUE(writeBytes(path, version1Maps(4, 2, 1)));
    // The set type must be 1 as in the file, and the vertex count 4, or adding would be refused as
    // in the cases further down.
    SurfaceMesh m = meshWithMaps(4, 1);
    ASSERT_TRUE(addSurfaceMaps(path, m).ok);
    ASSERT_EQ(m.nrOfSurfaceMaps(), 6);
    // The new maps take positions 4 and 5 of the combined set, not 0 and 1 as in their own file,
    // and so get cyan and yellow instead of blue and green.
    EXPECT_EQ(m.maps[4].colourLow, (RgbColour{0, 100, 100}));
    EXPECT_EQ(m.maps[4].colourHigh, (RgbColour{0, 255, 255}));
    EXPECT_EQ(m.maps[5].colourLow, (RgbColour{100, 100, 0}));
    EXPECT_EQ(m.maps[5].colourHigh, (RgbColour{255, 255, 0}));
    // The switches and the factor come from the defaults, while kind, thresholds, parameters, name
    // and values come from the file.
    EXPECT_EQ(m.maps[5].switch1, 1);
    EXPECT_EQ(m.maps[5].switch2, 1);
    EXPECT_EQ(m.maps[5].factor, 1.0f);
    EXPECT_EQ(m.maps[5].kind, 12);
    EXPECT_EQ(m.maps[5].lowerValue, 1.5f);
    EXPECT_EQ(m.maps[5].params[1], 2);
    EXPECT_EQ(m.maps[5].name, "v1map");
    // Map k holds k + vertex / 10, so values starting at 1.0 identify this as the second map of
    // the file.
    EXPECT_EQ(m.maps[5].values, (std::vector<float>{1.0f, 1.1f, 1.2f, 1.3f}));
    // Adding also takes over the surface name from the file. The lag count stays 0 although the
    // file's head holds 4, as the set type is not 3.
    EXPECT_EQ(m.OriginalSRFFile, "brain.srf");
    EXPECT_EQ(m.NrOfLags, 0);

    // Loading the same file gives the positions 0 and 1 their blue and green.
    ASSERT_TRUE(loadSurfaceMaps(path, m).ok);
    ASSERT_EQ(m.nrOfSurfaceMaps(), 2);
    EXPECT_EQ(m.maps[0].colourHigh, (RgbColour{0, 0, 255}));
    EXPECT_EQ(m.maps[1].colourHigh, (RgbColour{0, 255, 0}));
}

TEST(SurfaceMaps, RefusedFilesLeaveTheMapsAsTheyWere) {
    const QString vertexText = "ERROR: Surface map does not fit to mesh - different number of vertices expected.";
    const QString versionText = "ERROR: This version of surface statistical maps is not supported!\n"
                                "Please upgrade to the latest Mendrel release.";
    // The first map's lower (0) or upper (1) threshold replaced; they follow the 12-byte head, the
    // 10-byte surface name and the map's kind.
    const auto withThreshold = [](QByteArray bytes, int which, float value) {
        QByteArray number;
        QDataStream out(&number, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << value;
        return bytes.replace(12 + 10 + 4 + 4 * which, 4, number);
    };
    QByteArray version3 = version1Maps(4, 1, 1);
    // The version is little-endian, so changing its first byte from 1 to 3 makes it 3.
    version3[0] = 3;
    const QByteArray whole = version1Maps(4, 1, 1);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool add;
        QString text; // empty: the damaged-file text
    };
    // Each case damages one thing in a file that otherwise fits the mesh, so the expected text
    // belongs to that damage. The map count is patched to 0x40 = 64 with data for one map, and the
    // values are cut in the middle of the last float. The two-byte arrays are given an explicit
    // length because they may hold a zero byte.
    const std::vector<Case> cases = {
        {"one vertex fewer, load", version1Maps(3, 1, 1), false, vertexText},
        {"one vertex more, add", version1Maps(5, 1, 1), true, vertexText},
        {"version 3, load", version3, false, versionText},
        {"other statistical type, add", version1Maps(4, 1, 2), true,
         "ERROR: Surface maps do not fit - different statistical type."},
        {"cut in the values, load", whole.left(whole.size() - 2), false, QString()},
        {"map count beyond the file, add", whole.left(6) + QByteArray("\x40\x00", 2) + whole.mid(8), true, QString()},
        {"unterminated name, load", whole.left(14) + QByteArray(100, 'x'), false, QString()},
        {"negative lag count, load", whole.left(10) + QByteArray("\xff\xff", 2) + whole.mid(12), false,
         "its lag count -1 is negative"},
        {"not-a-number lower threshold, add", withThreshold(whole, 0, std::nanf("")), true,
         "map 1 has a threshold or factor that is not a finite number"},
        {"infinite upper threshold, load", withThreshold(whole, 1, INFINITY), false,
         "map 1 has a threshold or factor that is not a finite number"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.smp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path, c.bytes));
        SurfaceMesh m = meshWithMaps(3, 1);
        // A value that default maps would not bring back by themselves marks the old set, so a
        // failed read that rebuilt three maps would be noticed.
        m.maps[2].values[1] = 8.5f;
        const SurfaceFileResult result = c.add ? addSurfaceMaps(path, m) : loadSurfaceMaps(path, m);
        EXPECT_FALSE(result.ok);
        ASSERT_EQ(result.messages.size(), 1);
        EXPECT_EQ(result.messages[0].kind, MessageKind::Warning);
        const QString reason =
            c.text.isEmpty() ? QStringLiteral("the file is damaged or ends before its data") : c.text;
        // Texts starting with "ERROR" are complete messages already; the other reasons are placed
        // into the general sentence together with the path.
        const QString expected =
            reason.startsWith("ERROR")
                ? reason
                : QStringLiteral("ERROR: Can not read surface map file \"%1\": %2.").arg(path, reason);
        EXPECT_EQ(result.messages[0].text, expected);
        ASSERT_EQ(m.nrOfSurfaceMaps(), 3);
        EXPECT_EQ(m.maps[2].values[1], 8.5f);
    }
}

TEST(SurfaceMaps, SavingWithoutMapsOrIntoNoFolderFails) {
    QTemporaryDir dir;
    SurfaceMesh none = tetrahedron();
    // Having no maps counts as a failure but gives no message, and no empty file may be left
    // behind. A folder that doesn't exist, in contrast, is reported.
    const SurfaceFileResult empty = saveSurfaceMaps(dir.filePath("x.smp"), none);
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("x.smp")));

    SurfaceMesh m = meshWithMaps(1, 0);
    const SurfaceFileResult unwritable = saveSurfaceMaps(dir.filePath("no/such/x.smp"), m);
    ASSERT_FALSE(unwritable.ok);
    EXPECT_EQ(unwritable.messages[0].text, "Can not open specified SMP file for writing !");

    SurfaceMesh target = tetrahedron();
    const SurfaceFileResult missing = loadSurfaceMaps(dir.filePath("none.smp"), target);
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.messages[0].text, "Can not open specified SMP file !");
}

} // namespace
