#include "model/logging.h"

#include <QByteArray>
#include <QString>

#include <cerrno>

#include <unistd.h>

namespace kavri {

KAVRI_LOGGING_CATEGORY(lcFiles, "kavri.files")
KAVRI_LOGGING_CATEGORY(lcThumbnail, "kavri.thumbnail")
KAVRI_LOGGING_CATEGORY(lcReview, "kavri.review")
KAVRI_LOGGING_CATEGORY(lcPlayer, "kavri.player")
KAVRI_LOGGING_CATEGORY(lcAccounts, "kavri.accounts")

void writeStandardErrorLine(QStringView line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    // One call carries the whole line; a short write (a full pipe, a signal)
    // continues with the rest.
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

} // namespace kavri
