#pragma once

#include <QList>
#include <QUuid>
#include <QtGlobal>

namespace kavri::transcript {

// Installs the factory that shows assistive technology the words painted in
// a transcript view: each a button named by its text, selected with the
// review's selection, pressed as a click. Idempotent.
void installTranscriptAccessibility();

class TranscriptView;

// What changed among the words, told to assistive technology from the
// view's own change handlers; nothing is done while none listens.
// Words that may have changed (selected, cut, focused, renamed, gone): the
// ones a client holds are announced.
void announceWordChanges(TranscriptView& view, const QList<QUuid>& ids);
// The word the keys or a click reached, while the view has the focus: it
// takes the focus, then what changed about it (its selection) is told.
void announceWordFocus(TranscriptView& view, const QUuid& id);
// Words laid out since, by their index among the laid-out words.
void announceWordsAdded(TranscriptView& view, qsizetype from, qsizetype to);
// The words were laid out afresh: some came, some went.
void announceWordsReplaced(TranscriptView& view);

} // namespace kavri::transcript
