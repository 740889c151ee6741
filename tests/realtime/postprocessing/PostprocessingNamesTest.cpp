#include "realtime/postprocessing/PostprocessingNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

PostprocessingChoices defaultChoices(bool evenSlices) {
    // What the dialog starts with: cubic-spline, ascending, interleaved slice timing; high-pass 2.
    PostprocessingChoices c;
    c.sliceTiming = true;
    c.cubicSpline = true;
    c.ascending = true;
    c.interleaved = true;
    c.evenSlices = evenSlices;
    c.temporalFiltering = true;
    c.highPass = true;
    c.highPassText = QStringLiteral("2");
    c.temporalFWHMText = QStringLiteral("0.0015");
    return c;
}

struct NameCase {
    const char* name;
    PostprocessingChoices choices;
    QString fmr;
    QString prefix;
};

TEST(PostprocessingNames, SuffixesRecordTheSteps) {
    std::vector<NameCase> cases;
    cases.push_back({"24 slices", defaultChoices(true), "run1_SCCAI2_THPGLMF2c.fmr", "run1_SCCAI2_THPGLMF2c"});
    cases.push_back({"25 slices", defaultChoices(false), "run1_SCCAI_THPGLMF2c.fmr", "run1_SCCAI_THPGLMF2c"});
    {
        PostprocessingChoices c = defaultChoices(true);
        c.interleaved = false; // a sequential run stays sequential, even with an even slice count
        cases.push_back({"sequential even", c, "run1_SCCA_THPGLMF2c.fmr", "run1_SCCA_THPGLMF2c"});
    }
    {
        PostprocessingChoices c = defaultChoices(false);
        c.cubicSpline = false;
        c.sinc = true;
        c.ascending = false;
        c.descending = true;
        c.highPass = false;
        c.temporalGaussian = true;
        c.temporalFWHMText = QStringLiteral("2");
        cases.push_back({"sinc descending gaussian", c, "run1_SCSDI.fmr", ""});
        cases.back().fmr = "run1_SCSDI_TDTS 2.0dp.fmr";
        cases.back().prefix = "run1_SCSDI_TDTS 2.0dp";
    }
    {
        PostprocessingChoices c = defaultChoices(false);
        c.sliceTiming = false;
        c.highPassText = QStringLiteral("2.5"); // filters with 3 cycles, and says so
        cases.push_back({"rounded cycles", c, "run1_THPGLMF3c.fmr", "run1_THPGLMF3c"});
    }
    {
        PostprocessingChoices c = defaultChoices(false);
        c.sliceTiming = false;
        c.highPass = false;
        c.linearTrend = true;
        c.temporalGaussian = true;
        c.temporalFWHMInSeconds = true;
        c.temporalFWHMText = QStringLiteral("12.26");
        cases.push_back({"trend and seconds", c, "run1_LTR_TDTS12.3s.fmr", "run1_LTR_TDTS12.3s"});
    }
    {
        PostprocessingChoices c = defaultChoices(false);
        c.sliceTiming = false;
        c.temporalFiltering = false;
        c.spatialSmoothing = true;
        c.spaceDomain = true;
        c.smoothingInMm = true;
        c.spatialFWHMText = QStringLiteral("4");
        cases.push_back({"spatial mm", c, "run1_SD3DSS4.00mm.fmr", "run1_SD3DSS4.00mm"});
    }
    for (const NameCase& c : cases) {
        QString fmr = QStringLiteral("run1.fmr");
        QString prefix = QStringLiteral("run1-");
        makePostprocessingNames(c.choices, fmr, prefix);
        EXPECT_EQ(fmr, c.fmr) << c.name;
        EXPECT_EQ(prefix, c.prefix) << c.name;
    }
}

TEST(PostprocessingNames, NameWithoutExtensionOrDashKeepsItsText) {
    QString fmr = QStringLiteral("data.v2/run");
    QString prefix = QStringLiteral("run");
    makePostprocessingNames(defaultChoices(false), fmr, prefix);
    // Only the part after the last '.' is cut, and only one trailing '-' is dropped per step.
    EXPECT_EQ(fmr, QStringLiteral("data_SCCAI_THPGLMF2c.fmr"));
    EXPECT_EQ(prefix, QStringLiteral("run_SCCAI_THPGLMF2c"));
}

TEST(PostprocessingNames, CycleCountRoundsHalvesUp) {
    const struct {
        const char* text;
        int cycles;
    } cases[] = {{"2", 2}, {"2.5", 3}, {"2.49", 2}, {" 4 ", 4}, {"abc", 0}, {"", 0}, {"1e30", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(highPassCyclesFromText(QString::fromLatin1(c.text)), c.cycles) << c.text;
}

} // namespace
