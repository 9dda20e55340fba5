#pragma once

#include <QLoggingCategory>
#include <QStringView>

// Defines the category "kavri.<area>" with info, warnings and errors on and
// debug off: debug lines come out only when QT_LOGGING_RULES (or a rule set
// in code) turns them on. Every kavri category is defined through this.
#define KAVRI_LOGGING_CATEGORY(name, categoryName) Q_LOGGING_CATEGORY(name, categoryName, QtInfoMsg)

namespace kavri {

// One logging category per area, "kavri.<area>". Library code logs through
// these and never writes to standard output.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)     // "kavri.files"
Q_DECLARE_LOGGING_CATEGORY(lcThumbnail) // "kavri.thumbnail"
Q_DECLARE_LOGGING_CATEGORY(lcReview)    // "kavri.review"
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)    // "kavri.player"
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)  // "kavri.accounts"

// Writes `line` and a line feed to standard error in one write(2), so that
// lines of threads writing at once never mix. For the diagnostic lines whose
// words are fixed; everything else goes through a category.
void writeStandardErrorLine(QStringView line);

} // namespace kavri
