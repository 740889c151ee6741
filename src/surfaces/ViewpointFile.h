#pragma once
// The viewpoint file (.vwp) beside a surface: camera, axes display, lights, render modes and
// projection of the 3-D view, one value a line after a "FileVersion: 1.0" header. Written in the C
// locale; a file is taken only when every value is present and finite, so a damaged file cannot
// leave the view half changed.

#include <QByteArray>
#include <QString>

#include <array>

struct Viewpoint {
    std::array<double, 3> rotation{187.0, 0.0, 0.0};
    std::array<double, 3> translation{-80.0, 0.05, -1050.0};
    int coordinateDisplay = 1;
    bool light1On = true;
    std::array<float, 3> light1Direction{-0.8f, -0.2f, 0.65f};
    std::array<float, 3> light1Color{0.7f, 0.7f, 0.7f};
    bool light2On = true;
    std::array<float, 3> light2Direction{-0.8f, -0.2f, -0.65f};
    std::array<float, 3> light2Color{0.7f, 0.7f, 0.7f};
    int polygonMode = 0x1B02; // GL_FILL
    int shadeModel = 0x1D01;  // GL_SMOOTH
    bool backFaceCulling = true;
    bool perspective = false;
    float fieldOfView = 30.0f;
    float orthoHalfWidth = 400.0f;
    float nearPlane = 1.0f;
    float farPlane = 1200.0f;
};

QByteArray viewpointText(const Viewpoint& viewpoint);

// Why the viewpoint's projection would be degenerate (field of view outside 0..180 degrees, near
// plane not in front of the eye, far plane not beyond the near one); empty when it is usable.
QString viewpointProblem(const Viewpoint& viewpoint);

// Parses a viewpoint text with or without its header line. On success `viewpoint` takes every value
// except the polygon mode and shade model, which a viewpoint file never changes; otherwise it is
// left as it was and `problem` (when given) says why.
bool parseViewpoint(const QByteArray& text, Viewpoint& viewpoint, QString* problem = nullptr);

bool writeViewpointFile(const QString& fileName, const Viewpoint& viewpoint);
// false when the file is not a regular file that opens, or is incomplete or degenerate; `viewpoint`
// then unchanged and `problem` (when given) says why; it stays empty when the file did not open.
bool readViewpointFile(const QString& fileName, Viewpoint& viewpoint, QString* problem = nullptr);
