#pragma once

namespace kavri {

// Installs the factory that shows assistive technology the blocks and
// chapter chips painted in a timeline strip: each a button named by what it
// holds, selected with the review's selection, pressed as a click.
// Idempotent.
void installTimelineAccessibility();

} // namespace kavri
