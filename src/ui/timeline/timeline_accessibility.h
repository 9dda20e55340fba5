#pragma once

namespace kavri {

// Installs the factory that shows assistive technology the blocks and
// chapter chips painted in a timeline strip: each a button named by what it
// holds, selected with the review's selection, pressed as a click.
// Idempotent.
void installTimelineAccessibility();

class TimelineStrip;

// Tells assistive technology what changed among the strip's blocks and
// chips since it was last told: the ones that came (by their place), the
// ones a client holds that went or changed (selected, renamed). Nothing is
// done while none listens.
void announceTimelineChanges(TimelineStrip& strip);

} // namespace kavri
