#pragma once
// Mesh export as CAD faces: DXF 3DFACE entities (visible triangles of a triangle mesh, corners in
// units of 30 voxels, the third corner repeated as the fourth) and an ASCII STL solid (every triangle,
// centred and mirrored along z as the 3-D view draws it). Numbers are always written with a "." as
// decimal point, whatever the program's locale.

#include "surfaces/SurfaceMesh.h"

#include <QByteArray>
#include <QString>

QByteArray meshAsDxf(const SurfaceMesh& mesh);
QByteArray meshAsStl(const SurfaceMesh& mesh);

// Writes `bytes` to `fileName`; false when the file cannot be created or written completely.
bool writeExportFile(const QString& fileName, const QByteArray& bytes);
