/*
 * Collects a repository's files from JSON listing pages and refuses the listing at the first thing
 * wrong with it. The caller passes each address to startPage, requests it and hands the body to
 * addPage. The two static checks are also used outside listings, for download paths and for
 * digests from headers and records.
 */
#include "HubListing.h"

#include "JsonReader.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

namespace vrell {
namespace {

HubFile fileFromEntry(const JsonReader &entry)
{
    HubFile file;
    file.path = entry.string(QStringLiteral("path"));
    // A missing size becomes -1, which the download code reads as unknown.
    file.size = entry.optionalInteger(QStringLiteral("size")).value_or(-1);
    // No "lfs" object is fine and leaves the digest empty, but one with a malformed oid fails the
    // page instead of passing as a file without a digest.
    if (const auto lfs = entry.optionalObject(QStringLiteral("lfs"))) {
        file.sha256 = lfs->string(QStringLiteral("oid")).toLower();
        if (!HubListing::isSha256(file.sha256))
            throw JsonDecodeError(QStringLiteral("%1.oid: expected a SHA-256").arg(lfs->path()));
    }
    return file;
}

} // namespace

HubListing::HubListing(Limits limits)
    : m_limits(limits)
{
}

void HubListing::startPage(const QUrl &page)
{
    // Normalizing makes "/a/../b" and "/b" the same page. The query stays in the key, so pages
    // that differ only by a cursor remain distinct.
    const QString key = page.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    if (m_pagesSeen.contains(key))
        throw HubError(HubError::Kind::InvalidListing,
                       QStringLiteral("listing leads back to %1").arg(page.toDisplayString()));
    if (m_pagesSeen.size() >= m_limits.maxPages)
        throw HubError(HubError::Kind::InvalidListing,
                       QStringLiteral("listing runs past %1 pages").arg(m_limits.maxPages));
    m_pagesSeen.insert(key);
}

void HubListing::addPage(const QByteArray &body)
{
    try {
        const QJsonArray entries = JsonReader::parseArray(body);
        // Directories count as well. m_entries never exceeds the limit, so the subtraction cannot
        // go negative: with a limit of 100 and 80 entries so far, a page of 21 is refused.
        if (entries.size() > m_limits.maxEntries - m_entries)
            throw HubError(HubError::Kind::InvalidListing,
                           QStringLiteral("listing runs past %1 entries").arg(m_limits.maxEntries));
        m_entries += entries.size();
        for (qsizetype index = 0; index < entries.size(); ++index) {
            if (!entries.at(index).isObject())
                throw JsonDecodeError(QStringLiteral("$[%1]: expected an object").arg(index));
            const JsonReader entry(entries.at(index).toObject(), QStringLiteral("$[%1]").arg(index));
            if (entry.string(QStringLiteral("type")) != QLatin1String("file"))
                continue;
            HubFile file = fileFromEntry(entry);
            if (!isSafeRelativePath(file.path))
                throw HubError(HubError::Kind::UnsafePath, file.path);
            // A later bad entry leaves this one in m_files, so a listing must be dropped once
            // addPage has thrown.
            m_files.append(std::move(file));
        }
    } catch (const JsonDecodeError &error) {
        throw HubError(HubError::Kind::InvalidListing, QString::fromUtf8(error.what()));
    }
}

bool HubListing::isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char(':'))
        || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    // Splitting keeps empty parts, so "a//b" and "a/" are refused, while "a..b" passes.
    const QStringList components = path.split(QLatin1Char('/'));
    return std::none_of(components.begin(), components.end(), [](const QString &component) {
        return component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..");
    });
}

bool HubListing::isSha256(const QString &text)
{
    // Upper-case digits do not match, so callers lower the text first.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

} // namespace vrell
