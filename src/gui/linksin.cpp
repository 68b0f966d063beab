/*
 * Turns what reaches the window from outside into link strings. Both drop functions prefer the
 * drop's URL list and fall back to its plain text, DroppedLinks through LinksInText. The
 * command-line functions skip the program name and options up to a "--", and CommandLineLink keeps
 * the first result. ClipboardLink accepts one word only when MatchLink, given the hosts, does not
 * ignore it.
 */
#include "gui/linksin.hpp"

#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace tarnix {

QString DroppedLink(const QMimeData& data) {
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isEmpty())
                return url.toString(QUrl::FullyEncoded).trimmed();
        }
    }
    if (data.hasText()) {
        for (const QString& line : data.text().split(QLatin1Char('\n'))) {
            const QString link = line.trimmed();
            if (!link.isEmpty())
                return link;
        }
    }
    return {};
}

QStringList DroppedLinks(const QMimeData& data) {
    QStringList links;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isEmpty())
                links << url.toString(QUrl::FullyEncoded).trimmed();
        }
        // A URL list holding only empty addresses falls through to the text.
        if (!links.isEmpty())
            return links;
    }
    if (data.hasText())
        return LinksInText(data.text());
    return links;
}

QStringList LinksInText(const QString& text) {
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Zero or one word comes back as is, so empty text gives an empty list and a single word is
    // kept even without an http prefix.
    if (words.size() <= 1)
        return words;
    QStringList links;
    for (const QString& word : words) {
        if (word.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            word.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            links << word;
    }
    return links;
}

QStringList CommandLineLinks(const QStringList& arguments) {
    QStringList links;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Only the first "--" ends the options, and it is dropped itself: for tarnix -v a -- -b
        // the result is a and -b.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument.startsWith(QLatin1Char('-')))
            continue;
        if (!argument.isEmpty())
            links << argument;
    }
    return links;
}

QString CommandLineLink(const QStringList& arguments) {
    const QStringList links = CommandLineLinks(arguments);
    return links.isEmpty() ? QString() : links.front();
}

QString ClipboardLink(const QString& clipboardText, const SiteHosts& hosts) {
    const QString text = clipboardText.trimmed();
    // Any blank inside the trimmed text rejects it, so "a b" gives an empty result.
    for (const QChar c : text) {
        if (c.isSpace())
            return {};
    }
    if (text.isEmpty() || MatchLink(text.toStdString(), hosts).action == LinkAction::Ignore)
        return {};
    return text;
}

} // namespace tarnix
