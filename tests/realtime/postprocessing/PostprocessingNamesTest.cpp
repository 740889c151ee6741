/*
 * Pins down the texts that post-processing derives from the user's choices: output names, cycle
 * count, error messages and the closing report. The name cases start from one set of defaults and
 * switch single choices in a copy, so each expected suffix shows the effect of those switches.
 * makePostprocessingNames edits both strings in place and appends the suffixes one after the
 * other, slice timing before the filters.
 */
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
    // Switches the whole temporal group; with it off, highPass and temporalGaussian have no
    // effect.
    c.temporalFiltering = true;
    c.highPass = true;
    c.highPassText = QStringLiteral("2");
    c.temporalFWHMText = QStringLiteral("0.0015");
    return c;
}

struct NameCase {
    const char* name;
    PostprocessingChoices choices;
    // Expected results when starting from run1.fmr and run1-.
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
        // The width is shown with one decimal: 2 becomes " 2.0" with a leading blank, while 12.26
        // in the seconds case fills the same four characters as 12.3.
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
        // Changes the unit at the end of the suffix from dp to s.
        c.temporalFWHMInSeconds = true;
        c.temporalFWHMText = QStringLiteral("12.26");
        cases.push_back({"trend and seconds", c, "run1_LTR_TDTS12.3s.fmr", "run1_LTR_TDTS12.3s"});
    }
    {
        PostprocessingChoices c = defaultChoices(false);
        c.sliceTiming = false;
        // highPass is still true here, yet no THPGLMF part appears because the group is off.
        c.temporalFiltering = false;
        c.spatialSmoothing = true;
        c.spaceDomain = true;
        c.smoothingInMm = true;
        c.spatialFWHMText = QStringLiteral("4");
        cases.push_back({"spatial mm", c, "run1_SD3DSS4.00mm.fmr", "run1_SD3DSS4.00mm"});
    }
    for (const NameCase& c : cases) {
        // Both are edited in place, so each case needs fresh strings. The dash at the end of the
        // prefix gives way to the underscore of the first suffix.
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
    // Here no dash ends the prefix, so the suffixes follow its full text.
    EXPECT_EQ(prefix, QStringLiteral("run_SCCAI_THPGLMF2c"));
}

TEST(PostprocessingNames, CycleCountRoundsHalvesUp) {
    const struct {
        const char* text;
        // Blanks around a number are ignored. Text that is no number, empty text and a value too
        // large for an int all count as 0 cycles.
        int cycles;
    } cases[] = {{"2", 2}, {"2.5", 3}, {"2.49", 2}, {" 4 ", 4}, {"abc", 0}, {"", 0}, {"1e30", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(highPassCyclesFromText(QString::fromLatin1(c.text)), c.cycles) << c.text;
}

} // namespace

TEST(PostprocessingChoices, NumbersThatCannotBeUsedAreNamed) {
    struct Case {
        const char* name;
        bool temporal, highPass;
        QString highPassText;
        bool gaussian;
        QString width;
        // -1 stands for an unknown run length, which leaves the count without an upper limit.
        int volumes;
        // Empty when the choices can be used.
        QString problem;
    };
    // Begins with the quote that closes the echoed text. As a QString it can be joined with + to
    // the literals before and after it.
    const QString upTo = "\" is not a number of sines/cosines from 0 to ";
    // The limit follows from the design: c cycles need 2c + 2 columns, a sine and a cosine each
    // plus trend and constant, and these may not outnumber the volumes. For 100 volumes 49 cycles
    // give exactly 100 columns; for 13 volumes 5 give 12, while 6 would give 14.
    const std::vector<Case> cases = {
        {"defaults", true, true, "2", false, "2", 100, ""},
        {"largest count of 100 volumes", true, true, "49", false, "2", 100, ""},
        {"one more", true, true, "50", false, "2", 100, "High-pass: \"50" + upTo + "49 (the run has 100 volumes)."},
        {"odd run", true, true, "5", false, "2", 13, ""},
        {"odd run, one more", true, true, "6", false, "2", 13, "High-pass: \"6" + upTo + "5 (the run has 13 volumes)."},
        {"zero cycles", true, true, "0", false, "2", 10, ""},
        {"blanks around", true, true, " 3 ", false, "2", 10, ""},
        {"not a number", true, true, "nan", false, "2", 10, "High-pass: \"nan" + upTo + "4 (the run has 10 volumes)."},
        {"unknown run length", true, true, "x", false, "2", -1,
         "High-pass: \"x\" is not a number of sines/cosines (0 or more)."},
        {"unknown run length, any count", true, true, "500", false, "2", -1, ""},
        {"high-pass off: its text is not read", true, false, "abc", false, "2", 10, ""},
        {"temporal group off", false, true, "abc", true, "0", 10, ""},
        {"gaussian width", true, false, "", true, "0.5", 10, ""},
        {"gaussian width 0", true, false, "", true, "0", 10, "Gaussian - FWHM: \"0\" is not a width greater than 0."},
        {"gaussian width negative", true, false, "", true, "-1", 10,
         "Gaussian - FWHM: \"-1\" is not a width greater than 0."},
        {"gaussian unchecked: width not read", true, false, "", false, "0", 10, ""},
    };
    for (const Case& c : cases) {
        PostprocessingChoices choices;
        choices.temporalFiltering = c.temporal;
        choices.highPass = c.highPass;
        choices.highPassText = c.highPassText;
        choices.temporalGaussian = c.gaussian;
        choices.temporalFWHMText = c.width;
        EXPECT_EQ(postprocessingChoicesProblem(choices, c.volumes), c.problem) << c.name;
    }
}

TEST(PostprocessingReport, SaysWhatWasDoneMadeAndWhere) {
    PostprocessingOutcome both;
    both.runFmr = "/t/run1.fmr";
    both.sliceTiming = "sinc interpolation, descending";
    both.highPassCycles = 3;
    both.written = QStringList{"/t/run1_X.fmr", "/t/run1_X.stc"};
    both.glmFile = "/t/run1_X.glm";
    // Slice timing and cycle count stay at their defaults, which the report takes as steps not
    // done.
    PostprocessingOutcome glmOnly;
    glmOnly.runFmr = "/t/run1.fmr";
    glmOnly.glmFile = "/t/run1.glm";
    PostprocessingOutcome filterOnly;
    // The ampersand in the name must come out escaped, as the report is HTML.
    filterOnly.runFmr = "/t/a&b.fmr";
    // 0 cycles is still a filter that ran, and must be told apart from the untouched default.
    filterOnly.highPassCycles = 0;
    struct Case {
        const char* name;
        PostprocessingOutcome outcome;
        QString body;
    };
    const std::vector<Case> cases = {
        {"both steps and the GLM", both,
         "Post-processing of \"/t/run1.fmr\": slice scan time correction (sinc interpolation, descending), temporal "
         "high-pass filter with 3 sines/cosines.<br>The views now show the processed volumes; the run's own files "
         "are unchanged.<br>Written: \"/t/run1_X.fmr\", \"/t/run1_X.stc\"<br>GLM recomputed and written to "
         "\"/t/run1_X.glm\""},
        {"only the GLM", glmOnly,
         "Post-processing of \"/t/run1.fmr\": no volumes were changed.<br>GLM recomputed and written to "
         "\"/t/run1.glm\""},
        {"a filter of 0 cycles, nothing written", filterOnly,
         "Post-processing of \"/t/a&amp;b.fmr\": temporal high-pass filter with 0 sines/cosines.<br>The views now "
         "show the processed volumes; the run's own files are unchanged."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postprocessingReportHtml(c.outcome, 9), "<body style=\"font-size:9pt\">" + c.body + "<br><br></body>")
            << c.name;
}
