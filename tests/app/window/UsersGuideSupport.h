#pragma once
// The user's guide as a reader meets it: its pages in the source folder (the ones that open in a
// browser) with their text, links and pictures, and the help collection built from them with its
// keyword index (opened on a copy, since the help engine writes beside its collection).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <memory>

namespace usersguide {

inline QString sourceFolder() {
    return QStringLiteral(KESTRION_SOURCE_DIR "/docs/users-guide");
}

inline QStringList pageNames() {
    return QDir(sourceFolder()).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

inline QString pageSource(const QString& name) {
    QFile file(QDir(sourceFolder()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every page's text as a reader sees it, with runs of white space made one blank.
inline QString guideText() {
    QString text;
    for (const QString& page : pageNames())
        text += QTextDocumentFragment::fromHtml(pageSource(page)).toPlainText().simplified() + QLatin1Char('\n');
    return text;
}

// The built collection, opened on a copy.
class BuiltGuide {
public:
    BuiltGuide() {
        const QFileInfo built(QStringLiteral(KESTRION_USERS_GUIDE));
        for (const QString& name : {QStringLiteral("KSRUsersGuide.qhc"), QStringLiteral("KSRUsersGuide.qch")})
            copied = QFile::copy(built.dir().filePath(name), folder.filePath(name)) && copied;
        engine = std::make_unique<QHelpEngineCore>(folder.filePath(QStringLiteral("KSRUsersGuide.qhc")));
        engine->setReadOnly(false);
        ready = copied && engine->setupData();
    }
    bool isReady() const { return ready; }
    QByteArray file(const QString& name) const {
        return engine->fileData(QUrl(QStringLiteral("qthelp://org.kestrion.usersguide/doc/") + name));
    }
    QList<QHelpLink> keyword(const QString& term) const { return engine->documentsForKeyword(term); }

private:
    QTemporaryDir folder;
    bool copied = true;
    bool ready = false;
    std::unique_ptr<QHelpEngineCore> engine;
};

} // namespace usersguide
