// The DICOM readers over real files: the test data of Debian's python3-pydicom and python3-nibabel
// (installed by scripts/install-deps, read where the packages put them) and variants that dcmtk
// compresses at test time, compared with what pydicom and nibabel read from the same files
// (tests/app/document/scanner/reference/check_real_scanner_files.py). Images the readers do not read are
// refused at the first look, with a message that names the cause.
#include "core/Geometry.h"
#include "app/window/KestrionScanner.h"
#include "support/ReferenceScript.h"
#include "app/document/scanner/ScannerRunFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <vector>

namespace {

// File names are appended to both folder paths by plain concatenation, so each must keep its
// trailing slash.
const QString pydicomData = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/");
const QString nibabelData = QStringLiteral("/usr/lib/python3/dist-packages/nibabel/nicom/tests/data/");
const QString script = QStringLiteral("tests/app/document/scanner/reference/check_real_scanner_files.py");

// Runs the script and parses its output as one JSON array. A non-zero exit code only records a
// failure; output that does not parse comes back as an empty array. Callers therefore assert the
// number of records before looping, or a loop over nothing would pass.
QJsonArray referenceRecords(const QStringList& arguments) {
    const ReferenceResult result = runReferenceScript(script, arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    return QJsonDocument::fromJson(result.output.toUtf8()).array();
}

// A missing key or a too short array gives 0 instead of an error, so a misspelt key shows up as a
// comparison with 0. The cast to float matches the precision of the document's fields.
float at(const QJsonObject& record, const char* key, int i) {
    return static_cast<float>(record.value(key).toArray().at(i).toDouble());
}

// Adds to the run fixture a way to put existing files under the watch folder's run names, and a
// second temporary folder. Converted files are made there and then copied, so the readers meet
// them only under the name that a test gives them.
class RealScannerFiles : public ScannerRun {
protected:
    // The run's first file (and, for a second volume, the next one) is a copy of source.
    bool placeAsRunFile(const QString& source, int volumeField, int imageField) {
        // Both numbers are padded with zeros to four digits: volume field 2 and image field 1 give
        // run-0002-0001.dcm.
        const QString target = dir.filePath(QStringLiteral("run-%1-%2.dcm")
                                                .arg(volumeField, 4, 10, QLatin1Char('0'))
                                                .arg(imageField, 4, 10, QLatin1Char('0')));
        // QFile::copy does not overwrite and returns false when the target exists. The loops reuse
        // the same names, so the previous file has to go first; on the first pass there is nothing
        // to remove and the result is ignored.
        QFile::remove(target);
        return QFile::copy(source, target);
    }

    // dcmtk's tool made the variant of source in the temporary folder; its path.
    QString dcmtkVariant(const QString& tool, const QString& source) {
        // The tool's name is part of the file name, so variants of one source do not collide:
        // dcmcrle-MR_small.dcm stands beside dcmcjpls-MR_small.dcm.
        const QString target = variants.filePath(tool + "-" + QFileInfo(source).fileName());
        QProcess process;
        process.start(tool, {source, target});
        // False when the tool cannot be started or runs longer than a minute. These checks do not
        // end the test; the path is returned regardless, and if no file was made, the copy in
        // placeAsRunFile fails and the caller's assertion stops there.
        EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << process.readAllStandardError().toStdString();
        return target;
    }

    // Removed with the fixture, which GoogleTest builds anew for each test. The mosaic test also
    // hands this folder to the reference script.
    QTemporaryDir variants;
};

// The same file is placed as volume 1 and volume 2, so the first-volume reader and the next-volume
// reader must both arrive at the one checksum that the script reports for it.
TEST_F(RealScannerFiles, UncompressedImagesEqualWhatPydicomReads) {
    const QStringList names = {"MR_small.dcm",          "MR_small_bigendian.dcm", "MR_small_expb.dcm",
                               "MR_small_implicit.dcm", "MR_small_padded.dcm",    "CT_small.dcm"};
    QStringList files;
    for (const QString& name : names) {
        // A single absent file skips the whole test, before the script is started with a path that
        // does not exist.
        if (!QFileInfo::exists(pydicomData + name))
            GTEST_SKIP() << "python3-pydicom's test file " << name.toStdString()
                         << " is not installed (scripts/install-deps installs the package)";
        files.append(pydicomData + name);
    }
    const QJsonArray records = referenceRecords(QStringList{"pixels"} + files);
    // One record per file is required; otherwise a file that the script left out would go untested
    // without notice.
    ASSERT_EQ(records.size(), files.size());
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString file = record.value("file").toString();
        ASSERT_TRUE(placeAsRunFile(file, 1, 1) && placeAsRunFile(file, 2, 1)) << file.toStdString();
        // The image size comes from the reference record, so the run is prepared anew for each
        // file and released at the end of the pass.
        prepare(record.value("columns").toInt(), record.value("rows").toInt(), 1, 1);
        window.dataByteOrder = 1; // RawDataBigEndian 0: the files name their byte order
        ASSERT_TRUE(doc.readFirstDicomVolume()) << file.toStdString();
        EXPECT_EQ(md5(doc.firstVolume), record.value("md5").toString()) << file.toStdString();
        ASSERT_TRUE(doc.readNextDicomVolume(0, 1)) << file.toStdString();
        EXPECT_EQ(md5(doc.volumeData[0]), record.value("md5").toString()) << file.toStdString();
        release();
    }
    // The dialogs are not cleared inside the loop, so this covers the reads of all the files.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Checks three things per mosaic: the slices cut from it, the values taken from the protocol text,
// and the slice directions, worked out once from the protocol's slice centres and once from the
// header's orientation.
TEST_F(RealScannerFiles, SiemensMosaicsEqualWhatNibabelReads) {
    for (const char* name : {"0.dcm", "siemens_dwi_0.dcm.gz"})
        if (!QFileInfo::exists(nibabelData + name))
            GTEST_SKIP() << "python3-nibabel's test file " << name
                         << " is not installed (scripts/install-deps installs the package)";
    const QJsonArray records = referenceRecords({"mosaics", variants.path()});
    ASSERT_GE(records.size(), 4); // 0.dcm, 1.dcm and the two unpacked diffusion mosaics
    for (const QJsonValue& value : records) {
        const QJsonObject r = value.toObject();
        const std::string file = r.value("file").toString().toStdString();
        ASSERT_TRUE(placeAsRunFile(r.value("file").toString(), 1, 1)) << file;
        // The run has the size of one tile and the number of slices; the size of the whole mosaic
        // image is set separately in the two fields below.
        prepare(r.value("columns").toInt(), r.value("rows").toInt(), r.value("slices").toInt(), 1);
        doc.MosaicResolutionX = r.value("mosaicColumns").toInt();
        doc.MosaicResolutionY = r.value("mosaicRows").toInt();
        ASSERT_TRUE(doc.readFirstDicomMosaicVolume()) << file;
        EXPECT_EQ(md5(doc.firstVolume), r.value("md5").toString()) << file;

        // The protocol text: every tile row of the slice array, wherever the times stand.
        doc.SliceAcquisitionOrder = 0;
        // Order and flag are reset for each file, so that the values expected below must come from
        // this read and cannot be left over from the previous mosaic.
        doc.SliceAcquisitionOrderVerified = false;
        ASSERT_TRUE(doc.readSiemensAsciiProtocol(dir.filePath("run-0001-0001.dcm"))) << file;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(doc.slice1Center[i], at(r, "slice1Center", i), 1e-4) << file << " axis " << i;
            EXPECT_NEAR(doc.sliceNCenter[i], at(r, "sliceNCenter", i), 1e-4) << file << " axis " << i;
        }
        EXPECT_EQ(doc.SliceAcquisitionOrder, r.value("order").toInt()) << file;
        EXPECT_TRUE(doc.SliceAcquisitionOrderVerified) << file;
        // EXPECT_FLOAT_EQ allows a few units in the last place only, so the reference is rounded
        // to float first.
        EXPECT_FLOAT_EQ(doc.TR, static_cast<float>(r.value("trMs").toDouble())) << file;
        EXPECT_FLOAT_EQ(doc.TE, static_cast<float>(r.value("teMs").toDouble())) << file;

        // The slices lie along the protocol's normal, and the header's rows and columns span them.
        C3dVector along(doc.sliceNCenter[0] - doc.slice1Center[0], doc.sliceNCenter[1] - doc.slice1Center[1],
                        doc.sliceNCenter[2] - doc.slice1Center[2]);
        // The vector from the first to the last slice centre is as long as the slice stack; only
        // its direction is compared. This needs two different centres, so a mosaic of one slice
        // would not do here.
        along.normalize();
        // The header has to be read first: it fills the orientation text from which the next call
        // sets the row and column directions used in the cross product.
        ASSERT_TRUE(readDicomHeader(dir.filePath("run-0001-0001.dcm"), *window.dicomHeaderInfo)) << file;
        doc.setSliceDirectionsFromDicomOrientation(
            QString::fromLatin1(window.dicomHeaderInfo->imageOrientationPatient));
        // The order of the factors decides the sign: row (1,0,0) and column (0,1,0) give (0,0,1),
        // the other way round (0,0,-1).
        C3dVector normal = cross(C3dVector(doc.rowDirection[0], doc.rowDirection[1], doc.rowDirection[2]),
                                 C3dVector(doc.columnDirection[0], doc.columnDirection[1], doc.columnDirection[2]));
        normal.normalize();
        const float alongAxes[3] = {along.x, along.y, along.z};
        const float normalAxes[3] = {normal.x, normal.y, normal.z};
        for (int i = 0; i < 3; i++) {
            // Each direction has its own reference. The two are not compared with each other, so a
            // stack that runs against the header's normal is no failure.
            EXPECT_NEAR(alongAxes[i], at(r, "protocolNormal", i), 1e-4) << file << " axis " << i;
            EXPECT_NEAR(normalAxes[i], at(r, "headerNormal", i), 1e-5) << file << " axis " << i;
        }
        release();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// One row of the refusal table. An empty tool means that the source is read as it is; otherwise
// the tool converts it first. The message is a template whose %1 is filled only when the test
// knows the path.
struct RefusedFile {
    const char* name;
    QString source; // a file of the packages' test data, or a dcmtk tool and the file it converts
    QString tool;
    bool mosaic;
    QString message; // %1: the path in the watch folder
};

// The three texts go into one arg call, which replaces all the markers in a single pass, so the %1
// put in for the file name survives. With chained calls the next one would fill it. For RLE the
// result reads: The file "%1" is RLE compressed, with the syntax in brackets.
QString compressed(const char* kind, const char* syntax) {
    return QStringLiteral("ERROR: The file \"%1\" is %2 compressed (%3), which Kestrion does not read!")
        .arg(QStringLiteral("%1"), QString::fromLatin1(kind), QString::fromLatin1(syntax));
}

// Leaves %1 open for the path in the same way; the number goes in as text because the single-pass
// form of arg takes strings.
QString bits(int allocated) {
    return QStringLiteral("ERROR: The file \"%1\" has %2 bits allocated (Bits Allocated, 0028,0100); Kestrion reads "
                          "16 bits allocated only!")
        .arg(QStringLiteral("%1"), QString::number(allocated));
}

QString samplesPerPixel(int samples) {
    return QStringLiteral("ERROR: The file \"%1\" has %2 samples per pixel (Samples per Pixel, 0028,0002); Kestrion "
                          "reads one sample per pixel only!")
        .arg(QStringLiteral("%1"), QString::number(samples));
}

// The rows also fix which cause is named when several apply: the compressed 8-bit and colour
// images expect the compression message, not the one about bits or samples.
std::vector<RefusedFile> refusedFiles() {
    const QString mr = pydicomData + "MR_small.dcm";
    const QString mosaic = nibabelData + "0.dcm";
    return {
        {"RLE", pydicomData + "MR_small_RLE.dcm", "", false, compressed("RLE", "1.2.840.10008.1.2.5")},
        {"JPEG 2000 lossless", pydicomData + "MR_small_jp2klossless.dcm", "", false,
         compressed("JPEG 2000", "1.2.840.10008.1.2.4.90")},
        {"JPEG 2000", pydicomData + "JPEG2000.dcm", "", false, compressed("JPEG 2000", "1.2.840.10008.1.2.4.91")},
        {"JPEG 2000, 8-bit", pydicomData + "693_J2KI.dcm", "", false,
         compressed("JPEG 2000", "1.2.840.10008.1.2.4.91")},
        {"JPEG-LS", pydicomData + "MR_small_jpeg_ls_lossless.dcm", "", false,
         compressed("JPEG-LS lossless", "1.2.840.10008.1.2.4.80")},
        {"JPEG extended", pydicomData + "JPGExtended.dcm", "", false,
         compressed("JPEG extended", "1.2.840.10008.1.2.4.51")},
        {"JPEG lossy", pydicomData + "JPEG-lossy.dcm", "", false,
         compressed("JPEG extended", "1.2.840.10008.1.2.4.51")},
        {"JPEG baseline", pydicomData + "SC_rgb_jpeg_dcmtk.dcm", "", false,
         compressed("JPEG baseline", "1.2.840.10008.1.2.4.50")},
        {"JPEG lossless", pydicomData + "SC_rgb_jpeg_gdcm.dcm", "", false,
         compressed("JPEG lossless", "1.2.840.10008.1.2.4.70")},
        {"RLE, 16-bit colour", pydicomData + "SC_rgb_rle_16bit.dcm", "", false,
         compressed("RLE", "1.2.840.10008.1.2.5")},
        {"RLE dose", pydicomData + "rtdose_rle_1frame.dcm", "", false, compressed("RLE", "1.2.840.10008.1.2.5")},
        {"deflated", pydicomData + "image_dfl.dcm", "", false, compressed("deflate", "1.2.840.10008.1.2.1.99")},
        {"dcmcrle", mr, "dcmcrle", false, compressed("RLE", "1.2.840.10008.1.2.5")},
        {"dcmcjpls", mr, "dcmcjpls", false, compressed("JPEG-LS lossless", "1.2.840.10008.1.2.4.80")},
        {"dcmcjpeg", mr, "dcmcjpeg", false, compressed("JPEG lossless", "1.2.840.10008.1.2.4.70")},
        {"dcmcjpls mosaic", mosaic, "dcmcjpls", true, compressed("JPEG-LS lossless", "1.2.840.10008.1.2.4.80")},
        {"dcmcrle mosaic", mosaic, "dcmcrle", true, compressed("RLE", "1.2.840.10008.1.2.5")},
        {"dcmcjpeg mosaic", mosaic, "dcmcjpeg", true, compressed("JPEG lossless", "1.2.840.10008.1.2.4.70")},
        {"1-bit", pydicomData + "liver_1frame.dcm", "", false, bits(1)},
        {"1-bit, big-endian", pydicomData + "liver_expb_1frame.dcm", "", false, bits(1)},
        {"32-bit", pydicomData + "rtdose_1frame.dcm", "", false, bits(32)},
        {"32-bit, big-endian", pydicomData + "rtdose_expb_1frame.dcm", "", false, bits(32)},
        {"RGB", pydicomData + "SC_rgb_small_odd.dcm", "", false, samplesPerPixel(3)},
        {"RGB, big-endian", pydicomData + "ExplVR_BigEnd.dcm", "", false, samplesPerPixel(3)},
        {"YBR", pydicomData + "SC_ybr_full_422_uncompressed.dcm", "", false, samplesPerPixel(3)},
        {"RGB, implicit", pydicomData + "SC_rgb_jpeg_dcmd.dcm", "", false, samplesPerPixel(3)},
    };
}

TEST_F(RealScannerFiles, ImagesKestrionDoesNotReadAreRefusedAtOnce) {
    for (const RefusedFile& c : refusedFiles()) {
        if (!QFileInfo::exists(c.source))
            GTEST_SKIP() << "the packages' test file " << c.source.toStdString()
                         << " is not installed (scripts/install-deps installs python3-pydicom and python3-nibabel)";
        // The check above looks at the tool's input; the variant itself is made here, on each run
        // of the test.
        const QString source = c.tool.isEmpty() ? c.source : dcmtkVariant(c.tool, c.source);
        ASSERT_TRUE(placeAsRunFile(source, 1, 1)) << c.name;
        if (c.mosaic) {
            prepare(36, 36, 48, 1);
            doc.MosaicResolutionX = doc.MosaicResolutionY = 256;
        } else {
            // One run size serves all the rows without a mosaic, since the expected message is
            // about the file's encoding and not its size.
            prepare(64, 64, 1, 1);
        }
        // A reader that kept waiting for the file to become complete would also return false, but
        // only after this minute. The long time-out makes the limit of 5000 ms below tell a
        // refusal from a wait.
        doc.timeOutMs = 60000;
        dialogs.clear();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(c.mosaic ? doc.readFirstDicomMosaicVolume() : doc.readFirstDicomVolume()) << c.name;
        EXPECT_LT(clock.elapsed(), 5000) << c.name; // the first look refuses it; the time-out is a minute
        // The lists must be equal, so a second message or a repeated one fails as well as a wrong
        // text.
        EXPECT_EQ(dialogs.texts(), QStringList{c.message.arg(dir.filePath("run-0001-0001.dcm"))}) << c.name;
        release();
    }
}

// Covers sample sizes with files from the simulator, so it needs neither Python package's data: 8
// and 32 bits, each for the slice reader and the mosaic reader.
TEST_F(RealScannerFiles, SimulatedImagesOfOtherSampleSizesAreRefusedAtOnce) {
    struct Case {
        const char* kind;
        const char* bits;
        const char* syntax;
        int slices;
    };
    const std::vector<Case> cases = {{"slices", "8", "le-explicit", 4},
                                     {"slices", "32", "le-implicit", 4},
                                     {"mosaic", "8", "le-explicit", 36},
                                     {"mosaic", "32", "be-explicit", 36}};
    for (const Case& c : cases) {
        // The runs share file names, so files of the previous case must not remain. Removing the
        // folder's contents this way removes the folder too, which is why it is made again before
        // the simulator writes.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        simulate({"--kind", c.kind, "--slices", QString::number(c.slices), "--volumes", "1", "--bits-allocated", c.bits,
                  "--syntax", c.syntax});
        prepare(64, 64, c.slices, 1);
        // A mosaic of 384 x 384 holds 6 x 6 tiles of 64 x 64, just the 36 slices of the mosaic
        // cases.
        doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
        doc.timeOutMs = 60000;
        dialogs.clear();
        // Wrapped in a QByteArray to compare the text; two plain char pointers would be compared
        // by address.
        const bool mosaic = QByteArray(c.kind) == "mosaic";
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(mosaic ? doc.readFirstDicomMosaicVolume() : doc.readFirstDicomVolume()) << c.kind << c.bits;
        EXPECT_LT(clock.elapsed(), 5000) << c.kind << c.bits;
        // The first file of the run is the one named, for slices and mosaics alike, and the number
        // in the message is the one passed to the simulator.
        EXPECT_EQ(dialogs.texts(), QStringList{bits(QByteArray(c.bits).toInt()).arg(dir.filePath("run-0001-0001.dcm"))})
            << c.kind << c.bits;
        release();
    }
}

} // namespace
