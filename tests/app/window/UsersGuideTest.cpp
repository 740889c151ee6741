// The user's guide as built into the help collection and as it opens in a browser from its source
// folder: every page and picture is in the collection as written, every link and picture of a page
// leads somewhere, every key of a run-settings file is named and found by the index, and the
// plug-in page shows its example as it is built by the tests. (That every window and menu entry is
// named: EveryWindowTest.cpp.)
#include "app/window/UsersGuideSupport.h"
#include "settings/RunSettingsWriter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

QByteArray sourceBytes(const QString& name) {
    QFile file(QDir(usersguide::sourceFolder()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The href and src values of a page, with the attribute's name.
QList<QPair<QString, QString>> linksOf(const QString& source) {
    QList<QPair<QString, QString>> links;
    static const QRegularExpression link(QStringLiteral("(href|src)=\"([^\"]*)\""));
    for (auto it = link.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        links.append({m.captured(1), m.captured(2)});
    }
    return links;
}

QSet<QString> anchorsOf(const QString& source) {
    QSet<QString> anchors;
    static const QRegularExpression anchor(QStringLiteral("<a name=\"([^\"]+)\">"));
    for (auto it = anchor.globalMatch(source); it.hasNext();)
        anchors.insert(it.next().captured(1));
    return anchors;
}

TEST(UsersGuide, EveryPageAndPictureIsInTheBuiltHelpAsWritten) {
    const usersguide::BuiltGuide guide;
    ASSERT_TRUE(guide.isReady()) << KESTRION_USERS_GUIDE;
    const QStringList pages = usersguide::pageNames();
    // The start page and one page per task.
    for (const char* page : {"index.html", "installing.html", "scanner-data.html", "recording.html", "protocols.html",
                             "neurofeedback.html", "after-a-run.html", "classification.html", "coregistration.html",
                             "plugins.html", "troubleshooting.html"})
        EXPECT_TRUE(pages.contains(QLatin1String(page))) << page;
    QSet<QString> pictures;
    for (const QString& page : pages) {
        EXPECT_EQ(guide.file(page), sourceBytes(page)) << page.toStdString();
        for (const auto& [attribute, target] : linksOf(usersguide::pageSource(page)))
            if (attribute == QLatin1String("src"))
                pictures.insert(target);
    }
    EXPECT_GE(pictures.size(), 10);
    for (const QString& picture : pictures) {
        const QByteArray bytes = sourceBytes(picture);
        EXPECT_FALSE(bytes.isEmpty()) << picture.toStdString() << " is missing from docs/users-guide";
        EXPECT_EQ(guide.file(picture), bytes) << picture.toStdString();
    }
}

TEST(UsersGuide, EveryLinkLeadsToAPageAndAnchorThatExist) {
    QStringList broken;
    int followed = 0;
    for (const QString& page : usersguide::pageNames()) {
        for (const auto& [attribute, target] : linksOf(usersguide::pageSource(page))) {
            if (target.startsWith(QLatin1String("http")) || target.startsWith(QLatin1String("mailto:")))
                continue;
            followed++;
            const qsizetype hash = target.indexOf(QLatin1Char('#'));
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QString linked = file.isEmpty() ? page : file;
            if (!QFileInfo::exists(QDir(usersguide::sourceFolder()).filePath(linked))) {
                broken << page + ": " + target + " (no file)";
                continue;
            }
            if (!anchor.isEmpty() && !anchorsOf(usersguide::pageSource(linked)).contains(anchor))
                broken << page + ": " + target + " (no anchor)";
        }
    }
    EXPECT_GT(followed, 30);
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
}

// Every key a settings file can hold, over every data type's block, is named in the guide and the
// index finds it.
TEST(UsersGuide, EverySettingsKeyIsNamedAndIndexed) {
    const usersguide::BuiltGuide guide;
    ASSERT_TRUE(guide.isReady());
    const QString text = usersguide::guideText();
    QSet<QString> keys;
    for (const char* type : {"DICOM", "SIEMENS_DICOM_MOSAIC", "SIEMENS_IMA", "GE_I", "GE_STANFORD", "GE_X_DICOM",
                             "GE_HDXT_DICOM", "ANALYZE_NW", "PHILIPS_ANALYZE_DRIN", "PHILIPS_REC", "2DSEQ_MPI"})
        for (int anatomy = 1; anatomy <= 3; anatomy++) {
            RunSettings settings;
            settings.DataType = QString::fromLatin1(type);
            settings.OverlayInplaneData = true;
            settings.intraSessionMotionCorrection = true;
            settings.OverlayOnVMRMode = anatomy;
            settings.OverlayOnSRFMode = anatomy == 1 ? 1 : 2;
            QString formatted;
            SettingsMessage refusal;
            ASSERT_TRUE(formatRunSettingsFile(settings, QStringLiteral("/data/run-1.ksr"), formatted, refusal))
                << type << ": " << refusal.text.toStdString();
            static const QRegularExpression key(QStringLiteral("^([A-Za-z0-9]+):"),
                                                QRegularExpression::MultilineOption);
            for (auto it = key.globalMatch(formatted); it.hasNext();)
                keys.insert(it.next().captured(1));
        }
    ASSERT_GT(keys.size(), 60);
    QStringList missing;
    for (const QString& k : keys)
        if (!text.contains(k) || guide.keyword(k).isEmpty())
            missing << k;
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
}

TEST(UsersGuide, ThePluginPageShowsTheExampleTheTestsBuild) {
    const QString example = QString::fromUtf8(sourceBytes(QStringLiteral("plugin-example/RoiMeanLogger.cpp")));
    ASSERT_FALSE(example.isEmpty());
    const QString page =
        QTextDocumentFragment::fromHtml(usersguide::pageSource(QStringLiteral("plugins.html"))).toPlainText();
    EXPECT_TRUE(page.contains(example.trimmed())) << "plugins.html shows another example than the one built";
}

} // namespace
