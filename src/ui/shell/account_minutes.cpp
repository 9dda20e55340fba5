/*
 * Turns an optional account record into the chip's texts and its low-balance flag. A missing
 * record or an admin role is settled before the balance is judged or spelled out, and displayEmail
 * separately shortens the address.
 */
#include "ui/shell/account_minutes.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace kavri::shell::AccountMinutes {

namespace {

QString spendableText(const cloud::Me& me)
{
    // A hold above the balance reads as 0: 10 minutes with 25 held make available() return -15,
    // which isRunningLow still sees unclamped.
    return QString::number(std::max<qint64>(available(me), 0)) + QStringLiteral(" minutes available");
}

} // namespace

qint64 available(const cloud::Me& me)
{
    qint64 out = 0;
    // The builtin returns true when the difference doesn't fit. That takes operands of opposite
    // sign, so comparing them tells which end was passed.
    if (__builtin_sub_overflow(me.balanceMinutes, me.heldMinutes, &out))
        return me.balanceMinutes > me.heldMinutes ? std::numeric_limits<qint64>::max()
                                                  : std::numeric_limits<qint64>::min();
    return out;
}

bool isAdmin(const cloud::Me& me) { return me.role && *me.role == QLatin1String("admin"); }

bool isRunningLow(const std::optional<cloud::Me>& me) { return me && !isAdmin(*me) && available(*me) < kLowMinutes; }

QString chipLabel(const std::optional<cloud::Me>& me)
{
    return me ? me->minutesLabel(kLabelCap) : QStringLiteral("\u2014");
}

QString balanceHelp(const std::optional<cloud::Me>& me)
{
    if (me && isAdmin(*me)) return QStringLiteral("Unlimited minutes on an admin account");
    if (!me) return QStringLiteral("Balance unknown");
    QString text = spendableText(*me);
    if (isRunningLow(me)) text += QStringLiteral(" \u2014 running low, a big job may not fit");
    return text;
}

std::optional<QString> menuLine(const std::optional<cloud::Me>& me)
{
    if (!me) return std::nullopt;
    if (isAdmin(*me)) return QStringLiteral("Unlimited minutes");
    return spendableText(*me);
}

QString displayEmail(const std::optional<QString>& email)
{
    if (!email) return QStringLiteral("Signed in");
    // Boundaries of user-perceived characters, so an accent or an emoji is
    // never cut in half.
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *email);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) starts.append(at);
    // starts holds the end of each character.
    const qsizetype count = starts.size();
    if (count < 27) return *email;
    // Keeps 12 characters in front and 13 behind. Of 30, starts[11] ends the 12th and starts[16]
    // the 17th, so 13 remain and the result has 26 with the ellipsis.
    const qsizetype headEnd = starts[11];
    const qsizetype tailStart = starts[count - 14];
    return email->left(headEnd) + QStringLiteral("\u2026") + email->mid(tailStart);
}

} // namespace kavri::shell::AccountMinutes
