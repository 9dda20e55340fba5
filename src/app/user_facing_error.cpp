/*
 * Turns a caught exception into two different texts: a sentence for the user and a technical
 * description for the log. The user's sentence comes from a small table of special wordings, then
 * from the error's own message, then from a generic line. The log text spells out the error's type
 * and values and passes through redaction before it is written to standard error. The overloads
 * for exception_ptr rethrow to recover the type and then use the same paths. A separate helper
 * flattens text from elsewhere into one short line without addresses.
 */
#include "app/user_facing_error.h"

#include "app/auth_copy.h"
#include "cloud/api_error.h"
#include "cloud/cloud_pipeline.h"
#include "cloud/transport.h"
#include "cloud/upload_manager.h"
#include "cloud/web_sign_in.h"
#include "export/mp4_renderer.h"
#include "media/process_runner.h"
#include "media/yt_dlp.h"
#include "model/error.h"
#include "model/job_pause.h"
#include "model/logging.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace kavri::app::UserFacingError {

namespace {

const QString kGeneric = QStringLiteral("Something went wrong. Try again.");
const QString kConnection = QStringLiteral("Couldn\u2019t reach Kavri. Check your connection and try again.");
const QString kOurSide = QStringLiteral("Something went wrong on our side. Try again in a moment.");

// Chooses the user's sentence by kind, and for server and transport errors also by who is at
// fault. A Server error with code "s3_put" asks the user to check the connection, while other
// codes put the blame on our side. The codes and raw text do not reach the user, apart from the
// text of UpdateRequired.
QString apiMessage(const cloud::APIError& e)
{
    using K = cloud::APIError::Kind;
    switch (e.kind()) {
    case K::UpdateRequired:
        return e.text();
    case K::InsufficientMinutes:
    case K::TooManyJobs: {
        // The service's sentence may be empty, and the user must not be shown a blank message.
        const QString sentence = e.sentence();
        return sentence.isEmpty() ? kGeneric : sentence;
    }
    case K::Unauthorized:
    case K::UserNotConfirmed:
        return QStringLiteral("Sign in again to continue.");
    case K::NotFound:
    case K::Conflict:
    case K::BadRequest:
        return kGeneric;
    case K::PayloadTooLarge:
        return QStringLiteral("That file is too large for Kavri to take. Try a shorter clip.");
    case K::Server:
        // A failed transfer to or from storage is a connection problem.
        if (e.code() == QLatin1String("s3_put") || e.code() == QLatin1String("s3_get")) return kConnection;
        return kOurSide;
    case K::Transport:
        // Reached, and its whole answer was of no use.
        if (e.isUnusableAnswer()) return kOurSide;
        return kConnection;
    case K::Decoding:
        return kOurSide;
    case K::InsecureConnection:
        return QStringLiteral(
            "The secure connection to Kavri could not be verified, so Kavri stopped. This usually means something "
            "on this computer or network is intercepting traffic \u2014 a proxy, a VPN, or security software. Turn "
            "it off for Kavri and try again.");
    }
    return kGeneric;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Gives the dynamic type, so an error caught as std::exception is still logged under its real
// class. If demangling fails, the raw name is used.
QString typeName(const std::exception& error)
{
    const char* raw = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it must be released with std::free and not
    // with delete.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : raw);
}

const char* apiKindName(cloud::APIError::Kind kind)
{
    using K = cloud::APIError::Kind;
    switch (kind) {
    case K::UpdateRequired:
        return "updateRequired";
    case K::InsufficientMinutes:
        return "insufficientMinutes";
    case K::TooManyJobs:
        return "tooManyJobs";
    case K::Unauthorized:
        return "unauthorized";
    case K::UserNotConfirmed:
        return "userNotConfirmed";
    case K::NotFound:
        return "notFound";
    case K::Conflict:
        return "conflict";
    case K::PayloadTooLarge:
        return "payloadTooLarge";
    case K::BadRequest:
        return "badRequest";
    case K::Server:
        return "server";
    case K::Transport:
        return "transport";
    case K::Decoding:
        return "decoding";
    case K::InsecureConnection:
        return "insecureConnection";
    }
    return "unknown";
}

QString optionalNumber(const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("nil"); }

// Builds a line such as APIError.tooManyJobs(activeJobs: 2, maxJobs: nil, message: "…"), where nil
// marks a number the error does not hold. Kinds without values of their own fall to the default
// and show just their text.
QString apiDescription(const cloud::APIError& e)
{
    using K = cloud::APIError::Kind;
    QString values;
    switch (e.kind()) {
    case K::UpdateRequired:
        values = QStringLiteral("minVersion: ") + quoted(e.minVersion()) + QStringLiteral(", updateURL: ")
                 + quoted(e.updateURL()) + QStringLiteral(", message: ") + quoted(e.text());
        break;
    case K::InsufficientMinutes:
        values = QStringLiteral("needed: ") + QString::number(e.needed()) + QStringLiteral(", available: ")
                 + QString::number(e.available()) + QStringLiteral(", message: ") + quoted(e.text());
        break;
    case K::TooManyJobs:
        values = QStringLiteral("activeJobs: ") + optionalNumber(e.activeJobs()) + QStringLiteral(", maxJobs: ")
                 + optionalNumber(e.maxJobs()) + QStringLiteral(", message: ") + quoted(e.text());
        break;
    case K::Conflict:
        values = QStringLiteral("message: ") + quoted(e.text()) + QStringLiteral(", status: ")
                 + (e.conflictStatus() ? quoted(*e.conflictStatus()) : QStringLiteral("nil"));
        break;
    case K::Server:
        values = QStringLiteral("status: ") + QString::number(e.status()) + QStringLiteral(", code: ")
                 + quoted(e.code()) + QStringLiteral(", message: ") + quoted(e.text());
        break;
    default:
        values = quoted(e.text());
        break;
    }
    return QStringLiteral("APIError.") + QLatin1String(apiKindName(e.kind())) + QLatin1Char('(') + values
           + QLatin1Char(')');
}

const char* flowKindName(cloud::AuthFlowError::Kind kind)
{
    using K = cloud::AuthFlowError::Kind;
    switch (kind) {
    case K::Provider:
        return "provider";
    case K::TokenExchange:
        return "tokenExchange";
    case K::Cancelled:
        return "cancelled";
    case K::StateMismatch:
        return "stateMismatch";
    case K::NoCode:
        return "noCode";
    case K::NoPendingSignIn:
        return "noPendingSignIn";
    case K::CodeRejected:
        return "codeRejected";
    }
    return "unknown";
}

// The fallback for types that describe does not know. An Error shows its user sentence, plus the
// detail when there is one; other exceptions show what().
QString plainDescription(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const kavri::Error*>(&error)) {
        QString out = typeName(error) + QStringLiteral("(") + quoted(e->userMessage());
        if (!e->detail().isEmpty()) out += QStringLiteral(", detail: ") + quoted(e->detail());
        return out + QLatin1Char(')');
    }
    return typeName(error) + QStringLiteral("(") + quoted(QString::fromUtf8(error.what())) + QLatin1Char(')');
}

// Tries the known types one after another and returns at the first that fits. The result is raw:
// it can hold command lines, tool output and whole messages, so it must go through redacted before
// it leaves this file, as debugDescription does.
QString describe(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const JobPausedError*>(&error)) return e->pause().summary();
    if (const auto* e = dynamic_cast<const cloud::APIError*>(&error)) return apiDescription(*e);
    if (const auto* e = dynamic_cast<const cloud::AuthFlowError*>(&error)) {
        QString out = QStringLiteral("AuthFlowError.") + QLatin1String(flowKindName(e->kind()));
        if (!e->text().isEmpty()) out += QLatin1Char('(') + quoted(e->text()) + QLatin1Char(')');
        return out;
    }
    if (const auto* e = dynamic_cast<const ProcessRunner::Failure*>(&error)) {
        if (e->kind() == ProcessRunner::Failure::Kind::toolNotFound)
            return QStringLiteral("ProcessRunner.Failure.toolNotFound(") + quoted(e->tool()) + QLatin1Char(')');
        return QStringLiteral("ProcessRunner.Failure.failed(command: ") + quoted(e->command())
               + QStringLiteral(", status: ") + QString::number(e->status()) + QStringLiteral(", output: ")
               + quoted(e->output()) + QLatin1Char(')');
    }
    if (const auto* e = dynamic_cast<const cloud::CloudPipelineError*>(&error))
        return QStringLiteral("CloudPipelineError.jobStopped(jobID: ") + quoted(e->jobID())
               + QStringLiteral(", status: ") + quoted(e->status()) + QStringLiteral(", message: ")
               + (e->message() ? quoted(*e->message()) : QStringLiteral("nil")) + QLatin1Char(')');
    if (const auto* e = dynamic_cast<const YtDlp::Failure*>(&error)) {
        if (e->kind() == YtDlp::Failure::Kind::badLink) return QStringLiteral("YtDlp.Failure.badLink");
        return QStringLiteral("YtDlp.Failure.tool(") + quoted(e->tail()) + QLatin1Char(')');
    }
    return plainDescription(error);
}

// Anything that looks like an address: scheme, "://", then up to a space or
// a quote.
const QRegularExpression& addressPattern()
{
    static const QRegularExpression re(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    return re;
}

} // namespace

// Works in two passes: addresses are rewritten first, then tokens are blanked in the text that
// results. The rest of the text stays as it was, so log lines remain readable.
QString redacted(const QString& text)
{
    QString out;
    qsizetype last = 0;
    auto it = addressPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the plain text between the previous match and this one; the part after the last
        // match is added once the loop ends.
        out += text.mid(last, m.capturedStart() - last);
        const QUrl url(m.captured(), QUrl::TolerantMode);
        // What looks like an address but does not parse is replaced whole, because its sensitive
        // parts cannot be told from the rest.
        out += url.isValid() ? cloud::redactedAddress(url) : QStringLiteral("<address>");
        last = m.capturedEnd();
    }
    out += text.mid(last);

    // Tokens outside addresses: bearer headers, token fields, signed web tokens.
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer)\s+[A-Za-z0-9._~+/=\-]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The first group is the field's name and the second its separator with any quotes, both of
    // which are put back. So "password":"abc" in JSON becomes "password":"<redacted>" and keeps
    // its shape.
    static const QRegularExpression field(
        QStringLiteral(
            R"(((?:id|access|refresh)_?token|token|code_verifier|signature|x-amz-signature|x-amz-credential|password)("?\s*[:=]\s*"?)([^\s"&,;)]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression webToken(QStringLiteral(R"(eyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*)"));
    // Bearer has to run before the field rule. In token=Bearer abc, the field rule alone would
    // take just the word Bearer as the value and leave abc standing; in this order both end up
    // redacted.
    out.replace(bearer, QStringLiteral("\\1 <redacted>"));
    out.replace(field, QStringLiteral("\\1\\2<redacted>"));
    // Catches a web token that stands alone, with no field name or Bearer in front of it.
    out.replace(webToken, QStringLiteral("<redacted>"));
    return out;
}

namespace {

// The failures whose sentence shown here is not their own: the wording of
// the service's answers and of sign-in differs from the errors' own, and a
// cancel nobody asked for reads as a failure. Every other failure of ours
// reads as its own userMessage(). First match wins: a subtype before its base.
struct Wording {
    // A row's sentence function is called only after its applies returned true for the same error.
    // The casts inside the sentences depend on that.
    bool (*applies)(const std::exception&);
    QString (*sentence)(const std::exception&);
};

// Matches subclasses of T as well, which is why the order of the rows matters.
template <typename T>
bool is(const std::exception& error)
{
    return dynamic_cast<const T*>(&error) != nullptr;
}

// A cancelled render keeps its own sentence, while other Cancelled errors get the generic one. A
// new row for a derived type has to stand above the row of its base, or it is never reached.
const Wording kWordings[] = {
    {is<MP4Renderer::RenderCancelled>,
     [](const std::exception& e) { return static_cast<const Error&>(e).userMessage(); }},
    {is<Cancelled>, [](const std::exception&) { return kGeneric; }},
    {is<cloud::APIError>, [](const std::exception& e) { return apiMessage(dynamic_cast<const cloud::APIError&>(e)); }},
    {is<cloud::AuthFlowError>,
     [](const std::exception& e) { return AuthCopy::message(dynamic_cast<const cloud::AuthFlowError&>(e)); }},
};

} // namespace

// The what() of a foreign exception is never shown: a std::runtime_error("bad index") matches no
// row and is no Error, so the user reads the generic sentence.
QString message(const std::exception& error)
{
    for (const Wording& wording : kWordings)
        if (wording.applies(error)) return wording.sentence(error);
    if (const auto* e = dynamic_cast<const kavri::Error*>(&error); e && !e->userMessage().isEmpty())
        return e->userMessage();
    return kGeneric;
}

QString message(const std::exception_ptr& error)
{
    if (!error) return kGeneric;
    try {
        // Rethrowing is the only standard way to reach the object behind an exception_ptr. A
        // thrown value that is not a std::exception lands in the catch-all below.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return message(e);
    } catch (...) {
        return kGeneric;
    }
}

QString debugDescription(const std::exception& error) { return redacted(describe(error)); }

void log(const QString& whatFailed, const std::exception& error)
{
    writeStandardErrorLine(QStringLiteral("kavri: ") + whatFailed + QStringLiteral(" failed: ")
                           + debugDescription(error));
}

void log(const QString& whatFailed, const std::exception_ptr& error)
{
    // A null pointer means nothing failed, so no line is written, whereas message still returns a
    // sentence for it.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log(whatFailed, e);
    } catch (...) {
        writeStandardErrorLine(QStringLiteral("kavri: ") + whatFailed + QStringLiteral(" failed: unknown error"));
    }
}

// Splits at line breaks, trims the pieces, joins them with spaces, drops each word that contains
// "://" and cuts the rest to limit characters. The ellipsis comes on top of the limit, so a
// shortened result can be limit + 1 characters long.
QString plainLine(const QString& text, int limit)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList lines;
    for (const QString& piece : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        qsizetype from = 0;
        qsizetype to = piece.size();
        while (from < to && (piece[from] == u' ' || piece[from] == u'\t')) ++from;
        while (to > from && (piece[to - 1] == u' ' || piece[to - 1] == u'\t')) --to;
        if (to > from) lines << piece.mid(from, to - from);
    }
    QStringList words;
    // Skipping empty parts also collapses runs of spaces inside a line. An address goes together
    // with whatever is attached to it, such as a bracket or a full stop.
    for (const QString& word : lines.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!word.contains(QLatin1String("://"))) words << word;
    const QString joined = words.join(QLatin1Char(' '));

    // Count user-perceived characters, not code units.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    // With limit 3, "hello" sets cut to 3 at the third character and stops at the fourth, giving
    // "hel…". "abc" never gets past 3 and is returned whole. Counting by grapheme keeps an emoji
    // or an accented letter from being split, and stopping at limit + 1 spares the walk through a
    // long text.
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == limit) cut = graphemes.position();
        if (count > limit) break;
    }
    if (count <= limit) return joined;
    // A limit of zero or less never sets cut, and left(-1) would return the whole text, so that
    // case is handled apart and leaves just the ellipsis.
    QString prefix = limit <= 0 ? QString() : joined.left(cut);
    while (!prefix.isEmpty() && (prefix.back() == u' ' || prefix.back() == u'\t')) prefix.chop(1);
    while (!prefix.isEmpty() && (prefix.front() == u' ' || prefix.front() == u'\t')) prefix.remove(0, 1);
    // The prefix was trimmed first so that no space stands before the ellipsis: "one two" with
    // limit 4 is cut to "one " and comes out as "one…".
    return prefix + QChar(0x2026);
}

} // namespace kavri::app::UserFacingError
