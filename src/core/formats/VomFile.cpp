/*
 * Turns one VOM record into version 2 text and writes it to a file. The formatter first checks the
 * counts against the containers, then builds the file head and a single voxel block that it
 * appends once per VOM. writeVOMFile passes the text on for writing only if that check succeeded.
 */
#include "core/formats/VomFile.h"

#include "core/formats/KeyedText.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"

const char* const vomOpenFailedMessage = "Can not open VOI-VMP (VOM) file: %1";
const char* const vomInconsistentMessage =
    "ERROR: VOI-VMP (VOM) record does not hold the voxels and maps it counts: %1";
const char* const vomWriteFailedMessage = "ERROR: Can not write VOI-VMP (VOM) file: %1";

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

bool formatVomFile(const VOMRecord& r, QByteArray& bytes) {
    const int voxels = r.NrOfVoxels;
    const int maps = r.NrOfIncludedMaps;
    // These checks cover the indexed accesses below. Containers longer than their count are
    // accepted and the surplus is ignored.
    if (r.NrOfVOMs < 0 || voxels < 0 || maps < 0 || r.x.size() < voxels || r.y.size() < voxels || r.z.size() < voxels ||
        r.VMPIndex.size() < maps || r.MapType.size() < maps || r.mapValues.size() < maps)
        return false;
    // Each included map needs a value for every voxel, because each voxel line lists all maps.
    for (int m = 0; m < maps; m++)
        if (r.mapValues[m].size() < voxels)
            return false;

    QString text = QLatin1Char('\n') + keyed("FileVersion:", QStringLiteral("2\n\n"));
    const int* b = r.BoundingBox;
    text +=
        keyed("BoundingBox:",
              QStringLiteral("%1 %2   %3 %4   %5 %6\n").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]).arg(b[4]).arg(b[5]));
    text += keyed("ResolutionRelativeToVMR:", QString::number(r.ResolutionRelativeToVMR)) + QStringLiteral("\n\n");
    text += keyed("LeftRightConvention:", QString::number(r.LeftRightConvention)) + QStringLiteral("\n\n");
    text += keyed("OriginalVMRFile:", quoted(r.OriginalVMRFile)) + QLatin1Char('\n');
    // The key itself depends on the count: IncludeNVMPValues with maps, IncludeVMPValues with 0
    // without them. The map file name and the per-map lines appear only in the first case.
    if (maps > 0) {
        text += keyed("IncludeNVMPValues:", QString::number(maps)) + QLatin1Char('\n');
        text += keyed("FromVMPFile:", quoted(getFileName(r.FromVMPFile))) + QLatin1Char('\n');
        for (int m = 0; m < maps; m++) {
            text += keyed("VMPIndex:", QString::number(r.VMPIndex[m])) + QLatin1Char('\n');
            text += keyed("MapType:", QString::number(r.MapType[m])) + QLatin1Char('\n');
        }
    } else {
        text += keyed("IncludeVMPValues:", QStringLiteral("0\n"));
    }
    text += QLatin1Char('\n') + keyed("NrOfVOMs:", QString::number(r.NrOfVOMs)) + QStringLiteral("\n\n");

    // Built once, since the record describes one volume: NrOfVOMs = 2 writes the same block twice,
    // and 0 leaves only the head.
    QString block = QStringLiteral("NameOfVOM:  ") + quoted(r.name) + QLatin1Char('\n');
    block += QStringLiteral("ColorOfVOM: %1 %2 %3\n\n").arg(r.color.red()).arg(r.color.green()).arg(r.color.blue());
    block += QStringLiteral("NrOfVoxels: ") + QString::number(voxels) + QLatin1Char('\n');
    for (int v = 0; v < voxels; v++) {
        // The widths are minimums, so larger numbers are not cut. Voxel 5, 120, 33 with map value
        // 2.5 becomes "  5 120  33  2.500000".
        block += QString::asprintf("%3d %3d %3d", r.x[v], r.y[v], r.z[v]);
        for (int m = 0; m < maps; m++)
            block += QString::asprintf(" %9.6f", static_cast<double>(r.mapValues[m][v]));
        block += QLatin1Char('\n');
    }
    block += QLatin1Char('\n');
    for (int k = 0; k < r.NrOfVOMs; k++)
        text += block;
    bytes = text.toLatin1();
    return true;
}

void VOMRecord::writeVOMFile(const QString& fileName) const {
    // No file name means nothing to write, so this returns without a warning.
    if (fileName.isEmpty())
        return;
    QByteArray bytes;
    if (!formatVomFile(*this, bytes)) {
        warningMessageBox(QString::fromLatin1(vomInconsistentMessage).arg(fileName));
        return;
    }
    writeFileOrWarn(fileName, bytes, QString::fromLatin1(vomOpenFailedMessage).arg(fileName),
                    QString::fromLatin1(vomWriteFailedMessage).arg(fileName));
}
