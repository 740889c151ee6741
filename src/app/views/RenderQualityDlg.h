#pragma once
// The render-quality dialog of the 3-D view: how the current mesh is drawn (points, wireframe, flat
// or Gouraud, transparency) and the view's display effects (culling, fog and its distances, the
// blending of transparent meshes).

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

struct RenderQualitySettings {
    int renderMode = 1; // 1 Gouraud, 2 wireframe, 3 flat, 4 points; +100 transparent
    bool backFaceCulling = true;
    bool useFog = false;
    bool redGreenStereo = false;
    float fogStart = 400.0f;
    float fogEnd = 600.0f;
    bool blendToOne = false; // destination factor 1 instead of 1 - source alpha
};

class RenderQualityDlg : public QDialog {
    Q_OBJECT

public:
    explicit RenderQualityDlg(QWidget* parent = nullptr);
    void fill(const RenderQualitySettings& settings);
    // The choices shown now; a fog distance that is not a number reads 0.0.
    RenderQualitySettings chosen() const;

    QRadioButton* m_Gouraud = nullptr;
    QRadioButton* m_Wireframe = nullptr;
    QRadioButton* m_Flat = nullptr;
    QRadioButton* m_Points = nullptr;
    QCheckBox* m_BackFaceCulling = nullptr;
    QCheckBox* m_UseAlphaValues = nullptr;
    QCheckBox* m_UseFog = nullptr;
    QCheckBox* m_RedGreenStereo = nullptr;
    QLineEdit* m_FogStart = nullptr;
    QLineEdit* m_FogEnd = nullptr;
    QRadioButton* m_DestOne = nullptr;
    QRadioButton* m_DestOneMinusSAlpha = nullptr;
};
