/*
 * Decides which plug-in libraries qualify for loading and carries text across the plug-in boundary
 * in both directions. The folder is tested first, then its library files one by one with the same
 * ownership and permission test; the result is a list of paths and refusal messages, and nothing
 * is loaded here. The two text functions shorten long text without splitting a UTF-8 sequence or a
 * surrogate pair.
 */
#include "app/plugins/PluginLibraries.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owned by the user and writable by nobody else; empty when so, else the reason.
QString unsafeReason(const QString& path) {
    struct stat status {};
    // lstat does not follow a symbolic link: owner and mode are those of the link itself.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("can not be read");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("is not owned by the user");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("is writable by other users");
    return QString();
}

// The length of the longest UTF-8 prefix of at most maxBytes bytes that does not split a character.
int utf8Prefix(const QByteArray& bytes, int maxBytes) {
    if (bytes.size() <= maxBytes)
        return static_cast<int>(bytes.size());
    int end = maxBytes;
    // bytes[end] is the first byte left out. If it continues a character, the cut moves back: 61
    // C3 A9 with maxBytes 2 goes from 2 to 1.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        end--;
    return end;
}

} // namespace

PluginFolderListing listPluginLibraries(const QString& folder) {
    PluginFolderListing listing;
    const QDir dir(folder);
    if (!dir.exists())
        return listing;
    if (const QString reason = unsafeReason(dir.absolutePath()); !reason.isEmpty()) {
        listing.skipped << QStringLiteral("The plug-in folder \"%1\" %2: no plug-in is loaded from it.")
                               .arg(dir.absolutePath(), reason);
        return listing;
    }
    // Links and files with other endings drop out here, without a line in skipped.
    const QFileInfoList entries = dir.entryInfoList(QStringList{QStringLiteral("*.so")},
                                                    QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString reason = unsafeReason(entry.absoluteFilePath());
        if (reason.isEmpty())
            listing.libraries << entry.absoluteFilePath();
        else
            listing.skipped << QStringLiteral("The plug-in \"%1\" %2: it is not loaded.").arg(entry.absoluteFilePath(), reason);
    }
    return listing;
}

QString pluginInfoText(const char* text, int maxCharacters) {
    if (!text)
        return QString();
    const QString full = QString::fromUtf8(text, static_cast<qsizetype>(std::strlen(text)));
    if (full.size() <= maxCharacters)
        return full;
    // The limit counts UTF-16 units, so a cut after a high surrogate gives up that half as well.
    int end = maxCharacters;
    if (end > 0 && full.at(end - 1).isHighSurrogate())
        end--;
    return full.left(end);
}

void copyToPluginBuffer(const QString& text, char* buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0)
        return;
    const QByteArray bytes = text.toUtf8();
    // One byte is kept for the terminating zero; a buffer of size 1 gets just that.
    const int n = utf8Prefix(bytes, bufferSize - 1);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}
