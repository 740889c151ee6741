#pragma once
// The 3-D surface view.

#include "core/Geometry.h"

#include <QOpenGLWidget>

class QtCOpenGLView : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit QtCOpenGLView(QWidget* parent = nullptr);

    // Maps anatomical coordinates onto the functional slices; the same matrix as the slice view's.
    C3dMatrix anatomyToFunctionalMatrix;

    // ---- Surface view (src/views) ----------------------------------------------------------------
};
