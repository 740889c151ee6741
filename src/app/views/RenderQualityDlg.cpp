/*
 * Builds a dialog from Qt widgets and converts between those widgets and a RenderQualitySettings
 * value. The constructor creates and wires the controls, fill puts settings into them, and chosen
 * reads them back. The widgets hold the only copy of the choices, and nothing here applies them to
 * a view. The render mode is packed into one number, where the last two digits pick a radio button
 * and an added 100 marks transparency, so fill and chosen must keep the same packing.
 */
#include "app/views/RenderQualityDlg.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression. It serves layouts as well, since it needs nothing but setObjectName.
template <typename W> W* qualityNamed(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

void qualitySpacing(QLayout* layout, int margins) {
    layout->setSpacing(6);
    layout->setContentsMargins(margins, margins, margins, margins);
}

} // namespace

RenderQualityDlg::RenderQualityDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RenderQualityDlg"));
    setWindowTitle(tr(" Render Quality"));
    resize(309, 315);
    setSizeGripEnabled(true);
    auto* vbox = qualityNamed(new QVBoxLayout(this), "vboxLayout");
    qualitySpacing(vbox, 9);

    auto* quality = qualityNamed(new QGroupBox(tr("Quality type"), this), "m_QualityType");
    auto* qualityGrid = qualityNamed(new QGridLayout(quality), "gridLayout");
    qualitySpacing(qualityGrid, 9);
    // Radio buttons with the same parent exclude each other. These four belong to the quality box
    // and the two blend buttons to another box, so the groups do not disturb one another.
    m_Gouraud = qualityNamed(new QRadioButton(tr("Gouraud"), quality), "m_Gouraud");
    m_Wireframe = qualityNamed(new QRadioButton(tr("Wireframe"), quality), "m_Wireframe");
    m_Flat = qualityNamed(new QRadioButton(tr("Flat"), quality), "m_Flat");
    m_Points = qualityNamed(new QRadioButton(tr("Points"), quality), "m_Points");
    qualityGrid->addWidget(m_Gouraud, 0, 0);
    qualityGrid->addWidget(m_Wireframe, 0, 1);
    qualityGrid->addWidget(m_Flat, 1, 0);
    qualityGrid->addWidget(m_Points, 1, 1);

    auto* effects = qualityNamed(new QGroupBox(tr("Display effects"), this), "m_DisplayEffects");
    auto* effectsGrid = qualityNamed(new QGridLayout(effects), "gridLayout1");
    qualitySpacing(effectsGrid, 9);
    m_BackFaceCulling = qualityNamed(new QCheckBox(tr("Back face culling"), effects), "m_BackFaceCulling");
    m_UseAlphaValues = qualityNamed(new QCheckBox(tr("Transparency"), effects), "m_UseAlphaValues");
    m_UseFog = qualityNamed(new QCheckBox(tr("Fog effect"), effects), "m_UseFog");
    m_RedGreenStereo = qualityNamed(new QCheckBox(tr("Stereo"), effects), "m_RedGreenStereo");
    // The user cannot change this box, but fill still sets it and chosen still reads it, so the
    // stored value passes through the dialog unchanged.
    m_RedGreenStereo->setEnabled(false);
    effectsGrid->addWidget(m_BackFaceCulling, 0, 0);
    effectsGrid->addWidget(m_UseAlphaValues, 0, 1);
    effectsGrid->addWidget(m_UseFog, 1, 0);
    effectsGrid->addWidget(m_RedGreenStereo, 1, 1);

    // Created without a parent; it gets its place in the dialog when vbox takes it through
    // addLayout at the end.
    auto* params = qualityNamed(new QHBoxLayout(), "hboxLayout");
    qualitySpacing(params, 0);
    auto* fog = qualityNamed(new QGroupBox(tr("Fog parameters"), this), "FogGrpBx");
    auto* fogGrid = qualityNamed(new QGridLayout(fog), "gridLayout2");
    qualitySpacing(fogGrid, 9);
    m_FogStart = qualityNamed(new QLineEdit(fog), "m_FogStart");
    m_FogEnd = qualityNamed(new QLineEdit(fog), "m_FogEnd");
    for (QLineEdit* edit : {m_FogStart, m_FogEnd}) {
        edit->setMaximumWidth(60);
        edit->setAlignment(Qt::AlignLeft);
    }
    fogGrid->addWidget(qualityNamed(new QLabel(tr("Start:"), fog), "TextLabel1"), 0, 0);
    fogGrid->addWidget(m_FogStart, 0, 1);
    fogGrid->addWidget(qualityNamed(new QLabel(tr("End:"), fog), "TextLabel2"), 1, 0);
    fogGrid->addWidget(m_FogEnd, 1, 1);
    auto* blend = qualityNamed(new QGroupBox(tr("Transparency params"), this), "TransparencyParamsGrpBx");
    auto* blendBox = qualityNamed(new QVBoxLayout(blend), "vboxLayout1");
    qualitySpacing(blendBox, 9);
    m_DestOne = qualityNamed(new QRadioButton(tr("Dest: 1"), blend), "m_DestOne");
    m_DestOneMinusSAlpha = qualityNamed(new QRadioButton(tr("Dest: 1 - SrcAlpha"), blend), "m_DestOneMinusSAlpha");
    blendBox->addWidget(m_DestOne);
    blendBox->addWidget(m_DestOneMinusSAlpha);
    params->addWidget(fog);
    params->addWidget(blend);

    auto* line = qualityNamed(new QFrame(this), "line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = qualityNamed(new QHBoxLayout(), "hboxLayout1");
    qualitySpacing(buttons, 0);
    buttons->addStretch();
    auto* cancel = qualityNamed(new QPushButton(tr("&Cancel"), this), "CancelBtn");
    auto* ok = qualityNamed(new QPushButton(tr("&OK"), this), "OkBtn");
    cancel->setAutoDefault(true);
    ok->setAutoDefault(true);
    // Enter presses OK unless Cancel has the focus, because both buttons are auto-default.
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    // Both slots close the dialog with a result code and leave the widgets as they are, so chosen
    // returns the edited values after Cancel too. The result code has to decide whether they are
    // used.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    vbox->addWidget(quality);
    vbox->addWidget(effects);
    vbox->addLayout(params);
    vbox->addWidget(line);
    vbox->addLayout(buttons);
}

void RenderQualityDlg::fill(const RenderQualitySettings& s) {
    QRadioButton* modes[4] = {m_Gouraud, m_Wireframe, m_Flat, m_Points};
    // Strips the transparency part: 103 leaves 3, which checks modes[2], the flat button. A
    // remainder outside 1 to 4 leaves the radio buttons as they were.
    const int mode = s.renderMode % 100;
    if (mode >= 1 && mode <= 4)
        modes[mode - 1]->setChecked(true);
    m_UseAlphaValues->setChecked(s.renderMode > 100);
    m_BackFaceCulling->setChecked(s.backFaceCulling);
    m_UseFog->setChecked(s.useFog);
    m_RedGreenStereo->setChecked(s.redGreenStereo);
    // Rounds to a whole number padded to six characters, so 400.0 is shown with three leading
    // blanks. The blanks are why chosen trims the text before converting it.
    m_FogStart->setText(QString::asprintf("%6.0f", static_cast<double>(s.fogStart)));
    m_FogEnd->setText(QString::asprintf("%6.0f", static_cast<double>(s.fogEnd)));
    (s.blendToOne ? m_DestOne : m_DestOneMinusSAlpha)->setChecked(true);
}

RenderQualitySettings RenderQualityDlg::chosen() const {
    RenderQualitySettings s;
    // At most one of the four radio buttons is on, so the sum holds a single mode number: flat
    // with transparency gives 100 + 3 = 103. With no button on, the mode part is 0.
    s.renderMode = (m_UseAlphaValues->isChecked() ? 100 : 0) + (m_Gouraud->isChecked() ? 1 : 0) +
                   (m_Wireframe->isChecked() ? 2 : 0) + (m_Flat->isChecked() ? 3 : 0) + (m_Points->isChecked() ? 4 : 0);
    s.backFaceCulling = m_BackFaceCulling->isChecked();
    s.useFog = m_UseFog->isChecked();
    s.redGreenStereo = m_RedGreenStereo->isChecked();
    auto number = [](const QLineEdit* edit) {
        bool ok = false;
        // toFloat reads the C locale whatever the user's language, so a decimal comma makes the
        // conversion fail.
        const float v = edit->text().trimmed().toFloat(&ok);
        return ok ? v : 0.0f;
    };
    s.fogStart = number(m_FogStart);
    s.fogEnd = number(m_FogEnd);
    // Reads true when neither blend button is on. After fill exactly one of them is on.
    s.blendToOne = !m_DestOneMinusSAlpha->isChecked();
    return s;
}
