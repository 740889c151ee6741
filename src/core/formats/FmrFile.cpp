#include "FmrFile.h"

#include "Geometry.h"
#include "TextHelpers.h"
#include "WordReader.h"

#include <algorithm>
#include <cmath>

using formats::WordReader;

const char* const fmrUnsupportedVersionMessage =
    "ERROR - Unsupported FMR file version\n\nOnly file versions \"1\" - \"5\" supported!";
const char* const fmrUnexpectedTokensMessage = "ERROR - Can not read FMR file - unexpected tokens encountered!";

namespace {

const QString noneName = QStringLiteral("<none>");

QString number(float value) {
    return QString::number(static_cast<double>(value), 'g', 6);
}

QString nameOrNone(const QString& name) {
    return name.isEmpty() ? noneName : name;
}

QString noneToEmpty(const QString& name) {
    return name == noneName ? QString() : name;
}

// Key padded so that the values of a block start in one column.
QString line(const char* key, int width, const QString& value) {
    return QString::fromLatin1(key).leftJustified(width) + value + QLatin1Char('\n');
}

QString mainLine(const char* key, const QString& value) {
    return line(key, 31, value);
}

QString mainLine(const char* key, int value) {
    return line(key, 31, QString::number(value));
}

QString quotedText(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString positionLine(const char* key, const QString& value) {
    return line(key, 18, value);
}

} // namespace

QString fmrStoredPrefix(const QString& prefix) {
    return prefix.endsWith(QLatin1Char('-')) ? prefix.chopped(1) : prefix;
}

float fmrStoredSliceGap(float gap) {
    return std::fabs(gap) < 0.000001f ? 0.0f : gap;
}

int volumesAcquired(int nrOfVolumes, int currentTimePoint) {
    return std::min(nrOfVolumes, currentTimePoint + 1);
}

QByteArray formatFmrFile(const FmrProjectFields& f) {
    QString text = QStringLiteral("\n");
    text += mainLine("FileVersion:", 5);
    text += mainLine("NrOfVolumes:", f.nrOfVolumes);
    text += mainLine("NrOfSlices:", f.nrOfSlices);
    text += mainLine("NrOfSkippedVolumes:", f.nrOfSkippedVolumes);
    text += mainLine("Prefix:", quotedText(nameOrNone(f.prefix)));
    text += mainLine("DataStorageFormat:", 2);
    text += mainLine("TR:", roundToInt(f.tr));
    text += mainLine("InterSliceTime:", roundToInt(f.interSliceTime));
    text += mainLine("TimeResolutionVerified:", f.timeResolutionVerified ? 1 : 0);
    text += mainLine("TE:", roundToInt(f.te));
    text += mainLine("SliceAcquisitionOrder:", f.sliceAcquisitionOrder);
    text += mainLine("SliceAcquisitionOrderVerified:", f.sliceAcquisitionOrderVerified ? 1 : 0);
    text += mainLine("ResolutionX:", f.resolutionX);
    text += mainLine("ResolutionY:", f.resolutionY);
    text += mainLine("LoadAMRFile:", quotedText(nameOrNone(noneToEmpty(f.amrFile))));
    text += mainLine("ShowAMRFile:", f.showAMRFile ? 1 : 0);
    text += mainLine("ImageIndex:", 0);
    text += mainLine("LayoutNColumns:", f.layoutNColumns);
    text += mainLine("LayoutNRows:", f.layoutNRows);
    text += mainLine("LayoutZoomLevel:", f.layoutZoomLevel);
    text += mainLine("SegmentSize:", f.segmentSize);
    text += mainLine("SegmentOffset:", f.segmentOffset);
    text += mainLine("NrOfLinkedProtocols:", f.nrOfLinkedProtocols);
    for (int i = 0; i < f.nrOfLinkedProtocols; i++)
        text += mainLine("ProtocolFile:", quotedText(f.protocolFile));
    text += mainLine("InplaneResolutionX:", number(f.inplaneResolutionX));
    text += mainLine("InplaneResolutionY:", number(f.inplaneResolutionY));
    text += mainLine("SliceThickness:", number(f.sliceThickness));
    text += mainLine("SliceGap:", number(fmrStoredSliceGap(f.sliceGap)));
    text += mainLine("VoxelResolutionVerified:", f.voxelResolutionVerified ? 1 : 0);

    const SlicePositionInfo& p = f.positions;
    text += QStringLiteral("\n\nPositionInformationFromImageHeaders\n\n");
    text += positionLine("PosInfosVerified:", QString::number(p.posInfosVerified));
    text += positionLine("CoordinateSystem:", QString::number(p.coordinateSystem));
    const char* const slice1Keys[3] = {"Slice1CenterX:", "Slice1CenterY:", "Slice1CenterZ:"};
    const char* const sliceNKeys[3] = {"SliceNCenterX:", "SliceNCenterY:", "SliceNCenterZ:"};
    const char* const rowKeys[3] = {"RowDirX:", "RowDirY:", "RowDirZ:"};
    const char* const colKeys[3] = {"ColDirX:", "ColDirY:", "ColDirZ:"};
    for (int i = 0; i < 3; i++)
        text += positionLine(slice1Keys[i], number(p.slice1Center[i]));
    for (int i = 0; i < 3; i++)
        text += positionLine(sliceNKeys[i], number(p.sliceNCenter[i]));
    for (int i = 0; i < 3; i++)
        text += positionLine(rowKeys[i], number(p.rowDir[i]));
    for (int i = 0; i < 3; i++)
        text += positionLine(colKeys[i], number(p.colDir[i]));
    text += positionLine("NRows:", QString::number(p.nRows));
    text += positionLine("NCols:", QString::number(p.nCols));
    text += positionLine("FoVRows:", number(p.fovRows));
    text += positionLine("FoVCols:", number(p.fovCols));
    text += positionLine("SliceThickness:", number(p.sliceThickness));
    text += positionLine("GapThickness:", number(p.gapThickness));

    text += QStringLiteral("\n\nNrOfPastSpatialTransformations: 0\n\n");
    text += f.radiologicalConvention ? QStringLiteral("\n\nRadiologicalConvention: YES\n")
                                     : QStringLiteral("\n\nRadiologicalConvention: NO\n");
    text += QStringLiteral("\n\nFirstDataSourceFile: ") + quotedText(getFileName(f.firstDataSourceFile)) +
            QLatin1Char('\n');
    return text.toLatin1();
}

FmrHeaderResult parseFmrHeader(const QString& text, ReferenceFMRInfo& info) {
    FmrHeaderResult result;
    ReferenceFMRInfo r = info;
    WordReader in(text);
    QString key;
    int value = 0;
    int ignored = 0;

    auto unexpected = []() { return FmrHeaderResult{FmrHeaderStatus::UnexpectedTokens, false}; };
    // A stored name: quoted from version 5 on, the rest of the key's line before.
    auto readName = [&in](int version, QString& out) {
        if (!in.skipWord())
            return false;
        if (version == 5)
            return in.quoted(out, 256);
        out = in.restOfLine(1024);
        return true;
    };

    if (!in.word(key) || !in.intValue(value))
        return unexpected();
    if (key.startsWith(QLatin1Char('F')) || key.startsWith(QLatin1Char('f'))) {
        if (value < 0 || value > 5) {
            result.status = FmrHeaderStatus::UnsupportedVersion;
            return result;
        }
        r.FileVersion = value;
        if (!in.keyInt(r.NrOfVolumes))
            return unexpected();
    } else if (key.startsWith(QLatin1Char('N')) || key.startsWith(QLatin1Char('n'))) {
        r.FileVersion = 1;
        r.NrOfVolumes = value;
    } else {
        return unexpected();
    }
    const int version = r.FileVersion;

    if (!in.keyInt(r.NrOfSlices))
        return unexpected();
    if (version < 2 && !in.keyInt(ignored))
        return unexpected();
    if (!in.keyInt(ignored))
        return unexpected();

    QString name;
    if (!readName(version, name))
        return unexpected();
    r.Prefix = noneToEmpty(name);
    if (version == 5 && !in.keyInt(ignored))
        return unexpected();

    if (!in.word(key))
        return unexpected();
    if (key == QLatin1String("FileType:")) {
        r.TR = 3000.0f;
        if (!in.skipWord())
            return unexpected();
    } else if (!in.floatValue(r.TR)) {
        return unexpected();
    }
    if (!in.word(key))
        return unexpected();
    if (key == QLatin1String("Delimiter:")) {
        r.InterSliceTime = 100.0f;
        if (!in.skipWord())
            return unexpected();
    } else if (!in.floatValue(r.InterSliceTime)) {
        return unexpected();
    }

    if (version >= 2) {
        if (!in.keyInt(value))
            return unexpected();
        r.TimeResolutionVerified = value != 0;
    }
    if (version == 5 && !in.keyFloat(r.TE))
        return unexpected();
    if (version >= 4) {
        if (!in.keyInt(r.SliceAcquisitionOrder) || !in.keyInt(value))
            return unexpected();
        r.SliceAcquisitionOrderVerified = value != 0;
    }
    if (!in.keyInt(r.ResolutionX) || !in.keyInt(r.ResolutionY))
        return unexpected();
    if (!readName(version, name))
        return unexpected();
    r.LoadAMRFile = noneToEmpty(name);
    for (int i = 0; i < 6; i++)
        if (!in.keyInt(ignored))
            return unexpected();

    if (!in.word(key))
        return unexpected();
    if (key == QLatin1String("SegmentOffset:")) {
        if (!in.intValue(ignored) || !in.word(key))
            return unexpected();
    }

    // Only where the protocol entry has a known layout do the voxel sizes follow it.
    bool voxelSizesFollow = version >= 2;
    if (version == 5) {
        int count = 0;
        if (!in.intValue(count))
            return unexpected();
        r.ProtocolFile.clear();
        QString first;
        for (int i = 0; i < count; i++) {
            if (!in.skipWord() || !in.quoted(name, 256))
                return unexpected();
            if (i == 0)
                first = name;
            r.ProtocolFile = noneToEmpty(name);
        }
        result.namesProtocol = count > 0 && !first.isEmpty() && first != noneName;
    } else if (key == QLatin1String("ProtocolVersion:")) {
        int protocolVersion = 0;
        if (!in.intValue(protocolVersion))
            return unexpected();
        if (protocolVersion == 1) {
            if (!in.skipWord())
                return unexpected();
        } else if (protocolVersion == 2) {
            if (!in.skipWord())
                return unexpected();
            name = in.restOfLine(1024);
            r.ProtocolFile = noneToEmpty(name);
            result.namesProtocol = !r.ProtocolFile.isEmpty();
        } else {
            voxelSizesFollow = false;
        }
    } else {
        voxelSizesFollow = false;
    }

    if (voxelSizesFollow) {
        if (!in.keyFloat(r.InplaneResolutionX) || !in.keyFloat(r.InplaneResolutionY) ||
            !in.keyFloat(r.SliceThickness) || !in.keyFloat(r.SliceGap) || !in.keyInt(value))
            return unexpected();
        r.VoxelResolutionVerified = value != 0;
    }

    result.status = FmrHeaderStatus::Read;
    info = r;
    return result;
}
